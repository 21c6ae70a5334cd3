#include "QnScreenShare/timer/TaskTimer.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The wall clock of this process can be moved by the test: clock_gettime is interposed here (the
// executable's definition wins over the C library's), so CLOCK_REALTIME jumps while the steady
// clock stays untouched, as when the user or NTP sets the system time.
static std::atomic<long long> g_wallOffsetSec{0};

extern "C" int clock_gettime(clockid_t clk, struct timespec *ts)
{
    const int rc = int(syscall(SYS_clock_gettime, clk, ts));
    if (rc == 0 && (clk == CLOCK_REALTIME || clk == CLOCK_REALTIME_COARSE))
        ts->tv_sec += time_t(g_wallOffsetSec.load());
    return rc;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Recorder : CPPTimeTask
{
    std::mutex lock;
    std::vector<std::pair<int, Clock::time_point>> ticks;
    std::vector<int> *order = nullptr; // shared order log (ticks are serial on the worker)
    std::function<void()> body;
    void tick(int id) override
    {
        if (body)
            body();
        std::lock_guard<std::mutex> g(lock);
        ticks.emplace_back(id, Clock::now());
        if (order)
            order->push_back(id);
    }
    int count()
    {
        std::lock_guard<std::mutex> g(lock);
        return int(ticks.size());
    }
};

int namedThreads(const QString &name)
{
    int n = 0;
    for (const QString &t : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f("/proc/self/task/" + t + "/comm");
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == name.toUtf8())
            ++n;
    }
    return n;
}

} // namespace

class TestTaskTimer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstTickOnePeriodLater();
    void dueTasksRunInIdOrder_data();
    void dueTasksRunInIdOrder();
    void removal();
    void callersGetInWhenEveryPassOverruns();
    void tickCannotDeadlockOnTheTimer();
    void secondStartIsANoOp();
    void wallClockChangesDoNotMatter_data();
    void wallClockChangesDoNotMatter();
};

void TestTaskTimer::firstTickOnePeriodLater()
{
    TaskTimer timer;
    timer.start();
    Recorder r;
    const auto added = Clock::now();
    const int id = timer.addTask(&r, 10);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 20, 5000);
    timer.removeTask(id);
    const auto removed = Clock::now();
    std::lock_guard<std::mutex> g(r.lock);
    QCOMPARE(r.ticks.front().first, id);
    QVERIFY(r.ticks.front().second - added >= std::chrono::milliseconds(10));
    // The due time advances by exactly one period: never more ticks than whole periods elapsed.
    const auto periods = (removed - added) / std::chrono::milliseconds(10);
    QVERIFY2(r.ticks.size() <= size_t(periods),
             qPrintable(QString("%1 ticks in %2 periods").arg(r.ticks.size()).arg(periods)));
    for (size_t i = 1; i < r.ticks.size(); ++i)
        QVERIFY(r.ticks[i].second - added >= std::chrono::milliseconds(10) * int(i + 1));
}

void TestTaskTimer::dueTasksRunInIdOrder_data()
{
    QTest::addColumn<int>("tasks");
    QTest::addColumn<int>("period");
    QTest::newRow("two at 10 ms") << 2 << 10;
    QTest::newRow("three at 10 ms") << 3 << 10;
    QTest::newRow("two at 5 ms") << 2 << 5;
    QTest::newRow("four at 20 ms") << 4 << 20;
}

void TestTaskTimer::dueTasksRunInIdOrder()
{
    QFETCH(int, tasks);
    QFETCH(int, period);
    // Added within one period of each other, the tasks run in the order they were added in every
    // round. A busy machine can hold this thread up between two adds for longer than that: the
    // first task then runs before the last is added, and the set-up is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        TaskTimer timer;
        timer.start();
        std::vector<int> order;
        std::vector<std::unique_ptr<Recorder>> rs;
        std::vector<int> ids;
        const TaskTimer::Clock::time_point first = TaskTimer::Clock::now();
        for (int i = 0; i < tasks; ++i) {
            rs.push_back(std::make_unique<Recorder>());
            rs.back()->order = &order;
            ids.push_back(timer.addTask(rs.back().get(), unsigned(period)));
        }
        const bool together = TaskTimer::Clock::now() - first < std::chrono::milliseconds(period);
        QTRY_VERIFY_WITH_TIMEOUT(rs.back()->count() >= 10, 5000);
        for (int id : ids)
            timer.removeTask(id);
        if (!together)
            continue;
        QVERIFY(order.size() >= size_t(tasks) * 10);
        // Round by round: a task's n-th tick comes after the n-th tick of the task added before it.
        // A worker held up for longer than the gap between two due times may run the first task's
        // next tick in the same pass as the second task's late one, so the log need not alternate.
        std::vector<int> ticked(size_t(tasks), 0);
        for (size_t i = 0; i < order.size(); ++i) {
            const auto at = std::find(ids.begin(), ids.end(), order[i]);
            QVERIFY(at != ids.end());
            const size_t task = size_t(at - ids.begin());
            const int round = ++ticked[task];
            if (task == 0)
                continue;
            QVERIFY2(ticked[task - 1] >= round,
                     qPrintable(QString("entry %1: tick %2 of task %3 ran before tick %2 of task %4")
                                    .arg(i)
                                    .arg(round)
                                    .arg(order[i])
                                    .arg(ids[task - 1])));
        }
        for (size_t i = 1; i < ids.size(); ++i)
            QVERIFY(ids[i] > ids[i - 1]);
        return;
    }
    QSKIP("the tasks could not be added within one period on this machine");
}

