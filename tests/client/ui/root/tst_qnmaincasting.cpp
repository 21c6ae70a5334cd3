// The root window with the real client object against the receiver simulator on a private LAN:
// a connection attempt that the user cancels, or that times out, stays ended when its answer comes
// late (for a receiver picked from the list and for a typed code); a desktop-sync run whose
// screen size the window refuses is stopped and told; a desktop-sync run ends with its connection,
// whichever side or the network ends it (the window goes, the pipeline's ports are free again);
// the form's debug page reaches the client object and is never shown.
#include "QnScreenShare/taskpool/ThreadPool.h"
#include "client/object/QnLynClientObject.h"
#include "client/ui/QnFloatTip.h"
#include "client/ui/QnFonts.h"
#include "client/ui/QnLynConnectWaittingWidget.h"
#include "client/ui/desktop/QnLynDesktop.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnHomeWidget.h"
#include "client/ui/sender/QnLynAutoConnectWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/QnLynFunctionHomeWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "client/videomodel/QnLynVideoModel.h"
#include "lyn/control/QnLynHttp.h"
#include "lyn/discovery/QnLynSocket.h"
#include "lyn/input/QnLynInput.h"
#include "platform/xtest/QnFakeInputInjector.h"
#include "tests/client/ui/root/QnRootWindowKit.h"
#include "tests/fixtures/gateway/QnGatewayServer.h"
#include "tests/fixtures/netns/QnNetnsTestMain.h"
#include "tests/fixtures/receiver_sim/sim/QnSimOnLan.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <thread>
#include <vector>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString kCode = QStringLiteral("000060"); // the simulator at .2 of the PC's /24
const QString kRxId = QStringLiteral("rx-sim");
const QString kRxName = QStringLiteral("Room 101");
const QString kConnected = QStringLiteral("connect successfully");
/// The gateway channel of the receiver's leave notice.
constexpr int kChannelPresence = 3;

/// How many of the four media ports from base on (video RTP and RTCP, audio RTP and RTCP) are
/// bound on this PC now: a socket that shares no address cannot bind a bound one. -1 when no
/// socket could be made.
int portsTaken(int base)
{
    int taken = 0;
    for (int port = base; port < base + 4; ++port) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno == EADDRINUSE)
            ++taken;
        ::close(fd);
    }
    return taken;
}

/// Records the text of every toast shown, also of those gone again.
class ToastRecorder : public QObject
{
public:
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *tip = qobject_cast<QnFloatTip *>(watched))
                if (auto *label = tip->findChild<QLabel *>())
                    texts << label->text();
        return false;
    }
};

/// What answers late, after the attempt was cancelled or timed out.
enum class Late {
    SignIn,        ///< the gateway sign-in is made only after the attempt ended
    CodeLookup,    ///< the receiver's "/codeinfo" answer
    ConnectAnswer, ///< the receiver's answer to the connect request
};

/// What ends a connection while desktop sync is shown.
enum class End {
    UserDisconnects, ///< the user clicks "断开连接" on the function page
    ReceiverLeaves,  ///< the receiver's leave notice
    ReceiverDropsPc, ///< the receiver's disconnect request to this PC
    NetworkGoesAway, ///< the PC's only network goes down
};
} // namespace
Q_DECLARE_METATYPE(Late)
Q_DECLARE_METATYPE(End)

class TstQnMainCasting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lateSuccessAfterCancelOrTimeout_data();
    void lateSuccessAfterCancelOrTimeout();
    void refusedDesktopSizeStopsTheRun();
    void desktopRunEndsWithTheConnection_data();
    void desktopRunEndsWithTheConnection();
    void debugPageReachesTheClient();

