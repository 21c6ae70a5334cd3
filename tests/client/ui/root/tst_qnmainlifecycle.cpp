// How casting runs end and how the windows go, with the root window and the real client object
// against the receiver simulator on a private LAN (two network namespaces joined by a veth pair):
// the sleep inhibitor taken for a mirroring run is given back to a stand-in logind whatever ends
// the run; and tearing the windows and the client object down (in the application controller's
// order) while desktop-sync pictures stream in fast is safe, again and again.
#include "QnScreenShare/taskpool/ThreadPool.h"
#include "client/object/QnLynClientObject.h"
#include "client/ui/QnFonts.h"
#include "client/ui/desktop/QnLynDesktop.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/QnLynFunctionHomeWidget.h"
#include "client/ui/sender/QnLynMirrorSwitchingResolutionWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "lyn/control/QnLynHttp.h"
#include "lyn/discovery/QnLynSocket.h"
#include "lyn/input/QnLynInput.h"
#include "platform/xtest/QnFakeInputInjector.h"
#include "tests/client/ui/root/QnRootWindowKit.h"
#include "tests/fixtures/logind/QnFakeLogind.h"
#include "tests/fixtures/media/MediaTestUtil.h"
#include "tests/fixtures/netns/QnNetnsTestMain.h"
#include "tests/fixtures/receiver_sim/sim/QnSimOnLan.h"
#include "tests/fixtures/support/QnTestSkip.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {
const QString kCode = QStringLiteral("000060"); // the simulator at .2 of the PC's /24
const QString kRxId = QStringLiteral("rx-sim");
/// Gateway channels the receiver uses to end things on the PC.
constexpr int kChannelPresence = 3;
constexpr int kChannelStop = 4;
} // namespace

class TstQnMainLifecycle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyEndOfMirroringReleasesTheHold_data();
    void everyEndOfMirroringReleasesTheHold();
    void quitWhilePicturesStreamIn();

private:
    /// A fresh client object (an identity of its own) and root window, connected to the receiver
    /// by its code: typed on the home page as the user does, or asked for by the main sender
    /// window's signal. False when that failed (the test has failed then).
    bool makeConnectedWindows(bool typed = false);
    /// In the order the application controller destroys them: the root window, then the client.
    void tearDownWindows();

    QnSimNetnsThread m_rxThread;
    QnSimLan m_lan;
    QnSimReceiver *m_rx = nullptr;
    QnFakeLogind m_logind;
    QTemporaryDir m_dir;
    int m_identities = 0;
    bool m_linkDown = false;
    std::unique_ptr<QnLynInput> m_input;
    std::unique_ptr<ThreadPool> m_pool;
    std::unique_ptr<QnLynClientObject> m_client;
    std::unique_ptr<QnMainWidget> m_root;
};

void TstQnMainLifecycle::initTestCase()
{
    QVERIFY2(QnSimNetns::onlyOwnInterfaces(), "not in a private namespace");
    // The system bus of this process is the stand-in's: set before anything uses the system bus.
    QString error;
    if (!m_logind.start(&error))
        QN_SKIP_MISSING(error);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_logind.address().toUtf8());

    QnWindowTest::guardResources();
    QnFonts::install();
    m_rx = startSimulatorOnLan(m_rxThread, m_lan, &error);
    QVERIFY2(m_rx, qPrintable(error));
    m_input = std::make_unique<QnLynInput>(std::make_unique<QnFakeInputInjector>());
    m_pool = std::make_unique<ThreadPool>(1);
}

void TstQnMainLifecycle::cleanupTestCase()
{
    tearDownWindows();
    m_pool.reset();
    m_input.reset();
    stopSimulatorOnLan(m_rxThread, m_rx);
}

void TstQnMainLifecycle::cleanup()
{
    tearDownWindows();
    if (m_linkDown) {
        QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "up"});
        QnSimNetns::run("ip", {"route", "replace", "default", "via", m_lan.rxIp, "dev", m_lan.pcIf});
        m_linkDown = false;
    }
}

bool TstQnMainLifecycle::makeConnectedWindows(bool typed)
{
    // QVERIFY returns from the lambda only.
    [this, typed] {
        QnLynClientConfig c = QnRootWindowKit::clientConfig(
            m_dir.filePath(QStringLiteral("setting-%1.ini").arg(++m_identities)), m_input.get(),
            m_pool.get());
        m_client = std::make_unique<QnLynClientObject>(nullptr, c);
        QTRY_VERIFY_WITH_TIMEOUT(m_client->getLynSocket()->getItems().contains(kRxId), 15000);
        m_root = std::make_unique<QnMainWidget>();
        m_root->setAutostartHome(m_dir.filePath(QStringLiteral("config")));
        m_root->setLynObject(m_client.get());
        m_root->showWithLoginStatus(false);
        QVERIFY(QTest::qWaitForWindowExposed(m_root->connectWidget()));
        QSignalSpy result(m_client.get(), &QnLynClientObject::startConnectResult);
        if (typed) {
            // Long enough not to give up on a loaded machine.
            m_root->connectWidget()->connectTimer()->setInterval(30000);
            QVERIFY(QnRootWindowKit::typeCode(m_root.get(), kCode));
        } else {
            emit m_root->connectWidget()->connectServer(kCode, true);
        }
        QVERIFY(result.wait(15000));
        QVERIFY(result.first().at(0).toBool());
    }();
    return !QTest::currentTestFailed();
}

void TstQnMainLifecycle::tearDownWindows()
{
    m_root.reset();
    m_client.reset();
}

