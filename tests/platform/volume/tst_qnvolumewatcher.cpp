/*
 * Drives QnVolumeWatcher against a private PulseAudio daemon that initTestCase starts once and
 * init resets before every test, so each test begins with the default sink unmuted at full volume.
 * Watchers come from makeWatcher, which points them at that daemon; tests change sinks with pactl
 * and poll until the callbacks gathered in Calls match. Calls is declared before its watcher so it
 * is destroyed after it, since the callback keeps a pointer to it.
 */
#include "platform/volume/QnVolumeWatcher.h"

#include "tests/fixtures/pulse/PrivatePulse.h"

#include <QProcess>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <pthread.h>

// Against a PulseAudio daemon of the test's own (null sink "cast_sink", the default).
class TestQnVolumeWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void muteUnmuteAndVolume();
    void forwardingSwitch();
    void noServerNotReady();
    void destroyWhileEventsArrive();
    void followsTheDefaultOutput();

private:
    // True only when pactl exits with status 0.
    bool pactl(const QStringList &args) { return m_pulse.pactl(args) == 0; }
    std::unique_ptr<QnVolumeWatcher> makeWatcher(QnVolumeWatcher::MuteChanged cb)
    {
        QnVolumeWatcherOptions options;
        options.server = QString::fromStdString(m_pulse.server());
        return qnCreateVolumeWatcher(std::move(cb), options);
    }
    PrivatePulse m_pulse;
};

namespace {
/// Collects the callbacks (they come on the watcher's thread). A std::mutex, whose hand-off
/// ThreadSanitizer sees (Qt's is hidden from it); readers get copies of their own, not shared ones.
struct Calls
{
    std::mutex mutex;
    QList<bool> values;
    QStringList threads;
    // The lambda captures this, not a copy, so the Calls object must outlive every watcher given
    // the callback. Each call records the value and the name of the thread it ran on.
    QnVolumeWatcher::MuteChanged callback()
    {
        return [this](bool muted) {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard<std::mutex> lock(mutex);
            values << muted;
            threads << QString::fromLatin1(name);
        };
    }
    QList<bool> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return QList<bool>(values.cbegin(), values.cend());
    }
    QString text()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out;
        for (bool v : qAsConst(values))
            out << (v ? "1" : "0");
        return out.join(',');
    }
};
} // namespace

void TestQnVolumeWatcher::initTestCase()
{
    QVERIFY(m_pulse.start());
}

void TestQnVolumeWatcher::init()
{
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "0"}));
    QVERIFY(pactl({"set-sink-volume", "@DEFAULT_SINK@", "100%"}));
}

void TestQnVolumeWatcher::muteUnmuteAndVolume()
{
    Calls calls;
    auto watcher = makeWatcher(calls.callback());
    QVERIFY(watcher->isReady());
    QVERIFY(!watcher->isMuted());
    QVERIFY(watcher->setNotify(true));

    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"}));
    QTRY_COMPARE(calls.snapshot(), QList<bool>{true});
    QVERIFY(watcher->isMuted());
    // Volume changes alone forward nothing: the next call is the unmute.
    QVERIFY(pactl({"set-sink-volume", "@DEFAULT_SINK@", "40%"}));
    QVERIFY(pactl({"set-sink-volume", "@DEFAULT_SINK@", "+10%"}));
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "0"}));
    QTRY_COMPARE(calls.snapshot(), (QList<bool>{true, false}));
    QVERIFY(pactl({"set-sink-volume", "@DEFAULT_SINK@", "70%"}));
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"}));
    QTRY_COMPARE(calls.snapshot(), (QList<bool>{true, false, true}));
    // Held to the end of the test so no late callback can append to threads during the loop.
    std::lock_guard<std::mutex> lock(calls.mutex);
    for (const QString &t : qAsConst(calls.threads))
        QCOMPARE(t, QString("qn-volume"));
}