private:
    /// Starts a connection as the user does: the six digits typed on the home page, or the
    /// receiver picked in the receiver list.
    void requestConnection(bool typed);
    void typeCode();
    void pickReceiver();
    /// Connects and waits for the function page.
    void connectNow(bool typed);
    /// Disconnects from the function page and waits until the simulator lost the PC.
    void disconnectNow();
    /// Makes the PC forget the receiver (it falls silent), or hear it again.
    void setDiscovered(bool discovered);
    bool pcInRoom();
    bool pcSignedIn();
    int requestsOfType(int type);
    int codeLookups();
    void runHeldSignIns();
    /// Brings the PC's link and route back after a test took them down.
    void restoreLink();

    QnSimNetnsThread m_rxThread;
    QnSimLan m_lan;
    QnSimReceiver *m_rx = nullptr;
    QTemporaryDir m_dir;
    std::unique_ptr<QnLynInput> m_input;
    std::unique_ptr<ThreadPool> m_pool;
    std::unique_ptr<QnLynClientObject> m_client;
    std::unique_ptr<QnMainWidget> m_root;
    QString m_pcId;
    ToastRecorder m_toasts;
    QStringList m_chosen;   // what the injected file dialog answers
    QList<int> m_rootPages; // every page the root window's stack made current
    bool m_linkDown = false;

    // Sign-in threads (GUI thread only): run at once, or held until runHeldSignIns.
    bool m_holdSignIn = false;
    std::vector<std::function<void()>> m_heldSignIns;
    std::vector<std::thread> m_signInThreads;
};

void TstQnMainCasting::initTestCase()
{
    QVERIFY2(QnSimNetns::onlyOwnInterfaces(), "not in a private namespace");
    QnWindowTest::guardResources();
    QnFonts::install();
    qApp->installEventFilter(&m_toasts);
    QString error;
    m_rx = startSimulatorOnLan(m_rxThread, m_lan, &error);
    QVERIFY2(m_rx, qPrintable(error));

    m_input = std::make_unique<QnLynInput>(std::make_unique<QnFakeInputInjector>());
    m_pool = std::make_unique<ThreadPool>(1);
    QnLynClientConfig c = QnRootWindowKit::clientConfig(m_dir.filePath(QStringLiteral("setting.ini")),
                                                        m_input.get(), m_pool.get());
    c.startThread = [this](std::function<void()> job) {
        if (m_holdSignIn)
            m_heldSignIns.push_back(std::move(job));
        else
            m_signInThreads.emplace_back(std::move(job));
        return true;
    };
    m_client = std::make_unique<QnLynClientObject>(nullptr, c);
    m_pcId = m_client->getLynHttp()->getDeviceId();
    QTRY_VERIFY_WITH_TIMEOUT(m_client->getLynSocket()->getItems().contains(kRxId), 10000);

    m_root = std::make_unique<QnMainWidget>();
    auto *stack = m_root->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    connect(stack, &QStackedWidget::currentChanged, this, [this](int index) { m_rootPages << index; });
    m_root->setAutostartHome(m_dir.filePath(QStringLiteral("config")));
    m_root->setFileDialog([this](const QString &, const QString &, const QString &) { return m_chosen; });
    m_root->setLynObject(m_client.get());
    m_root->showWithLoginStatus(false);
    QVERIFY(QTest::qWaitForWindowExposed(m_root->connectWidget()));
    // Long enough not to fire unless a test shortens it.
    m_root->connectWidget()->connectTimer()->setInterval(30000);
}

void TstQnMainCasting::cleanupTestCase()
{
    m_heldSignIns.clear();
    for (std::thread &t : m_signInThreads)
        t.join();
    m_signInThreads.clear();
    m_root.reset();
    m_client.reset();
    m_pool.reset();
    m_input.reset();
    stopSimulatorOnLan(m_rxThread, m_rx);
}

void TstQnMainCasting::cleanup()
{
    restoreLink();
}

void TstQnMainCasting::restoreLink()
{
    if (!m_linkDown)
        return;
    QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "up"});
    QnSimNetns::run("ip", {"route", "replace", "default", "via", m_lan.rxIp, "dev", m_lan.pcIf});
    m_linkDown = false;
}

