// The root window with the real client object against the receiver simulator on a private LAN
// (two network namespaces joined by a veth pair): the code typed on the home page connects, the
// function page and its toast follow; mirroring starts and stops; desktop sync shows the window
// with its connecting overlay until the first picture, then the receiver's picture; pictures
// chosen in the (injected) file dialog reach the simulator and are announced; the 9-file cap;
// each kind's results go to its own batch while the other kind's runs; the receiver leaving; the
// PC's network going away during mirroring and coming back; a code typed the moment it is back;
// the gateway giving up its re-logins as the network goes away.
#include "QnScreenShare/taskpool/ThreadPool.h"
#include "client/object/QnLynClientObject.h"
#include "client/ui/QnFloatTip.h"
#include "client/ui/QnFonts.h"
#include "client/ui/QnLynConnectWaittingWidget.h"
#include "client/ui/QnLynFileListModel.h"
#include "client/ui/QnLynPromptDialog.h"
#include "client/ui/QnLynUploadAgainWidget.h"
#include "client/ui/desktop/QnLynDesktop.h"
#include "client/ui/desktop/QnYuvView.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnHomeWidget.h"
#include "client/ui/sender/QnLynAutoConnectWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/QnLynFunctionHomeWidget.h"
#include "client/ui/sender/QnLynMirrorSwitchingResolutionWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "lyn/control/QnLynHttp.h"
#include "lyn/discovery/QnLynSocket.h"
#include "lyn/input/QnLynInput.h"
#include "platform/xtest/QnFakeInputInjector.h"
#include "tests/client/ui/desktop/QnTestPattern.h"
#include "tests/client/ui/root/QnRootWindowKit.h"
#include "tests/fixtures/gateway/QnGatewayServer.h"
#include "tests/fixtures/media/MediaTestUtil.h"
#include "tests/fixtures/netns/QnNetnsTestMain.h"
#include "tests/fixtures/receiver_sim/sim/QnSimOnLan.h"
#include "tests/fixtures/support/QnTestSkip.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kCode = QStringLiteral("000060"); // the simulator at .2 of the PC's /24
const QString kRxId = QStringLiteral("rx-sim");
/// An answer the gateway holds this long is never given while a test runs.
constexpr int kHeldAnswerMs = 10 * 60 * 1000;

/// Texts of the toasts on screen now.
QStringList toasts()
{
    QStringList texts;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *tip = qobject_cast<QnFloatTip *>(w)) {
            if (tip->isVisible())
                if (auto *label = tip->findChild<QLabel *>())
                    texts << label->text();
        }
    }
    return texts;
}

/// ffmpeg's picture of the receiver's desktop: the four quadrants of QnTestPattern (red, green,
/// blue, white), w x h.
QString quadrantSource(int w, int h)
{
    const QString part = QStringLiteral("color=c=%1:s=%2x%3:r=30[%4];");
    const QString names[4] = {QStringLiteral("red"), QStringLiteral("lime"), QStringLiteral("blue"),
                              QStringLiteral("white")};
    QString graph;
    for (int i = 0; i < 4; ++i)
        graph += part.arg(names[i]).arg(w / 2).arg(h / 2).arg(QChar('a' + i));
    return graph + QStringLiteral("[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack");
}

/// Empty when the view shows the quadrant pattern now (sampled at each quadrant's centre inside
/// the picture's place); otherwise what it shows there.
QString quadrantMismatch(QnYuvView *view)
{
    view->drawNow();
    const QImage img = view->grabImage().convertToFormat(QImage::Format_RGB32);
    const QRect r = view->videoRect();
    if (img.isNull() || r.isEmpty())
        return QStringLiteral("no picture");
    const qreal dpr = img.devicePixelRatio();
    QString seen;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            const QPoint p(r.x() + r.width() * (2 * qx + 1) / 4, r.y() + r.height() * (2 * qy + 1) / 4);
            const QRgb px = img.pixel(qRound(p.x() * dpr), qRound(p.y() * dpr));
            if (!QnTestPattern::near(px, QnTestPattern::quadrant(qx, qy)))
                seen += QStringLiteral("quadrant %1,%2: %3; ").arg(qx).arg(qy).arg(px, 8, 16);
        }
    return seen;
}

/// Closes every toast on screen (so that a later wait sees only new ones).
void closeToasts()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QnFloatTip *>(w))
            w->close();
    }
}

