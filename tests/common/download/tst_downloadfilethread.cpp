/*
 * Tests DownloadFileThread against a loopback HTTP fixture, with a temporary folder for the saved
 * files; init creates a new server, folder and thread for every test. Each task built by task()
 * carries a tag in its userData, and its callback appends to m_reports through the test object as
 * context. finalReport and finalCount then pick out, per tag, only the reports that end a task,
 * whether success or failure, and skip progress reports. Tests wait with QTRY macros for those
 * reports, then check the server's recorded requests and the files on disk.
 */
#include "common/download/DownloadFileThread.h"
#include "tests/fixtures/http/QnHttpFixture.h"

#include <QFile>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

namespace {

// Returns "<missing>" when the file cannot be opened, so a failed QCOMPARE shows that word instead
// of an empty array that could match empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// The download thread against the loopback HTTP fixture. Reports are taken on the test's thread
// through a context object, except where the download thread's own reports are the point.
class TestDownloadFileThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void existingFileAnsweredAtOnce();
    void oneFetchPerUrlAndCopies();
    void sameTaskQueuedTwiceIsReportedOnce();
    void failuresReportedAndQueueGoesOn_data();
    void failuresReportedAndQueueGoesOn();
    void redirectFollowed();
    void failedWriteIsAFailure();
    void taskQueuedDuringItsFetchIsReported();
    void threadEndsAndRestarts();
    void reportsWithoutContextRunOnDownloadThread();
    void goneContextIsNotCalled();
    void destroyWhileFetching();

private:
    // Pairs the tag read back from userData with the whole result, so tasks that share a url can
    // still be told apart.
    struct Report
    {
        QString tag;
        HttpFileResult result;
    };
    DownloadTask task(const QString &path, const QString &savePath, const QString &tag);
    // The last report of tag (a success or a failure), or null when none came.
    const Report *finalReport(const QString &tag) const;
    int finalCount(const QString &tag) const;

    std::unique_ptr<QnHttpFixture> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DownloadFileThread> m_thread;
    // Every report in arrival order, progress reports included; init clears it so no test sees
    // another's reports.
    QList<Report> m_reports;
};

// A new server, folder and thread for each test means no queued task, recorded request or saved
// file carries over; a failed listen aborts the test here.
void TestDownloadFileThread::init()
{
    m_server = std::make_unique<QnHttpFixture>();
    QVERIFY(m_server->listen());
    m_dir = std::make_unique<QTemporaryDir>();
    m_thread = std::make_unique<DownloadFileThread>();
    m_reports.clear();
}

void TestDownloadFileThread::cleanup()
{
    // The thread is reset first, so its destructor runs while the server it may be fetching from
    // and the folder it writes into still exist.
    m_thread.reset();
    m_server.reset();
    m_dir.reset();
}

// Builds the url from the fixture's base url plus path and places the save path inside the
// temporary folder. For example, task("/f", "one.png", "one") reports under the tag "one".
DownloadTask TestDownloadFileThread::task(const QString &path, const QString &savePath, const QString &tag)
{
    DownloadTask t;
    t.url = m_server->baseUrl() + path;
    t.savePath = m_dir->filePath(savePath);
    t.userData = QJsonObject{{"tag", tag}};
    t.callback = [this](const HttpFileResult &r) {
        m_reports.append({r.userData.value("tag").toString(), r});
    };
    t.context = this;
    return t;
}

// Progress reports carry status 200 with finished false, and only those count as not final. For
// example, 200 with finished true is a success, while 404 or WriteFailed is a failure whatever
// finished says.
static bool isFinal(const HttpFileResult &r)
{
    return r.finished || r.statusCode != 200;
}

// Scans from the back, so when a tag has several final reports the newest one is returned.
const TestDownloadFileThread::Report *TestDownloadFileThread::finalReport(const QString &tag) const
{
    for (auto it = m_reports.crbegin(); it != m_reports.crend(); ++it)
        if (it->tag == tag && isFinal(it->result))
            return &*it;
    return nullptr;
}

// Used to prove a task was reported once, not merely that some report came.
int TestDownloadFileThread::finalCount(const QString &tag) const
{
    return int(std::count_if(m_reports.begin(), m_reports.end(),
                             [&](const Report &r) { return r.tag == tag && isFinal(r.result); }));
}