void TstQnMainCasting::runHeldSignIns()
{
    for (std::function<void()> &job : m_heldSignIns)
        m_signInThreads.emplace_back(std::move(job));
    m_heldSignIns.clear();
}

bool TstQnMainCasting::pcInRoom()
{
    bool in = false;
    m_rx->call([&](QnSimReceiver &r) {
        in = r.control()->server()->roomMembers(r.control()->identity().roomId).contains(m_pcId);
    });
    return in;
}

bool TstQnMainCasting::pcSignedIn()
{
    bool in = false;
    m_rx->call([&](QnSimReceiver &r) { in = r.control()->server()->isSignedIn(m_pcId); });
    return in;
}

int TstQnMainCasting::requestsOfType(int type)
{
    int n = 0;
    m_rx->call([&](QnSimReceiver &r) { n = r.control()->requestsOfType(type).size(); });
    return n;
}

int TstQnMainCasting::codeLookups()
{
    int n = 0;
    m_rx->call([&](QnSimReceiver &r) {
        const auto requests = r.http()->server()->requests();
        for (const auto &request : requests)
            n += request.path == QLatin1String("/codeinfo") ? 1 : 0;
    });
    return n;
}

void TstQnMainCasting::setDiscovered(bool discovered)
{
    QnLynConnectWidget *w = m_root->connectWidget();
    QnLynSocket *socket = m_client->getLynSocket();
    if (discovered) {
        m_rx->call([](QnSimReceiver &r) { r.discovery()->resumeAnnouncing(); });
        QTRY_VERIFY_WITH_TIMEOUT(socket->getItems().contains(kRxId), 10000);
        return;
    }
    m_rx->call([](QnSimReceiver &r) { r.discovery()->stopAnnouncing(); });
    // The receiver list's refresh forgets receivers silent for more than a second.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            emit w->refreshConnectItems();
            return !socket->getItems().contains(kRxId);
        }(),
        10000);
}

void TstQnMainCasting::typeCode()
{
    QVERIFY(QnRootWindowKit::typeCode(m_root.get(), kCode));
}

void TstQnMainCasting::pickReceiver()
{
    QnLynConnectWidget *w = m_root->connectWidget();
    w->showReceiverList();
    QListWidget *list = w->autoConnectWidget()->listWidget();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 10000);
    QListWidgetItem *item = list->item(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void TstQnMainCasting::requestConnection(bool typed)
{
    if (typed)
        typeCode();
    else
        pickReceiver();
}

void TstQnMainCasting::connectNow(bool typed)
{
    QnLynConnectWidget *w = m_root->connectWidget();
    m_toasts.texts.clear();
    requestConnection(typed);
    QTRY_VERIFY_WITH_TIMEOUT(m_toasts.texts.contains(kConnected), 20000);
    QTRY_COMPARE(w->stack()->currentWidget(), static_cast<QWidget *>(w->functionWidget()));
    QTRY_VERIFY_WITH_TIMEOUT(pcInRoom(), 10000);
}

void TstQnMainCasting::disconnectNow()
{
    QnLynConnectWidget *w = m_root->connectWidget();
    emit w->functionWidget()->clickedDisconnectBtn();
    QTRY_VERIFY_WITH_TIMEOUT(!pcInRoom() && !pcSignedIn(), 10000);
}

void TstQnMainCasting::lateSuccessAfterCancelOrTimeout_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("timesOut");
    QTest::addColumn<Late>("late");
    QTest::newRow("picked, cancelled, sign-in made late") << false << false << Late::SignIn;
    QTest::newRow("picked, timed out, sign-in made late") << false << true << Late::SignIn;
    QTest::newRow("picked, cancelled, connect answered late") << false << false << Late::ConnectAnswer;
    QTest::newRow("typed, cancelled, code lookup answered late") << true << false << Late::CodeLookup;
    QTest::newRow("typed, timed out, code lookup answered late") << true << true << Late::CodeLookup;
}