/// Closes the next modal prompt after it opened, remembering its text.
void answerNextPrompt(QString *seen)
{
    QTimer::singleShot(300, [seen] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            const QList<QLabel *> labels = modal->findChildren<QLabel *>();
            for (QLabel *label : labels)
                *seen += label->text();
            modal->close();
        }
    });
}
} // namespace

class TstQnMainWidget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void typedCodeConnects();
    void mirroringStartsAndStops();
    void desktopSyncShowsPictures();
    void picturesSentAndAnnounced();
    void moreThanNinePicturesRefused();
    void resultsGoToTheirOwnBatch_data();
    void resultsGoToTheirOwnBatch();
    void receiverLeavingIsReported();
    void networkLossAndReturn();
    void codeTypedAsTheNetworkReturns();
    void noNetworkNoticeOutlivesTheGatewayGivingUp();

private:
    void typeCode();

    QnSimNetnsThread m_rxThread;
    QnSimLan m_lan;
    QnSimReceiver *m_rx = nullptr;
    QTemporaryDir m_dir;
    std::unique_ptr<QnLynInput> m_input;
    std::unique_ptr<ThreadPool> m_pool;
    std::unique_ptr<QnLynClientObject> m_client;
    std::unique_ptr<QnMainWidget> m_root;
    QStringList m_chosen;  // what the injected file dialog answers
    int m_dialogCalls = 0; // times the injected file dialog was opened
};

void TstQnMainWidget::initTestCase()
{
    QnWindowTest::guardResources();
    QVERIFY2(QnSimNetns::onlyOwnInterfaces(), "not in a private namespace");
    QnFonts::install();
    QString error;
    m_rx = startSimulatorOnLan(m_rxThread, m_lan, &error);
    QVERIFY2(m_rx, qPrintable(error));

    m_input = std::make_unique<QnLynInput>(std::make_unique<QnFakeInputInjector>());
    m_pool = std::make_unique<ThreadPool>(1);
    QnLynClientConfig c = QnRootWindowKit::clientConfig(m_dir.filePath(QStringLiteral("setting.ini")),
                                                        m_input.get(), m_pool.get());
    // A sign-in whose answer the gateway holds waits until the gateway answers or the client object
    // ends it (noNetworkNoticeOutlivesTheGatewayGivingUp holds one across a network loss), not until
    // the client's patience runs out on a busy machine.
    c.gateway.connectTimeoutMs = 120000;
    m_client = std::make_unique<QnLynClientObject>(nullptr, c);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->getLynSocket()->getItems().contains(kRxId), 10000);

    m_root = std::make_unique<QnMainWidget>();
    m_root->setAutostartHome(m_dir.filePath(QStringLiteral("config")));
    m_root->setFileDialog([this](const QString &, const QString &, const QString &) {
        ++m_dialogCalls;
        return m_chosen;
    });
    m_root->setLynObject(m_client.get());
    m_root->showWithLoginStatus(false);
    QVERIFY(QTest::qWaitForWindowExposed(m_root->connectWidget()));
}

void TstQnMainWidget::cleanupTestCase()
{
    m_root.reset();
    m_client.reset();
    m_pool.reset();
    m_input.reset();
    stopSimulatorOnLan(m_rxThread, m_rx);
}

void TstQnMainWidget::typeCode()
{
    QVERIFY(QnRootWindowKit::typeCode(m_root.get(), kCode));
}

void TstQnMainWidget::typedCodeConnects()
{
    QnLynConnectWidget *w = m_root->connectWidget();
    QSignalSpy result(m_client.get(), &QnLynClientObject::startConnectResult);
    // The user types the six digits into the home page's code boxes.
    typeCode();
    QVERIFY(result.wait(15000));
    QCOMPARE(result.first().at(0).toBool(), true);
    QCOMPARE(m_root->chosenReceiverId(), kRxId);
    QTRY_COMPARE(w->stack()->currentWidget(), static_cast<QWidget *>(w->functionWidget()));
    QTRY_VERIFY(toasts().contains(QStringLiteral("connect successfully")));
}