void TestTaskTimer::removal()
{
    TaskTimer timer;
    timer.start();
    QCOMPARE(timer.removeTask(12345), 0); // unknown id: ignored

    Recorder slow;
    std::atomic<bool> inTick{false};
    slow.body = [&] {
        inTick = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inTick = false;
    };
    Recorder other;
    const int slowId = timer.addTask(&slow, 10);
    const int otherId = timer.addTask(&other, 10);
    QTRY_VERIFY_WITH_TIMEOUT(inTick, 5000);
    QCOMPARE(timer.removeTask(slowId), 0); // waits for the running tick
    QVERIFY(!inTick);
    const int frozen = slow.count();
    const int otherBefore = other.count();
    QTRY_VERIFY_WITH_TIMEOUT(other.count() > otherBefore + 5, 5000); // the timer still runs
    QCOMPARE(slow.count(), frozen);
    timer.removeTask(otherId);
    // Ids are never reused.
    Recorder again;
    const int newId = timer.addTask(&again, 10);
    QVERIFY(newId > otherId);
    timer.removeTask(newId);
}

void TestTaskTimer::callersGetInWhenEveryPassOverruns()
{
    // Every pass outlasts the pulse, so the worker is due again the moment a pass ends: calls from
    // other threads must still get their turn between passes rather than wait for the load to drop.
    // The worker and the caller share one CPU, the worker real-time, so that the caller is starved
    // by it: the caller gets the CPU only while the worker sleeps in the tick, holding the lock,
    // and a worker that lets go of the lock only for a moment between passes takes it back before
    // the caller runs. (The caller keeps the normal priority: other load on that CPU slows its
    // calls down but cannot keep them out.)
    cpu_set_t allCpus;
    QCOMPARE(sched_getaffinity(0, sizeof allCpus, &allCpus), 0);
    cpu_set_t oneCpu;
    CPU_ZERO(&oneCpu);
    CPU_SET(sched_getcpu(), &oneCpu);
    QCOMPARE(sched_setaffinity(0, sizeof oneCpu, &oneCpu), 0); // the threads started below inherit it
    auto allCpusAgain = qScopeGuard([&] { sched_setaffinity(0, sizeof allCpus, &allCpus); });
    Recorder slow; // the recorders outlive the timer
    Recorder other;
    std::atomic<bool> overrun{true};
    std::atomic<int> realTime{-1}; // the worker's pthread_setschedparam result
    slow.body = [&] {
        if (realTime.load() < 0) {
            const sched_param param{1};
            realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        }
        if (overrun)
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
    };
    TaskTimer timer;
    timer.start();
    const int slowId = timer.addTask(&slow, 1);
    QTRY_VERIFY_WITH_TIMEOUT(slow.count() >= 3, 30000);
    if (realTime.load() != 0) // then another thread may preempt the worker and let the caller in
        qWarning("the timer's worker cannot run real-time: %s", strerror(realTime.load()));

    constexpr int kRounds = 150;
    std::atomic<int> calls{0};
    std::thread caller([&] {
        for (int i = 0; i < kRounds; ++i) {
            timer.removeTask(timer.addTask(&other, 10));
            ++calls;
        }
        timer.removeTask(slowId);
        timer.stop();
        ++calls;
    });
    // Should the calls hang, the passes stop overrunning so that the caller gets in and ends.
    const auto endCaller = qScopeGuard([&] {
        overrun = false;
        caller.join();
    });
    allCpusAgain.dismiss();
    sched_setaffinity(0, sizeof allCpus, &allCpus); // this thread only: the others keep one CPU
    QTRY_VERIFY2_WITH_TIMEOUT(
        calls == kRounds + 1,
        qPrintable(QString("%1 of %2 calls returned while the overrunning task ticked %3 times")
                       .arg(calls.load())
                       .arg(kRounds + 1)
                       .arg(slow.count())),
        30000);
    QVERIFY(!timer.isRunning());
}