void TstQnMainCasting::lateSuccessAfterCancelOrTimeout()
{
    QFETCH(bool, typed);
    QFETCH(bool, timesOut);
    QFETCH(Late, late);
    QnLynConnectWidget *w = m_root->connectWidget();
    // A late answer comes well after the time-out (or the cancel, which follows at once).
    const int lateMs = timesOut ? 6000 : 3000;
    const int timeoutMs = 1000;

    // A typed code of a receiver the PC has not discovered is looked up first.
    if (late == Late::CodeLookup)
        setDiscovered(false);
    if (late == Late::SignIn)
        m_holdSignIn = true;
    m_rx->call([late, lateMs](QnSimReceiver &r) {
        if (late == Late::CodeLookup)
            r.http()->setCodeInfoDelay(lateMs);
        if (late == Late::ConnectAnswer) {
            QnSimReply reply;
            reply.delayMs = lateMs;
            r.control()->setReply(1, reply);
        }
    });
    const int lookupsBefore = codeLookups();
    const int connectsBefore = requestsOfType(1);
    w->setConnectDevice(QString());
    w->connectTimer()->setInterval(timesOut ? timeoutMs : 30000);
    m_toasts.texts.clear();

    requestConnection(typed);
    // The attempt reaches the step whose answer will come late.
    switch (late) {
    case Late::SignIn:
        QTRY_VERIFY_WITH_TIMEOUT(!m_heldSignIns.empty(), 10000);
        break;
    case Late::CodeLookup:
        QTRY_VERIFY_WITH_TIMEOUT(codeLookups() > lookupsBefore, 10000);
        break;
    case Late::ConnectAnswer:
        QTRY_VERIFY_WITH_TIMEOUT(requestsOfType(1) > connectsBefore, 10000);
        break;
    }
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    if (timesOut) {
        QTRY_COMPARE_WITH_TIMEOUT(w->connectAttempt().state(), QnConnectAttempt::State::Abandoned, 10000);
    } else {
        auto *cancel = w->waittingWidget()->findChild<QPushButton *>(QStringLiteral("closeConnectBtn"));
        QVERIFY(cancel && cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    QVERIFY(!w->waittingWidget()->isVisible());

    // The late answer arrives (or would, had the attempt not been ended), and has its time to act.
    if (late == Late::SignIn)
        runHeldSignIns();
    else if (sinceAsked.elapsed() < lateMs)
        QTest::qWait(int(lateMs - sinceAsked.elapsed()));
    QTest::qWait(2000);

    // Nothing but the cancel (or the time-out's own message) reached the user, no receiver name was
    // set, and the simulator has no member and no session of this PC.
    const QStringList expected =
        !timesOut ? QStringList()
                  : QStringList{typed ? QStringLiteral("connect failed")
                                      : QStringLiteral("The connection failed. Please try again")};
    QCOMPARE(m_toasts.texts, expected);
    QCOMPARE(w->functionWidget()->deviceNameText(), QString());
    QVERIFY(w->stack()->currentWidget() != w->functionWidget());
    QTRY_VERIFY_WITH_TIMEOUT(!pcInRoom() && !pcSignedIn(), 10000);

    // The user connects again, as before.
    m_holdSignIn = false;
    runHeldSignIns();
    m_rx->call([](QnSimReceiver &r) {
        r.http()->setCodeInfoDelay(0);
        r.control()->resetReplies();
    });
    w->connectTimer()->setInterval(30000);
    connectNow(typed);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w->functionWidget()->deviceNameText(), kRxName);
    if (late == Late::CodeLookup)
        setDiscovered(true);
    disconnectNow();
}

void TstQnMainCasting::refusedDesktopSizeStopsTheRun()
{
    QnLynConnectWidget *w = m_root->connectWidget();
    connectNow(false);
    if (QTest::currentTestFailed())
        return;
    // The receiver offers a screen wider than any picture the window takes.
    QnSimReply reply;
    reply.ip = m_lan.rxIp;
    reply.port = 42004;
    reply.width = 20000;
    reply.height = 1080;
    m_rx->call([reply](QnSimReceiver &r) { r.control()->setReply(15, reply); });
    const int stopsBefore = requestsOfType(7);
    m_toasts.texts.clear();
    QSignalSpy removed(m_client.get(), &QnLynClientObject::removeDesktop);

    emit w->clickedDesktop(kCode);
    // The run is stopped as any other: the receiver is told, nothing keeps receiving.
    QTRY_COMPARE_WITH_TIMEOUT(requestsOfType(7), stopsBefore + 1, 10000);
    QTRY_VERIFY(!removed.isEmpty());
    QVERIFY(!m_client->isDesktopSending());
    QVERIFY(!m_root->desktopWindow()->isVisible());
    QTRY_VERIFY(m_toasts.texts.contains(
        QStringLiteral("The receiver's screen size is not supported, desktop sync stopped")));
    // The receiver is never asked to start sending.
    QTest::qWait(500);
    QCOMPARE(requestsOfType(6), 0);

    m_rx->call([](QnSimReceiver &r) { r.control()->resetReplies(); });
    disconnectNow();
}

void TstQnMainCasting::desktopRunEndsWithTheConnection_data()
{
    QTest::addColumn<End>("end");
    QTest::newRow("the user disconnects") << End::UserDisconnects;
    QTest::newRow("the receiver leaves") << End::ReceiverLeaves;
    QTest::newRow("the receiver disconnects this PC") << End::ReceiverDropsPc;
    QTest::newRow("the network goes away") << End::NetworkGoesAway;
}

void TstQnMainCasting::desktopRunEndsWithTheConnection()
{
    QFETCH(End, end);
    QnLynConnectWidget *w = m_root->connectWidget();
    QnLynDesktop *desk = m_root->desktopWindow();
    connectNow(false);
    if (QTest::currentTestFailed())
        return;
    m_rx->offerDesktop(m_lan.rxIp, 640, 360);
    const int local = m_client->nextMediaPort();
    QSignalSpy removed(m_client.get(), &QnLynClientObject::removeDesktop);

    // Desktop sync runs: its window is shown and the receiving pipeline holds its four ports.
    emit w->clickedDesktop(kCode);
    QTRY_VERIFY_WITH_TIMEOUT(desk->isVisible(), 20000);
    QVERIFY(m_client->isDesktopSending());
    QCOMPARE(m_client->getVideoModel()->rowCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(portsTaken(local), 4, 20000);
    QVERIFY(removed.isEmpty());

    const QString pcId = m_pcId;
    switch (end) {
    case End::UserDisconnects: {
        // The user clicks "断开连接" on the function page, beside the desktop-sync window.
        QTRY_COMPARE(w->stack()->currentWidget(), static_cast<QWidget *>(w->functionWidget()));
        auto *button = w->functionWidget()->findChild<QPushButton *>(QStringLiteral("disconnecrtBtn"));
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    }
    case End::ReceiverLeaves: {
        const QByteArray notice = QJsonDocument(QJsonObject{{QStringLiteral("id"), kRxId}}).toJson();
        m_rx->call(
            [pcId, notice](QnSimReceiver &r) { r.control()->sendRaw(pcId, kChannelPresence, notice); });
        break;
    }
    case End::ReceiverDropsPc:
        m_rx->call([pcId](QnSimReceiver &r) { r.control()->sendRequest(pcId, 2); });
        break;
    case End::NetworkGoesAway:
        m_linkDown = true;
        QVERIFY(QnSimNetns::run("ip", {"link", "set", m_lan.pcIf, "down"}));
        break;
    }

    // The run ends as when the receiver ends it: the window is reset and hidden, the model entry
    // goes, and the pipeline's sockets are closed.
    QTRY_VERIFY_WITH_TIMEOUT(!desk->isVisible(), 30000);
    QVERIFY(!removed.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(portsTaken(local), 0, 30000);
    QVERIFY(!m_client->isDesktopSending());
    QCOMPARE(m_client->getVideoModel()->rowCount(), 0);

    m_rx->call([](QnSimReceiver &r) { r.control()->resetReplies(); });
    switch (end) {
    case End::UserDisconnects:
    case End::ReceiverLeaves:
        QTRY_VERIFY_WITH_TIMEOUT(!pcInRoom() && !pcSignedIn(), 10000);
        break;
    case End::ReceiverDropsPc:
        disconnectNow();
        break;
    case End::NetworkGoesAway:
        restoreLink();
        QTRY_VERIFY_WITH_TIMEOUT(!pcInRoom() && !pcSignedIn(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_client->getLynSocket()->getItems().contains(kRxId), 15000);
        break;
    }
}

void TstQnMainCasting::debugPageReachesTheClient()
{
    auto *stack = m_root->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack && stack->count() >= 2);
    QWidget *page = stack->widget(0);
    QCOMPARE(page->objectName(), QStringLiteral("page"));
    QCOMPARE(stack->widget(1)->objectName(), QStringLiteral("page_2"));
    QVERIFY(stack->widget(1)->findChildren<QWidget *>().isEmpty());
    const QList<QPair<QString, QString>> buttons{
        {"connectButton", "连接"},     {"startButton", "投屏"},           {"stopButton", "停止投屏"},
        {"desktopButton", "桌面同步"}, {"stopDesktopButton", "停止同步"}, {"uploadButton", "上传图片"},
        {"docsButton", "上传文档"}};
    for (const auto &b : buttons) {
        auto *button = page->findChild<QPushButton *>(b.first);
        QVERIFY2(button, qPrintable(b.first));
        QCOMPARE(button->text(), b.second);
    }
    auto *code = page->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    auto *list = page->findChild<QListWidget *>(QStringLiteral("listWidget"));
    QVERIFY(code && list);

    // "连接" with the code typed in the field connects to that receiver.
    const int connectsBefore = requestsOfType(1);
    code->setText(kCode);
    page->findChild<QPushButton *>(QStringLiteral("connectButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(requestsOfType(1) > connectsBefore && pcInRoom(), 15000);
    QCOMPARE(m_root->chosenReceiverId(), kRxId);

    // With the field empty, "上传图片" acts on the list's current receiver: the files chosen go
    // in one upload.
    const QStringList files{m_dir.filePath("a.png"), m_dir.filePath("b.png")};
    for (const QString &file : files) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(file));
    }
    m_chosen = files;
    code->clear();
    QTRY_VERIFY(list->count() > 0);
    list->setCurrentRow(0);
    int uploadsBefore = 0;
    m_rx->call([&](QnSimReceiver &r) { uploadsBefore = r.http()->uploads().size(); });
    page->findChild<QPushButton *>(QStringLiteral("uploadButton"))->click();
    QList<QnSimUpload> uploads;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            m_rx->call([&](QnSimReceiver &r) { uploads = r.http()->uploads(); });
            return uploads.size() > uploadsBefore;
        }(),
        15000);
    QCOMPARE(uploads.size(), uploadsBefore + 1);
    QCOMPARE(uploads.last().files.size(), 2);

    // Nothing ever made the debug pages current.
    QVERIFY2(!m_rootPages.contains(0) && !m_rootPages.contains(1),
             qPrintable(QStringLiteral("pages made current: %1").arg(m_rootPages.size())));
    QVERIFY(stack->currentIndex() >= 2);
    m_client->stopConnect(QString(), kRxId);
    QTRY_VERIFY_WITH_TIMEOUT(!pcInRoom() && !pcSignedIn(), 10000);
}

int main(int argc, char **argv)
{
    return qnNetnsTestMain<TstQnMainCasting, QApplication>(argc, argv);
}
#include "tst_qnmaincasting.moc"