void TstQnMainWidget::mirroringStartsAndStops()
{
    QnLynConnectWidget *w = m_root->connectWidget();
    QSignalSpy started(m_client.get(), &QnLynClientObject::startLynSenderResult);
    emit w->clickedMirror(kCode);
    QVERIFY(started.wait(15000));
    QCOMPARE(started.first().at(0).toBool(), true);
    QVERIFY(m_client->isLynSending());
    QTRY_COMPARE(w->stack()->currentWidget(), static_cast<QWidget *>(w->mirrorWidget()));
    int mirrorRequests = 0;
    m_rx->call([&](QnSimReceiver &r) { mirrorRequests = r.control()->requestsOfType(4).size(); });
    QCOMPARE(mirrorRequests, 1);
    emit w->stopMirrorConnect();
    QTRY_VERIFY(!m_client->isLynSending());
    w->showNormal();
}

void TstQnMainWidget::desktopSyncShowsPictures()
{
    m_rx->offerDesktop(m_lan.rxIp, 640, 360);
    QSignalSpy added(m_client.get(), &QnLynClientObject::addDesktop);
    const int local = m_client->nextMediaPort();
    emit m_root->connectWidget()->clickedDesktop(kCode);
    QVERIFY(added.wait(10000));
    QnLynDesktop *desk = m_root->desktopWindow();
    QTRY_VERIFY(desk->isVisible());
    QVERIFY(m_root->desktopOverlay()->isVisible()); // connecting, until the first picture
    if (!MediaTestUtil::haveFfmpeg())
        QN_SKIP_MISSING("ffmpeg is not installed");
    // The receiver's ffmpeg sends a still quadrant picture of 640 x 360 to the PC's media ports.
    MediaTestUtil::FfmpegRtpSend send;
    send.video = quadrantSource(640, 360);
    send.audio = QStringLiteral("sine=frequency=1000:sample_rate=48000");
    send.videoUrl = QStringLiteral("rtp://%1:%2?rtcpport=%3").arg(m_lan.pcIp).arg(local).arg(local + 1);
    send.audioUrl = QStringLiteral("rtp://%1:%2?rtcpport=%3").arg(m_lan.pcIp).arg(local + 2).arg(local + 3);
    send.seconds = 3.0;
    const QStringList args = MediaTestUtil::ffmpegRtpSend(send);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start("nsenter", QStringList{QStringLiteral("--net=/proc/%1/ns/net").arg(m_rxThread.tid()),
                                        QStringLiteral("ffmpeg")} +
                                args);
    QVERIFY(ffmpeg.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->desktopOverlay()->isVisible(), 15000);
    // The receiver's picture reached the view: its size, and its colours where it is drawn.
    QnYuvView *view = desk->videoView();
    QTRY_COMPARE_WITH_TIMEOUT(view->frameSize(), QSize(640, 360), 15000);
    const QRect place = view->videoRect();
    QVERIFY2(qAbs(place.width() * 360 - place.height() * 640) <= 640, "the picture keeps its 16:9 shape");
    QTRY_COMPARE_WITH_TIMEOUT(quadrantMismatch(view), QString(), 15000);
    ffmpeg.waitForFinished(20000);
    // Closing the window ends desktop sync with the receiver.
    desk->close();
    QTRY_VERIFY(!m_client->isDesktopSending());
}

void TstQnMainWidget::picturesSentAndAnnounced()
{
    const QStringList files{m_dir.filePath("one.png"), m_dir.filePath("two.png")};
    for (const QString &file : files) {
        QImage image(32, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(file));
    }
    m_chosen = files;
    emit m_root->connectWidget()->clickedPicture();
    QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(QStringLiteral("picture upload successfully")), 20000);
    // Each file's result may come before the receiver has read its announcement.
    auto counts = [this] {
        QPair<int, int> c;
        m_rx->call([&c](QnSimReceiver &r) {
            c.first = r.http()->uploads().size();
            c.second = r.control()->requestsOfType(10).size();
        });
        return c;
    };
    QTRY_COMPARE_WITH_TIMEOUT(counts(), qMakePair(2, 2), 10000);
}

void TstQnMainWidget::moreThanNinePicturesRefused()
{
    int before = 0;
    m_rx->call([&](QnSimReceiver &r) { before = r.http()->uploads().size(); });
    m_chosen.clear();
    for (int i = 0; i < 10; ++i)
        m_chosen << m_dir.filePath(QStringLiteral("one.png"));
    QString prompt;
    answerNextPrompt(&prompt);
    emit m_root->connectWidget()->clickedPicture();
    QVERIFY2(prompt.contains(QStringLiteral("No more than 9 pictures can be uploaded")), qPrintable(prompt));
    QTest::qWait(500);
    int after = 0;
    m_rx->call([&](QnSimReceiver &r) { after = r.http()->uploads().size(); });
    QCOMPARE(after, before);
}