void TstQnMainLifecycle::everyEndOfMirroringReleasesTheHold_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("panel stop") << QStringLiteral("panel");
    QTest::newRow("receiver ends it") << QStringLiteral("receiver");
    QTest::newRow("disconnect") << QStringLiteral("disconnect");
    QTest::newRow("the user disconnects") << QStringLiteral("user disconnects");
    QTest::newRow("network going away") << QStringLiteral("network");
}

void TstQnMainLifecycle::everyEndOfMirroringReleasesTheHold()
{
    QFETCH(QString, ending);
    // The disconnect control acts on the code the user connected with.
    if (!makeConnectedWindows(ending == QLatin1String("user disconnects")))
        return;
    QnLynConnectWidget *w = m_root->connectWidget();
    const int takenBefore = m_logind.taken();

    QSignalSpy started(m_client.get(), &QnLynClientObject::startLynSenderResult);
    emit w->clickedMirror(kCode);
    QVERIFY(started.wait(15000));
    QVERIFY(started.first().at(0).toBool());
    QTRY_COMPARE(w->stack()->currentWidget(), static_cast<QWidget *>(w->mirrorWidget()));
    // The run holds the PC awake: one lock taken at logind and kept.
    QTRY_COMPARE(m_logind.taken(), takenBefore + 1);
    QCOMPARE(m_logind.held(), 1);
    QCOMPARE(m_logind.lastCall().value(0), QStringLiteral("sleep:idle"));

    const QString pcId = m_client->getLynHttp()->getDeviceId();
    const QString rxId = m_client->serverUserId();
    if (ending == QLatin1String("panel")) {
        // The user ends the run on the mirroring panel.
        w->showNormal();
        auto *stop = w->mirrorWidget()->findChild<QPushButton *>(QStringLiteral("stopBtn"));
        QVERIFY(stop);
        QTest::mouseClick(stop, Qt::LeftButton);
    } else if (ending == QLatin1String("receiver")) {
        // The classroom display ends this PC's mirroring (its stop channel).
        m_rx->call([pcId](QnSimReceiver &r) { r.control()->sendRaw(pcId, kChannelStop, QByteArray("{}")); });
    } else if (ending == QLatin1String("user disconnects")) {
        // The function page also shows while a run is on (a screen switch's stop was answered):
        // the user disconnects there.
        w->showNormal();
        w->showFunctionPage();
        auto *button = w->functionWidget()->findChild<QPushButton *>(QStringLiteral("disconnecrtBtn"));
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (ending == QLatin1String("disconnect")) {
        // The receiver announces that it is gone: the connection ends, and the run with it.
        const QByteArray presence = QJsonDocument(QJsonObject{{QStringLiteral("id"), rxId}}).toJson();
        m_rx->call(
            [pcId, presence](QnSimReceiver &r) { r.control()->sendRaw(pcId, kChannelPresence, presence); });
    } else {
        // The PC's only network goes away.
        m_linkDown = true;
        QVERIFY(QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "down"}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->isLynSending(), 15000);
    // Given back while the windows and the client object are still there.
    QTRY_COMPARE_WITH_TIMEOUT(m_logind.held(), 0, 15000);
}

void TstQnMainLifecycle::quitWhilePicturesStreamIn()
{
    if (!MediaTestUtil::haveFfmpeg())
        QN_SKIP_MISSING("ffmpeg is not installed");
    constexpr int kRounds = 5;
    constexpr int kPicturesBeforeQuit = 40;
    for (int round = 0; round < kRounds; ++round) {
        if (!makeConnectedWindows())
            return;
        m_rx->offerDesktop(m_lan.rxIp, 160, 96);
        // Counted as the windows get them: on the decoding thread.
        auto pictures = std::make_shared<std::atomic<int>>(0);
        connect(
            m_client.get(), &QnLynClientObject::yuvDataChanged, m_client.get(),
            [pictures](const QString &, const QByteArray &, int, int) { ++*pictures; }, Qt::DirectConnection);
        QSignalSpy added(m_client.get(), &QnLynClientObject::addDesktop);
        const int local = m_client->nextMediaPort();
        emit m_root->connectWidget()->clickedDesktop(kCode);
        QVERIFY(added.wait(10000));
        QTRY_VERIFY(m_root->desktopWindow()->isVisible());

        // The receiver's desktop: small pictures at a high rate.
        MediaTestUtil::FfmpegRtpSend send;
        send.video = QStringLiteral("testsrc=size=160x96:rate=200");
        send.audio = QStringLiteral("sine=frequency=440:sample_rate=48000");
        send.videoUrl = QStringLiteral("rtp://%1:%2?rtcpport=%3").arg(m_lan.pcIp).arg(local).arg(local + 1);
        send.audioUrl =
            QStringLiteral("rtp://%1:%2?rtcpport=%3").arg(m_lan.pcIp).arg(local + 2).arg(local + 3);
        send.seconds = 60;
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start("nsenter", QStringList{QStringLiteral("--net=/proc/%1/ns/net").arg(m_rxThread.tid()),
                                            QStringLiteral("ffmpeg")} +
                                    MediaTestUtil::ffmpegRtpSend(send));
        QVERIFY(ffmpeg.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(pictures->load() >= kPicturesBeforeQuit, 20000);

        // Quit in the middle of the stream.
        tearDownWindows();
        ffmpeg.kill();
        ffmpeg.waitForFinished(5000);
    }
}

int main(int argc, char **argv)
{
    return qnNetnsTestMain<TstQnMainLifecycle, QApplication>(argc, argv);
}
#include "tst_qnmainlifecycle.moc"