void TestQnVolumeWatcher::forwardingSwitch()
{
    Calls calls;
    auto watcher = makeWatcher(calls.callback());
    QVERIFY(watcher->isReady());
    // Not switched on: the state is followed but nothing is forwarded.
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"}));
    // Polling the state, not the calls, shows the watcher took in the change before forwarding is
    // switched on.
    QTRY_VERIFY(watcher->isMuted());
    QVERIFY(watcher->setNotify(true));
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "0"}));
    QTRY_COMPARE(calls.snapshot(), QList<bool>{false});
    QVERIFY(watcher->setNotify(false));
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"}));
    QTRY_VERIFY(watcher->isMuted());
    // Checked once, not polled: the watcher has already taken in the mute, and with forwarding off
    // the list stays at one entry.
    QCOMPARE(calls.snapshot(), QList<bool>{false});
}

void TestQnVolumeWatcher::noServerNotReady()
{
    Calls calls;
    QnVolumeWatcherOptions options;
    // A socket path that does not exist, so the connection fails at creation.
    options.server = QStringLiteral("unix:/nonexistent/qn-no-pulse/native");
    auto absent = qnCreateVolumeWatcher(calls.callback(), options);
    QVERIFY(!absent->isReady());
    QVERIFY(!absent->setNotify(true));
    QVERIFY(!absent->isMuted());
    // A ready watcher sees the change; the one without a server never calls.
    Calls seen;
    auto present = makeWatcher(seen.callback());
    QVERIFY(present->setNotify(true));
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"}));
    QTRY_COMPARE(seen.snapshot(), QList<bool>{true});
    // Checked after the ready watcher's call arrived, so the absent one had the same time to call.
    QVERIFY(calls.snapshot().isEmpty());
}

void TestQnVolumeWatcher::destroyWhileEventsArrive()
{
    QProcess storm;
    const QString p = m_pulse.pactlCommand();
    // Toggles mute and raises the volume without pause until killed, so events keep arriving while
    // watchers are created and destroyed.
    storm.start("sh", {"-c", QStringLiteral("while :; do %1 set-sink-mute @DEFAULT_SINK@ toggle; "
                                            "%1 set-sink-volume @DEFAULT_SINK@ +1%; done")
                                 .arg(p)});
    QVERIFY(storm.waitForStarted());
    std::atomic<int> total{0};
    for (int i = 0; i < 25; ++i) {
        // total is atomic because the callback runs on the watcher's thread while this thread
        // reads it.
        auto watcher = makeWatcher([&total](bool) { ++total; });
        QVERIFY(watcher->isReady());
        QVERIFY(watcher->setNotify(true));
        // Lifetimes cycle through 0, 10, 20, 30 and 40 ms, so destruction falls at different
        // points of the event flow.
        QTest::qWait(i % 5 * 10);
        watcher.reset(); // stops its thread while notifications are in flight
    }
    storm.kill();
    storm.waitForFinished();
    const int after = total.load();
    // One more change once every watcher is gone: a call from a destroyed watcher would raise the
    // count during the wait.
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "toggle"}));
    QTest::qWait(100);
    QCOMPARE(total.load(), after); // nothing calls after destruction
}

void TestQnVolumeWatcher::followsTheDefaultOutput()
{
    Calls calls;
    auto w = makeWatcher(calls.callback());
    QVERIFY(w->setNotify(true));
    QVERIFY(pactl({"load-module", "module-null-sink", "sink_name=cast_sink2"}));
    QVERIFY(pactl({"set-sink-mute", "cast_sink2", "1"}));
    QVERIFY(pactl({"set-default-sink", "cast_sink2"})); // the new default output is muted
    // Only the switch of default can cause this call, since the sink followed until now was not
    // touched.
    QTRY_COMPARE(calls.snapshot(), QList<bool>{true});
    QVERIFY(pactl({"set-sink-mute", "cast_sink", "1"})); // the old one no longer counts
    QVERIFY(pactl({"set-sink-mute", "cast_sink2", "0"}));
    // Muting the old sink produced no call, so the list grows by just the unmute of cast_sink2.
    QTRY_COMPARE(calls.snapshot(), (QList<bool>{true, false}));
    QVERIFY(pactl({"set-default-sink", "cast_sink"}));
    // cast_sink is still muted from two steps back, so switching back to it is reported as true.
    QTRY_COMPARE(calls.snapshot(), (QList<bool>{true, false, true}));
}

QTEST_GUILESS_MAIN(TestQnVolumeWatcher)
#include "tst_qnvolumewatcher.moc"