void TstQnMainWidget::resultsGoToTheirOwnBatch_data()
{
    QTest::addColumn<bool>("picturesRun"); // the kind whose batch waits for its last result
    QTest::addColumn<bool>("refused");     // the receiver refuses every upload
    QTest::newRow("a document sent while pictures run") << true << false;
    QTest::newRow("a picture sent while documents run") << false << false;
    QTest::newRow("a document refused while pictures run") << true << true;
    QTest::newRow("a picture refused while documents run") << false << true;
}

void TstQnMainWidget::resultsGoToTheirOwnBatch()
{
    QFETCH(bool, picturesRun);
    QFETCH(bool, refused);
    QnLynConnectWidget *w = m_root->connectWidget();
    QnLynUploadAgainWidget *again = w->uploadAgainWidget();
    auto pick = [w](bool pictures) {
        if (pictures)
            emit w->clickedPicture();
        else
            emit w->clickedFiles();
    };
    auto file = [this](const QString &name) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(name.toUtf8()); // the content tells the files apart at the receiver
        return path;
    };
    // What the send-again list offers now, or nothing while it is hidden.
    auto offered = [again] {
        QStringList files;
        if (again->isVisible()) {
            for (int row = 0; row < again->model()->rowCount(); ++row)
                files << again->model()->itemAt(row).fileInfo.absoluteFilePath();
        }
        return files;
    };
    const QString runSuffix = picturesRun ? QStringLiteral(".png") : QStringLiteral(".txt");
    const QString sent = file(QStringLiteral("batch-first") + runSuffix);
    const QString held = file(QStringLiteral("batch-held") + runSuffix);
    const QString other = file(picturesRun ? QStringLiteral("other.txt") : QStringLiteral("other.png"));
    const QString pictureToast = QStringLiteral("picture upload successfully");
    const QString documentToast = QStringLiteral("document upload successfully");
    const QString runToast = picturesRun ? pictureToast : documentToast;
    const QString otherToast = picturesRun ? documentToast : pictureToast;
    const QByteArray heldBytes = QFileInfo(held).fileName().toUtf8();
    m_rx->call([heldBytes, refused](QnSimReceiver &r) {
        r.http()->setFileMode(refused ? QnSimHttp::FileMode::ErrorCode : QnSimHttp::FileMode::Accept);
        r.http()->holdUploadsOf(heldBytes);
    });
    auto heldArrived = [this, heldBytes] {
        bool arrived = false;
        m_rx->call([&](QnSimReceiver &r) {
            for (const QnSimUpload &upload : r.http()->uploads())
                for (const QnSimStoredFile &f : upload.files)
                    arrived = arrived || f.bytes == heldBytes;
        });
        return arrived;
    };
    QSignalSpy runResults(m_client.get(), picturesRun ? &QnLynClientObject::uploadPixmapFailed
                                                      : &QnLynClientObject::uploadDocumentsFailed);
    closeToasts();
    again->hide();

    // A batch of two: the first file's result is in, the second waits at the receiver.
    m_chosen = QStringList{sent, held};
    pick(picturesRun);
    QTRY_VERIFY_WITH_TIMEOUT(runResults.count() == 1 && heldArrived(), 20000);

    // A batch of the other kind starts and ends meanwhile: its one result ended its own batch,
    // and only its own file is offered again.
    m_chosen = QStringList{other};
    pick(!picturesRun);
    if (refused)
        QTRY_COMPARE_WITH_TIMEOUT(offered(), QStringList{other}, 20000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(otherToast), 20000);
    QVERIFY(!toasts().contains(runToast));
    // The waiting batch still runs: its picker is refused.
    const int calls = m_dialogCalls;
    pick(picturesRun);
    QCOMPARE(m_dialogCalls, calls);
    again->hide();

    // The receiver answers the waiting file: that batch ends, all sent or all offered again.
    m_rx->call([](QnSimReceiver &r) { r.http()->releaseHeld(); });
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(offered(), (QStringList{sent, held}), 20000);
        QVERIFY(!toasts().contains(runToast));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(runToast), 20000);
        QVERIFY(offered().isEmpty());
    }
    QCOMPARE(runResults.count(), 2);
    again->hide();
    m_rx->call([](QnSimReceiver &r) { r.http()->setFileMode(QnSimHttp::FileMode::Accept); });
}