// A task whose save file already exists is answered inside addTask without a request and leaves
// the file's content as it was; a task with new nested folders is then fetched and saved.
void TestDownloadFileThread::existingFileAnsweredAtOnce()
{
    DownloadTask t = task("/f", "sub/dir/have.png", "have");
    QVERIFY(QDir().mkpath(QFileInfo(t.savePath).absolutePath()));
    {
        QFile f(t.savePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    m_thread->addTask(t);
    QCOMPARE(m_reports.size(), 1); // at once, on the calling thread
    QCOMPARE(m_reports.first().result.statusCode, 200);
    QCOMPARE(m_reports.first().result.finished, true);
    QCOMPARE(m_reports.first().result.filePath, t.savePath);
    QCOMPARE(readAll(t.savePath), QByteArray("old"));
    // The fixture recorded nothing, so the existing file was not fetched again.
    QVERIFY(m_server->requests().isEmpty());

    // A missing folder is created for a new task.
    m_server->setRoute("GET", "/f", QnHttpResponse::raw(200, "new"));
    m_thread->addTask(task("/f", "a/b/c/new.png", "new"));
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("new"), 20000);
    QCOMPARE(readAll(m_dir->filePath("a/b/c/new.png")), QByteArray("new"));
}

// Two tasks for the same url with different save paths lead to one request, and each save path
// gets the whole body and one final report.
void TestDownloadFileThread::oneFetchPerUrlAndCopies()
{
    // 100 * 1024 = 102400 bytes, large enough for the transfer to report progress.
    const QByteArray body(100 * 1024, 'x');
    m_server->setRoute("GET", "/avatar.png", QnHttpResponse::raw(200, body, "image/png"));
    m_thread->addTask(task("/avatar.png", "one.png", "one"));
    m_thread->addTask(task("/avatar.png", "two.png", "two"));
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("one") && finalReport("two"), 20000);
    QCOMPARE(m_server->requests().size(), 1);
    for (const QString tag : {"one", "two"}) {
        const HttpFileResult r = finalReport(tag)->result;
        QCOMPARE(r.statusCode, 200);
        QVERIFY(r.finished);
        QCOMPARE(r.filePath, m_dir->filePath(tag + ".png"));
        QCOMPARE(readAll(r.filePath), body);
        QCOMPARE(finalCount(tag), 1);
    }
    // Progress reports carry the byte counts of the fetch.
    QVERIFY(std::any_of(m_reports.begin(), m_reports.end(), [&](const Report &r) {
        // A progress report whose current byte count equals 102400 shows the count covers the
        // whole body.
        return !r.result.finished && r.result.statusCode == 200 && r.result.current == body.size();
    }));
}

// The same DownloadTask value added twice gets only one final report and one /b request.
void TestDownloadFileThread::sameTaskQueuedTwiceIsReportedOnce()
{
    QnHttpResponse slow = QnHttpResponse::raw(200, "b");
    // The 300 ms delay only slows /b; /a is queued ahead of it so both copies are already queued
    // when fetching starts.
    slow.delayMs = 300;
    m_server->setRoute("GET", "/b", slow);
    m_server->setRoute("GET", "/a", QnHttpResponse::raw(200, "a"));
    // /a is fetched first, so both copies of the /b task wait in the queue together.
    m_thread->addTask(task("/a", "a.bin", "a"));
    const DownloadTask b = task("/b", "b.bin", "b");
    m_thread->addTask(b);
    m_thread->addTask(b);
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("b"), 20000);
    // Waiting for an empty queue, then 100 ms more, gives a duplicate report time to arrive before
    // the count is checked.
    QTRY_COMPARE_WITH_TIMEOUT(m_thread->pendingCount(), 0, 5000);
    QTest::qWait(100); // a second report would be posted right behind the first
    QCOMPARE(finalCount("b"), 1);
    // One request for /a and one for /b, so the duplicate did not cause a second fetch.
    QCOMPARE(m_server->requests().size(), 2);
}

