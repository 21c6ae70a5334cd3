// Session lock events and the sleep inhibitor: with no bus at all nothing is reported or held;
// against a stand-in logind on a private dbus-daemon the signals arrive and the inhibitor is held and
// given back.
#include "platform/system/QnKeepAwake.h"
#include "platform/system/QnSessionEvents.h"
#include "tests/fixtures/logind/QnFakeLogind.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
// Object path of the watched session; signals from any other session path must be ignored.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");
} // namespace

class TstPlatformSession : public QObject
{
    Q_OBJECT
private slots:
    // When dbus-daemon is missing, m_address stays empty and the tests that need a bus skip
    // instead of failing; noBusAtAll still runs.
    void initTestCase()
    {
        m_daemonPath = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (m_daemonPath.isEmpty())
            return;
        m_daemon.setProgram(m_daemonPath);
        // The daemon listens on a socket inside the temporary directory. With --print-address=1 it
        // writes its address as one line on stdout, and that line becomes m_address.
        m_daemon.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
             QStringLiteral("--print-address=1"),
             QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
        m_daemon.start();
        QVERIFY(m_daemon.waitForStarted());
        // QTRY_VERIFY polls, giving the daemon time to print the address line.
        QTRY_VERIFY(m_daemon.canReadLine());
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        // The named connections opened by lockAndUnlockFromLogind are dropped before the daemon is
        // stopped.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            // Waits at most 3 seconds for the daemon to exit after terminate.
            m_daemon.waitForFinished(3000);
        }
    }

    void noBusAtAll()
    {
        // Nothing listens on "absent", so the connection is unusable. Both classes must cope with
        // it: no events are available, hold fails and release does nothing.
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("absent")), QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        QnSessionEvents events(none, QString());
        QVERIFY(!events.isAvailable());
        QnKeepAwake awake(none);
        QVERIFY(!awake.hold(QStringLiteral("test")));
        QVERIFY(!awake.isHeld());
        awake.release();
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }

    void busWithoutLogind()
    {
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("plain"));
        QVERIFY(bus.isConnected());
        QnKeepAwake awake(bus);
        // On a bus without the login1 service, hold fails rather than claiming a lock.
        QVERIFY(!awake.hold(QStringLiteral("test")));
        QDBusConnection::disconnectFromBus(QStringLiteral("plain"));
    }

    void lockAndUnlockFromLogind()
    {
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QDBusConnection fake = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-logind"));
        // The "fake-logind" connection owns the login1 name and emits the signals; the separate
        // "watcher" connection is the one QnSessionEvents listens on.
        QVERIFY(fake.registerService(kService));
        QDBusConnection watcher = QDBusConnection::connectToBus(m_address, QStringLiteral("watcher"));
        QnSessionEvents events(watcher, kSessionPath);
        QVERIFY(events.isAvailable());
        QSignalSpy locked(&events, &QnSessionEvents::locked);
        QSignalSpy unlocked(&events, &QnSessionEvents::unlocked);
        // Emits a Session signal of the given name on kSessionPath from the fake connection.
        auto sendSignal = [&](const QString &name) {
            QVERIFY(fake.send(QDBusMessage::createSignal(
                kSessionPath, QStringLiteral("org.freedesktop.login1.Session"), name)));
        };
        sendSignal(QStringLiteral("Lock"));
        QVERIFY(locked.wait(3000));
        sendSignal(QStringLiteral("Lock")); // no change: reported once
        // Unlock arrives as a PropertiesChanged signal whose LockedHint is false. Its arguments
        // are the interface name, the changed properties and an empty list of invalidated
        // properties.
        QDBusMessage hint =
            QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        hint << QStringLiteral("org.freedesktop.login1.Session")
             << QVariantMap{{QStringLiteral("LockedHint"), false}} << QStringList();
        QVERIFY(fake.send(hint));
        // Messages from one connection arrive in order, so by the time unlocked fires the repeated
        // Lock has already been handled; locked still at 1 shows the duplicate was filtered.
        QVERIFY(unlocked.wait(3000));
        QCOMPARE(locked.count(), 1);
        // Another session's signal is not ours.
        QVERIFY(fake.send(QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1/session/_9"),
                                                     QStringLiteral("org.freedesktop.login1.Session"),
                                                     QStringLiteral("Lock"))));
        // No signal is expected here, so a fixed 300 ms gives a wrongly accepted Lock time to
        // arrive.
        QTest::qWait(300);
        QCOMPARE(locked.count(), 1);
        fake.unregisterService(kService);
    }

    void inhibitorHeldAndReleased()
    {
        // Unlike the shared daemon, QnFakeLogind brings its own bus and records the inhibit calls
        // it receives. If start fails it fills error, and the test is skipped with that text.
        QnFakeLogind logind;
        QString error;
        if (!logind.start(&error))
            QSKIP(qPrintable(error));
        const QDBusConnection client =
            QDBusConnection::connectToBus(logind.address(), QStringLiteral("keepawake"));
        {
            QnKeepAwake awake(client);
            QVERIFY(awake.hold(QStringLiteral("Casting the screen")));
            // The call carries what, who, why and mode in that order.
            QCOMPARE(logind.lastCall(),
                     (QStringList{"sleep:idle", "QnLynClient", "Casting the screen", "block"}));
            QVERIFY(awake.isHeld());
            // QTRY because logind registers the held lock asynchronously.
            QTRY_COMPARE(logind.held(), 1);
            QVERIFY(awake.hold(QStringLiteral("again"))); // already held: no second call
            // taken counts inhibit calls, so a second hold while the lock is held leaves it at 1.
            QCOMPARE(logind.taken(), 1);
            // A program started while the lock is held does not keep it after the release.
            QProcess child;
            child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(child.waitForStarted());
            awake.release();
            QVERIFY(!awake.isHeld());
            QTRY_COMPARE(logind.held(), 0); // logind sees the lock given back
            // The child is ended only after logind saw the release, so the child did not keep the
            // lock alive.
            child.kill();
            child.waitForFinished(5000);
            // After a release, hold takes a fresh lock.
            QVERIFY(awake.hold(QStringLiteral("Casting the screen")));
            QTRY_COMPARE(logind.held(), 1);
        }
        // Leaving the scope destroys awake while it holds the lock, and destruction must give the
        // lock back.
        QTRY_COMPARE(logind.held(), 0); // and on destruction
        QDBusConnection::disconnectFromBus(QStringLiteral("keepawake"));
    }

private:
    QTemporaryDir m_dir;
    QString m_daemonPath;
    QProcess m_daemon;
    QString m_address;
};

// Runs with a Qt event loop but no GUI, which the D-Bus signal delivery and QSignalSpy::wait use.
QTEST_GUILESS_MAIN(TstPlatformSession)
#include "tst_platform_session.moc"