void TstQnMainWidget::receiverLeavingIsReported()
{
    // The receiver says this PC is disconnected: the user is told the connection broke.
    QSignalSpy changed(m_client.get(), &QnLynClientObject::userConnectedChanged);
    const QString pcId = m_client->getLynHttp()->getDeviceId();
    m_rx->call([pcId](QnSimReceiver &r) { r.control()->sendRequest(pcId, 2); });
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);
    QCOMPARE(changed.first().at(2).toBool(), false);
    QTRY_VERIFY(toasts().contains(QStringLiteral("The connection is broken")));
}

void TstQnMainWidget::networkLossAndReturn()
{
    QnLynConnectWidget *w = m_root->connectWidget();
    QWidget *noNetwork = w->autoConnectWidget()->noNetworkWidget();
    QSignalSpy connected(m_client.get(), &QnLynClientObject::startConnectResult);
    typeCode();
    QVERIFY(connected.wait(15000));
    QVERIFY(connected.first().at(0).toBool());
    QSignalSpy started(m_client.get(), &QnLynClientObject::startLynSenderResult);
    emit w->clickedMirror(kCode);
    QVERIFY(started.wait(15000));
    QVERIFY(m_client->isLynSending());
    QVERIFY(noNetwork->isHidden());

    // The PC's only network goes away while mirroring: mirroring ends, the user is told why and
    // the home page says there is no network.
    QVERIFY(QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "down"}));
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->isLynSending(), 10000);
    QTRY_VERIFY(toasts().contains(QStringLiteral("The connection is broken,lyn screen disconnected ")));
    QTRY_VERIFY(!noNetwork->isHidden());

    // It comes back: the no-network notice goes and the code connects again.
    QVERIFY(QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "up"}));
    QnSimNetns::run("ip", {"route", "replace", "default", "via", m_lan.rxIp, "dev", m_lan.pcIf});
    QTRY_VERIFY_WITH_TIMEOUT(noNetwork->isHidden(), 10000);
    connected.clear();
    typeCode();
    QVERIFY(connected.wait(15000));
    QVERIFY(connected.first().at(0).toBool());
}

void TstQnMainWidget::codeTypedAsTheNetworkReturns()
{
    QnLynConnectWidget *w = m_root->connectWidget();
    QSignalSpy connected(m_client.get(), &QnLynClientObject::startConnectResult);
    if (w->stack()->currentWidget() != w->functionWidget()) {
        typeCode();
        QVERIFY(connected.wait(15000));
        QVERIFY(connected.first().at(0).toBool());
        QTRY_COMPARE(w->stack()->currentWidget(), static_cast<QWidget *>(w->functionWidget()));
    }
    // The PC's network goes away: the client object hears of it (no own address any more) and
    // the gateway session ends.
    QVERIFY(QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "down"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->getNetworkInfo().ip.empty(), 10000);
    // While it is away the receiver is heard no more, and a refresh of the receiver list (the
    // user's, or the one that follows the gateway giving up) drops its record: the code has to be
    // looked up again.
    auto recordGone = [&] {
        emit w->refreshConnectItems();
        return !m_client->getLynSocket()->getItems().contains(kRxId);
    };
    QTRY_VERIFY_WITH_TIMEOUT(recordGone(), 20000);

    // The network comes back and the user types the code at once: the event loop does not run
    // between the two, so the notice of the return has not been handled when the code goes out.
    QVERIFY(QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "up"}));
    QVERIFY(QnSimNetns::run("ip", {"route", "replace", "default", "via", m_lan.rxIp, "dev", m_lan.pcIf}));
    QVERIFY(m_client->getNetworkInfo().ip.empty());
    connected.clear();
    typeCode();
    // The code is looked up in the network the PC is on now, and the connection signs in, joins
    // and connects.
    QVERIFY(connected.wait(20000));
    QCOMPARE(connected.first().at(0).toBool(), true);
    QCOMPARE(m_root->chosenReceiverId(), kRxId);
    // The notice of the return is handled later still; its refresh shows the receiver list when
    // it comes after the connection (nothing mirrors yet), so the page is not judged here.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->getNetworkInfo().ip, m_lan.pcIp.toStdString(), 10000);
}