void TestTaskTimer::tickCannotDeadlockOnTheTimer()
{
    TaskTimer timer;
    timer.start();
    Recorder r;
    std::atomic<int> addResult{0}, removeResult{0}, runningInTick{-1};
    std::atomic<int> id{-1};
    r.body = [&] {
        addResult = timer.addTask(&r, 10);
        removeResult = timer.removeTask(id);
        timer.stop(); // refused: the worker cannot join itself
        runningInTick = timer.isRunning();
    };
    id = timer.addTask(&r, 10);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 2, 5000);
    QCOMPARE(addResult.load(), -1);
    QCOMPARE(removeResult.load(), -1);
    QCOMPARE(runningInTick.load(), 1);
    QVERIFY(timer.isRunning());
    timer.removeTask(id);
}

void TestTaskTimer::secondStartIsANoOp()
{
    const int before = namedThreads("qn-tasktimer");
    TaskTimer timer;
    QVERIFY(!timer.isRunning());
    QCOMPARE(timer.start(), 0);
    QCOMPARE(timer.start(), 0);
    QVERIFY(timer.isRunning());
    QTRY_COMPARE(namedThreads("qn-tasktimer"), before + 1);
    Recorder r;
    const int id = timer.addTask(&r, 10);
    QTRY_VERIFY(r.count() > 3);
    timer.stop();
    QVERIFY(!timer.isRunning());
    QCOMPARE(namedThreads("qn-tasktimer"), before);
    const int stopped = r.count();
    QTest::qWait(50);
    QCOMPARE(r.count(), stopped);
    timer.start(); // tasks stay registered across stop and start
    QTRY_VERIFY(r.count() > stopped);
    timer.removeTask(id);
}

void TestTaskTimer::wallClockChangesDoNotMatter_data()
{
    QTest::addColumn<long long>("jumpSeconds");
    QTest::newRow("an hour back") << -3600LL;
    QTest::newRow("an hour ahead") << 3600LL;
}

void TestTaskTimer::wallClockChangesDoNotMatter()
{
    QFETCH(long long, jumpSeconds);
    const auto period = std::chrono::milliseconds(10);
    Recorder r; // outlives the timer, also when a check ends the test early
    TaskTimer timer;
    timer.start();
    const auto beforeAdd = Clock::now();
    const int id = timer.addTask(&r, unsigned(period.count()));
    const auto afterAdd = Clock::now();
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 5, 30000);

    const auto wallBefore = std::chrono::system_clock::now();
    g_wallOffsetSec += jumpSeconds;
    const auto restoreWall = qScopeGuard([&] { g_wallOffsetSec -= jumpSeconds; });
    const auto wallAfter = std::chrono::system_clock::now();
    // The jump is real for this process's wall clock...
    QVERIFY(std::abs(std::chrono::duration_cast<std::chrono::seconds>(wallAfter - wallBefore).count() -
                     jumpSeconds) < 5);

    // ...yet no tick is lost: every period that passes on the steady clock gets its tick. A task
    // that fell behind (a starved worker) catches up one period per pass, so the count reaches
    // what was due at `mark` however late the worker runs; a timer on the wall clock would stall
    // for the hour it was set back.
    const auto mark = Clock::now() + 10 * period;
    // Due times start on the millisecond after addTask's "now + period".
    const int dueAtMark = int((mark - afterAdd - std::chrono::milliseconds(1)) / period);
    QTRY_VERIFY2_WITH_TIMEOUT(r.count() >= dueAtMark,
                              qPrintable(QString("%1 of %2 ticks ran").arg(r.count()).arg(dueAtMark)), 30000);
    timer.removeTask(id);

    // ...and none ran early: the k-th tick came no sooner than k periods after addTask on the
    // steady clock. Load only delays a tick, so this holds on any machine; a timer that read the
    // hour ahead as an hour of missed periods would run them before they were due.
    std::lock_guard<std::mutex> g(r.lock);
    for (size_t i = 0; i < r.ticks.size(); ++i) {
        const auto after =
            std::chrono::duration_cast<std::chrono::milliseconds>(r.ticks[i].second - beforeAdd);
        QVERIFY2(after >= period * int(i + 1),
                 qPrintable(QString("tick %1 ran %2 ms after addTask").arg(i + 1).arg(after.count())));
    }
}

QTEST_GUILESS_MAIN(TestTaskTimer)
#include "tst_tasktimer.moc"