// Each row gives the /a-bad response and the statusCode its failure report must carry. Transport
// failures report QNetworkReply error numbers, and the 204 row reports the HTTP status itself. The
// redirect loop row points /a-bad at itself.
void TestDownloadFileThread::failuresReportedAndQueueGoesOn_data()
{
    QTest::addColumn<QnHttpResponse>("response");
    QTest::addColumn<int>("status");
    QTest::newRow("404") << QnHttpResponse::raw(404, "gone") << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("204 without error") << QnHttpResponse::raw(204, QByteArray(), QByteArray()) << 204;
    QTest::newRow("dropped connection")
        << QnHttpResponse::dropped() << int(QNetworkReply::RemoteHostClosedError);
    QTest::newRow("redirect loop") << QnHttpResponse::redirect("/a-bad")
                                   << int(QNetworkReply::TooManyRedirectsError);
    QTest::newRow("redirect to a file URL")
        << QnHttpResponse::redirect("file:///etc/passwd") << int(QNetworkReply::ProtocolUnknownError);
}

// Two failing tasks for one url come before a good one, so the good one's success shows the queue
// continues past failures.
void TestDownloadFileThread::failuresReportedAndQueueGoesOn()
{
    QFETCH(QnHttpResponse, response);
    QFETCH(int, status);
    m_server->setRoute("GET", "/a-bad", response);
    m_server->setRoute("GET", "/b-good", QnHttpResponse::raw(200, "good"));
    m_thread->addTask(task("/a-bad", "bad1.bin", "bad1"));
    m_thread->addTask(task("/a-bad", "bad2.bin", "bad2"));
    m_thread->addTask(task("/b-good", "good.bin", "good"));
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("good"), 20000);
    QCOMPARE(finalReport("good")->result.statusCode, 200);
    for (const QString tag : {"bad1", "bad2"}) {
        QVERIFY(finalReport(tag));
        QCOMPARE(finalCount(tag), 1);
        QCOMPARE(finalReport(tag)->result.statusCode, status);
        // Failures report finished false; isFinal counts them by their non-200 status.
        QCOMPARE(finalReport(tag)->result.finished, false);
        // A failed download leaves no file at its save path.
        QVERIFY(!QFile::exists(m_dir->filePath(tag + ".bin")));
    }
}

void TestDownloadFileThread::redirectFollowed()
{
    m_server->setRoute("GET", "/old", QnHttpResponse::redirect("/new"));
    m_server->setRoute("GET", "/new", QnHttpResponse::raw(200, "moved here"));
    m_thread->addTask(task("/old", "r.bin", "r"));
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("r"), 20000);
    QCOMPARE(finalReport("r")->result.statusCode, 200);
    QCOMPARE(readAll(m_dir->filePath("r.bin")), QByteArray("moved here"));
}

// A plain file named "blocker" makes "blocker/first.bin" impossible to create, so only the write
// fails while the fetch itself succeeds.
void TestDownloadFileThread::failedWriteIsAFailure()
{
    // The save folder cannot exist: a plain file stands where it should be (this holds for root too).
    {
        QFile blocker(m_dir->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    m_server->setRoute("GET", "/w", QnHttpResponse::raw(200, "data"));
    m_thread->addTask(task("/w", "blocker/first.bin", "first"));
    m_thread->addTask(task("/w", "fine.bin", "second"));
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("first") && finalReport("second"), 20000);
    // WriteFailed is a DownloadFileThread value, which keeps a local write failure apart from
    // network statuses.
    QCOMPARE(finalReport("first")->result.statusCode, int(DownloadFileThread::WriteFailed));
    QCOMPARE(finalReport("first")->result.finished, false);
    // The next task of the url writes the body itself instead of copying a file that is not there.
    QCOMPARE(finalReport("second")->result.statusCode, 200);
    QCOMPARE(readAll(m_dir->filePath("fine.bin")), QByteArray("data"));
}

// A task added while a fetch of its url is in flight is served from that fetch: one request, and
// late.bin still gets the body.
void TestDownloadFileThread::taskQueuedDuringItsFetchIsReported()
{
    QnHttpResponse slow = QnHttpResponse::raw(200, "slow body");
    slow.delayMs = 500;
    m_server->setRoute("GET", "/slow", slow);
    m_thread->addTask(task("/slow", "early.bin", "early"));
    // The 500 ms delay keeps the fetch open, and one recorded request shows it has started before
    // the second task is added.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 20000); // in flight now
    m_thread->addTask(task("/slow", "late.bin", "late"));
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("early") && finalReport("late"), 20000);
    QCOMPARE(finalReport("late")->result.statusCode, 200);
    QCOMPARE(readAll(m_dir->filePath("late.bin")), QByteArray("slow body"));
    QCOMPARE(m_server->requests().size(), 1);
}