void TstQnMainWidget::noNetworkNoticeOutlivesTheGatewayGivingUp()
{
    QnLynConnectWidget *w = m_root->connectWidget();
    QWidget *noNetwork = w->autoConnectWidget()->noNetworkWidget();
    const QString pcId = m_client->getLynHttp()->getDeviceId();
    auto gatewayLogins = [this] {
        int n = 0;
        m_rx->call([&n](QnSimReceiver &r) { n = r.control()->server()->loginCount(); });
        return n;
    };
    auto pcSignedIn = [this, pcId] {
        bool in = false;
        m_rx->call([&](QnSimReceiver &r) { in = r.control()->server()->isSignedIn(pcId); });
        return in;
    };
    QSignalSpy connected(m_client.get(), &QnLynClientObject::startConnectResult);
    if (w->stack()->currentWidget() != w->functionWidget()) {
        typeCode();
        QVERIFY(connected.wait(15000));
        QVERIFY(connected.first().at(0).toBool());
    }
    QTRY_VERIFY_WITH_TIMEOUT(pcSignedIn(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(noNetwork->isHidden(), 20000);

    // The gateway drops the PC's session and refuses its first re-login; it lets the second in but
    // holds the answer, so the PC's gateway client still waits for it when the network goes away.
    const int loginsBefore = gatewayLogins();
    bool dropped = false;
    m_rx->call([pcId, &dropped](QnSimReceiver &r) {
        QnGatewayServer *gateway = r.control()->server();
        gateway->refuseNextLogins(1);
        auto *holder = new QObject(gateway);
        QObject::connect(gateway, &QnGatewayServer::loginSeen, holder,
                         [gateway, holder, pcId](const QString &user, bool accepted) {
                             if (user != pcId || accepted)
                                 return;
                             gateway->setAnswerDelay(kHeldAnswerMs);
                             holder->deleteLater();
                         });
        dropped = gateway->dropClient(pcId);
    });
    QVERIFY(dropped);
    QTRY_VERIFY_WITH_TIMEOUT(gatewayLogins() >= loginsBefore + 2, 20000);

    // What the main sender window shows as the network is lost, and as the gateway gives up (the
    // loss signs the gateway client out, which ends the waiting re-login as the second failure).
    QStringList seen;
    QObject probe;
    connect(m_client.get(), &QnLynClientObject::networkDisconnection, &probe, [&] {
        seen << QStringLiteral("network lost, notice %1")
                    .arg(noNetwork->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
    });
    connect(m_client.get(), &QnLynClientObject::reconnectFailed, &probe, [&] {
        seen << QStringLiteral("gateway gave up, own address '%1', notice %2")
                    .arg(QString::fromStdString(m_client->getNetworkInfo().ip),
                         noNetwork->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
    });
    QVERIFY(QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "down"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->getNetworkInfo().ip.empty(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 20000);
    m_rx->call([](QnSimReceiver &r) {
        r.control()->server()->setAnswerDelay(0);
        r.control()->server()->refuseNextLogins(0);
    });
    // The network is still away: the notice stays.
    QCOMPARE(seen, (QStringList{QStringLiteral("network lost, notice shown"),
                                QStringLiteral("gateway gave up, own address '', notice shown")}));
    QVERIFY(!noNetwork->isHidden());

    // It comes back: the notice goes and the code connects again.
    QVERIFY(QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "up"}));
    QVERIFY(QnSimNetns::run("ip", {"route", "replace", "default", "via", m_lan.rxIp, "dev", m_lan.pcIf}));
    QTRY_VERIFY_WITH_TIMEOUT(noNetwork->isHidden(), 20000);
    QCOMPARE(m_client->getNetworkInfo().ip, m_lan.pcIp.toStdString());
    connected.clear();
    typeCode();
    QVERIFY(connected.wait(20000));
    QCOMPARE(connected.first().at(0).toBool(), true);
}

int main(int argc, char **argv)
{
    return qnNetnsTestMain<TstQnMainWidget, QApplication>(argc, argv);
}
#include "tst_qnmainwidget.moc"