// Forty rounds, each waiting for its own final report, so every addTask may land while the thread
// is finishing an empty queue; a final task after the thread has stopped shows it starts again.
void TestDownloadFileThread::threadEndsAndRestarts()
{
    m_server->setRoute("GET", "/x", QnHttpResponse::raw(200, "x"));
    // Each task is added right as the previous run drains its queue, so adding races with quitting.
    for (int i = 0; i < 40; ++i) {
        const QString tag = QString::number(i);
        m_thread->addTask(task("/x", tag + ".bin", tag));
        QTRY_VERIFY_WITH_TIMEOUT(finalReport(tag), 20000);
        QCOMPARE(finalReport(tag)->result.statusCode, 200);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_thread->isRunning(), 5000);
    m_thread->addTask(task("/x", "after.bin", "after"));
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("after"), 20000);
    QCOMPARE(readAll(m_dir->filePath("after.bin")), QByteArray("x"));
}

// With no context, the callback must run on the download thread itself. threads and done are
// shared with that thread, so every access takes the mutex.
void TestDownloadFileThread::reportsWithoutContextRunOnDownloadThread()
{
    m_server->setRoute("GET", "/t", QnHttpResponse::raw(200, "t"));
    std::mutex mutex; // not a QMutex: ThreadSanitizer sees only this one's hand-off
    QList<QThread *> threads;
    bool done = false;
    DownloadTask t = task("/t", "t.bin", "t");
    t.context = nullptr;
    t.callback = [&](const HttpFileResult &r) {
        std::lock_guard<std::mutex> lock(mutex);
        threads << QThread::currentThread();
        // Stays true once a finished report arrives, and later progress reports cannot reset it.
        done = done || r.finished;
    };
    m_thread->addTask(t);
    // The lambda takes the lock for each poll, so reading done never races the callback.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return done;
        }(),
        20000);
    std::lock_guard<std::mutex> lock(mutex);
    for (QThread *th : qAsConst(threads))
        QCOMPARE(th, static_cast<QThread *>(m_thread.get()));
}

// Deleting the context right after addTask keeps its callback from running, yet the file is still
// saved; the s2 task queued behind it gives a point by which s has been handled.
void TestDownloadFileThread::goneContextIsNotCalled()
{
    QnHttpResponse slow = QnHttpResponse::raw(200, "s");
    slow.delayMs = 200;
    m_server->setRoute("GET", "/s", slow);
    auto *page = new QObject;
    int calls = 0;
    DownloadTask t = task("/s", "s.bin", "s");
    t.context = page;
    t.callback = [&](const HttpFileResult &) { ++calls; };
    m_thread->addTask(t);
    delete page;
    m_thread->addTask(task("/s", "s2.bin", "s2"));
    QTRY_VERIFY_WITH_TIMEOUT(finalReport("s2"), 20000);
    // Extra time for a report from the deleted context to show up before calls is checked.
    QTest::qWait(100);
    QCOMPARE(calls, 0);
    QVERIFY(QFile::exists(m_dir->filePath("s.bin"))); // still downloaded, only not reported
}

// The silent route never answers, so destroying the thread happens mid-fetch with /other still
// queued, and no report of either task may reach the test.
void TestDownloadFileThread::destroyWhileFetching()
{
    m_server->setRoute("GET", "/never", QnHttpResponse::silent());
    m_thread->addTask(task("/never", "n.bin", "n"));
    m_thread->addTask(task("/other", "o.bin", "o"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 20000);
    m_thread.reset(); // aborts the fetch, drops the queue, joins
    // Lets any report already posted to this thread be delivered before checking none came.
    QTest::qWait(100);
    QVERIFY(m_reports.isEmpty());
}

QTEST_GUILESS_MAIN(TestDownloadFileThread)
#include "tst_downloadfilethread.moc"
