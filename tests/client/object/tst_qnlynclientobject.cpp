// The client object against the loopback gateway and the receiver simulator's control side:
// connect, reconnect and loss; the media port sequence; overlapping starts; the connection code;
// the receive dispatch (reverse input, presence, stop).
#include "tests/fixtures/client/ClientTestUtil.h"

#include "QnScreenShare/h264/H264Encoder.h"
#include "QnScreenShare/sender/QnLynSender.h"
#include "lyn/control/QnLynControlTypes.h"
#include "lyn/manager/QnLynManager.h"
#include "tests/fixtures/media/MediaTestUtil.h"
#include "tests/fixtures/receiver_sim/http/QnSimHttp.h"

#include "client/videomodel/QnLynVideoModel.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <atomic>

using namespace ClientTestUtil;

// Each private slot is one test that QtTest runs on its own, with init() before it and cleanup()
// after it. Every test gets a fresh receiver simulator and its gateway, and builds its own
// ClientRig. No connection, port block or recorded request carries from one test into the next.
class TstQnLynClientObject : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void constructionWithoutAdapter();
    void connectSetsReceiverAndUploadUrl();
    void connectFailures_data();
    void connectFailures();
    void lossTable_data();
    void lossTable();
    void gatewayDropComesBack();
    void gatewayDropReconnectRefused();
    void gatewayGivesUp();
    void newAttemptTakesOnlyItsOwnAnswers_data();
    void newAttemptTakesOnlyItsOwnAnswers();
    void portSequenceIncludesFailedStarts();
    void overlappingStartsStartOnce();
    void encoderOpenFailureIsAFailedStart();
    void screenOutsideListSendsZeroSize();
    void desktopFailures();
    void stopChannel();
    void reverseInputOnlyFromConnectedReceiver();
    void ipv4Text_data();
    void ipv4Text();
    void codeHost_data();
    void codeHost();
    void codeLookup_data();
    void codeLookup();

private:
    // Receiver simulator owned by the test. It is created in init(), deleted in cleanup(), and
    // reached by the tests for its gateway server, its identity, canned replies and recorded
    // requests.
    QnSimControl *m_rx = nullptr;
};

// Hosts the gateway inside the simulator before starting it, so the client has a gateway to sign
// in to. The ready spy is made before start() so that an early emission is still recorded.
void TstQnLynClientObject::init()
{
    m_rx = new QnSimControl;
    QVERIFY(m_rx->hostGateway());
    QSignalSpy ready(m_rx, &QnSimControl::ready);
    QVERIFY(m_rx->start());
    // Allows up to 20 s for the simulator to become ready. If it does not, the test fails before
    // any client is built.
    QVERIFY(ready.wait(20000));
}

void TstQnLynClientObject::cleanup()
{
    // Deleting the simulator takes its gateway and recorded requests with it. Setting the pointer
    // to null leaves nothing dangling between tests.
    delete m_rx;
    m_rx = nullptr;
}

// Builds a client whose rig has no own address. The client must construct and report empty or
// default values rather than fail.
void TstQnLynClientObject::constructionWithoutAdapter()
{
    ClientRig rig;
    rig.ownIp.clear();
    rig.make(rig.config());
    // With the own address cleared, the reported current address has an empty "ip" field.
    QCOMPARE(rig.client->getCurrentIp().value("ip").toString(), QString());
    QCOMPARE(rig.client->getMachineName(), rig.pcId());
    // A rig config made without a port block starts media ports at 10900. Nothing is sending yet.
    QCOMPARE(rig.client->nextMediaPort(), 10900);
    QVERIFY(!rig.client->isLynSending());
}

void TstQnLynClientObject::connectSetsReceiverAndUploadUrl()
{
    // One successful connect must emit exactly one serverConnectChanged, send one connect request
    // (type 1), and set the input side's connected receiver.
    ClientRig rig;
    rig.make(rig.config());
    QSignalSpy changed(rig.client.get(), &QnLynClientObject::serverConnectChanged);
    m_rx->identity().uploadUrl = QStringLiteral(":1989/file"); // no scheme: the receiver's address goes first
    QVERIFY(connectTo(rig, *m_rx));
    QCOMPARE(changed.count(), 1);
    // The signal carries true and the receiver's user id.
    QCOMPARE(changed.first(), (QVariantList{true, m_rx->identity().userId}));
    QCOMPARE(rig.client->getUploadUrl(), QStringLiteral("http://127.0.0.1:1989/file"));
    QCOMPARE(rig.input->connectedReceiver(), m_rx->identity().userId);
    QCOMPARE(m_rx->requestsOfType(1).size(), 1);
}

void TstQnLynClientObject::connectFailures_data()
{
    // The "how" column names the failure to provoke. The "answered" column tells whether the
    // connect request got as far as the receiver, so a startConnectResult(false) must follow.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answered"); // startConnectResult(false) follows
    // The sign-in and thread rows fail before any connect request is sent. Only the reply and
    // silence rows reach the receiver.
    QTest::newRow("sign-in refused") << "login" << false;
    QTest::newRow("sign-in thread cannot start") << "thread" << false;
    QTest::newRow("connect refused by the receiver") << "reply" << true;
    QTest::newRow("connect unanswered") << "silence" << true;
}

void TstQnLynClientObject::connectFailures()
{
    QFETCH(QString, how);
    QFETCH(bool, answered);
    ClientRig rig;
    QnLynClientConfig c = rig.config();
    // Replacing startThread with a function that returns false makes the sign-in thread refuse to
    // start, without touching the gateway.
    if (how == "thread")
        c.startThread = [](std::function<void()>) { return false; };
    if (how == "login")
        m_rx->server()->refuseNextLogins(1);
    QnSimReply reply;
    // The reply mode is set in every row. It is installed for the connect request (type 1) only in
    // the "reply" and "silence" rows.
    reply.mode = how == "silence" ? QnSimReply::Mode::Silence : QnSimReply::Mode::Error;
    if (how == "reply" || how == "silence")
        m_rx->setReply(1, reply);
    rig.make(c);
    QSignalSpy changed(rig.client.get(), &QnLynClientObject::serverConnectChanged);
    QSignalSpy result(rig.client.get(), &QnLynClientObject::startConnectResult);
    rig.client->startConnect("u", m_rx->identity().userId, "127.0.0.1", m_rx->server()->port(),
                             m_rx->identity().roomId);
    // Up to 15 s for the first serverConnectChanged. In the silence row, the client must give up
    // on the unanswered connect within this window.
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 15000);
    QCOMPARE(changed.first().at(0).toBool(), false);
    if (answered) {
        QCOMPARE(result.count(), 1);
        // A failed connect reports false, the receiver id and an empty string.
        QCOMPARE(result.first(), (QVariantList{false, m_rx->identity().userId, QString()}));
    } else {
        QCOMPARE(result.count(), 0);
    }
    // In every row the input side ends with no connected receiver.
    QCOMPARE(rig.input->connectedReceiver(), QString());
}

void TstQnLynClientObject::lossTable_data()
{
    // "ends" tells whether the event must end the connection. "leaveSignal" tells whether
    // userLeaveRoom reaches the windows.
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("leaveSignal"); // userLeaveRoom emitted to the windows
    QTest::newRow("keep-alive refused by the receiver") << "keep-refused" << true << false;
    QTest::newRow("keep-alive answered") << "keep-ok" << false << false;
    QTest::newRow("receiver leaves the room") << "leave" << true << false;
    QTest::newRow("another member leaves the room") << "leave-other" << false << false;
    QTest::newRow("receiver refuses the reconnect") << "reconnect-refused" << true << false;
    QTest::newRow("receiver accepts the reconnect") << "reconnect-ok" << false << false;
    // Only a presence message naming the connected receiver both ends the connection and emits
    // userLeaveRoom. A missing, empty, foreign or non-JSON id changes nothing.
    QTest::newRow("presence naming the receiver") << "presence" << true << true;
    QTest::newRow("presence without id") << "presence-noid" << false << false;
    QTest::newRow("presence with an empty id") << "presence-empty" << false << false;
    QTest::newRow("presence naming another id") << "presence-other" << false << false;
    QTest::newRow("presence not JSON") << "presence-junk" << false << false;
}

// Connects first, then provokes one event chosen by the row, and afterwards checks either a single
// loss report with sign-out, or an untouched connection.
void TstQnLynClientObject::lossTable()
{
    QFETCH(QString, event);
    QFETCH(bool, ends);
    QFETCH(bool, leaveSignal);
    ClientRig rig;
    rig.make(rig.config());
    QVERIFY(connectTo(rig, *m_rx));
    const QString rx = m_rx->identity().userId;
    QnLynClientObject *c = rig.client.get();
    QSignalSpy changed(c, &QnLynClientObject::serverConnectChanged);
    QSignalSpy left(c, &QnLynClientObject::userLeaveRoom);
    QnLynHttp *http = c->getLynHttp();
    // Sends the given bytes as-is on channel 3 from the receiver to the PC. This lets the presence
    // rows carry text that is not valid JSON.
    auto presence = [&](const QByteArray &bytes) { m_rx->sendRaw(rig.pcId(), 3, bytes); };
    QnSimGatewayMember other;
    // Only the leave-other row brings in a second room member, so that a leave by someone other
    // than the receiver can be tested.
    if (event == "leave-other") {
        QSignalSpy joined(&other, &QnSimGatewayMember::joined);
        QVERIFY(other.start("127.0.0.1", m_rx->server()->port(), "someone", "x", m_rx->identity().roomId));
        QVERIFY(joined.wait(5000));
    }
    QnSimReply refused;
    refused.mode = QnSimReply::Mode::Error;

    if (event == "keep-refused" || event == "keep-ok") {
        // The receiver answers the keep-alive with code -1 in the refused row and 0 otherwise. Per
        // the table, only -1 ends the connection.
        m_rx->setKeepAliveAnswer(event == "keep-refused" ? -1 : 0);
        QSignalSpy seen(m_rx, &QnSimControl::messageReceived);
        http->sendKeep();
        // Waits until the receiver has seen the keep-alive, so its answer is on its way before the
        // outcome is checked.
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 5000);
    } else if (event == "leave") {
        // A receiver known live by its keep-alive answer leaves the room.
        QSignalSpy seen(m_rx, &QnSimControl::messageReceived);
        http->sendKeep();
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 5000);
        // A type 3 request and its answer make a round trip through the PC. This makes sure the
        // keep-alive answer has been handled before the receiver leaves.
        QSignalSpy marker(m_rx, &QnSimControl::answerReceived);
        m_rx->sendRequest(rig.pcId(), 3, QJsonObject());
        QVERIFY(marker.wait(5000));
        m_rx->member()->leaveRoom();
    } else if (event == "leave-other") {
        other.leaveRoom();
    } else if (event == "reconnect-refused" || event == "reconnect-ok") {
        if (event == "reconnect-refused")
            m_rx->setReply(QnLynControl::RequestReconnect, refused);
        QSignalSpy result(http, &QnLynHttp::reconnectServerResult);
        http->sendReconnect(rx);
        QVERIFY(result.wait(5000));
        // The second argument of reconnectServerResult is the success flag: true only in the ok
        // row.
        QCOMPARE(result.first().at(1).toBool(), event == "reconnect-ok");
        if (event == "reconnect-ok") // an accepted reconnect connects again
            QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    } else if (event == "presence") {
        // Builds the presence payload from the receiver's actual user id, which is the one case
        // that must end the connection.
        presence(QJsonDocument(QJsonObject{{"id", rx}}).toJson(QJsonDocument::Compact));
    } else if (event == "presence-noid") {
        presence(R"({"name":"x"})");
    } else if (event == "presence-empty") {
        presence(R"({"id":""})");
    } else if (event == "presence-other") {
        presence(R"({"id":"someone"})");
    } else if (event == "presence-junk") {
        presence("not json");
    }

    // A loss is reported once, as false with the receiver id, and clears the input side's
    // connected receiver.
    if (ends) {
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QCOMPARE(changed.first(), (QVariantList{false, rx}));
        QCOMPARE(rig.input->connectedReceiver(), QString());
        // The client left the room and signed out.
        QTRY_VERIFY_WITH_TIMEOUT(!m_rx->server()->isSignedIn(rig.pcId()), 5000);
    } else {
        // A marker through the same queue proves the event was handled.
        QSignalSpy marker(m_rx, &QnSimControl::answerReceived);
        m_rx->sendRequest(rig.pcId(), 3, QJsonObject());
        QVERIFY(marker.wait(5000));
        // Any serverConnectChanged seen here must report true for the receiver. In the
        // reconnect-ok row exactly one such report was already awaited.
        for (const QList<QVariant> &c : changed)
            QCOMPARE(c, (QVariantList{true, rx}));
        QCOMPARE(rig.input->connectedReceiver(), rx);
        QVERIFY(m_rx->server()->isSignedIn(rig.pcId()));
    }
    // The expected count holds in both branches: 1 only for the presence row, 0 for every other
    // row, including the receiver leaving the room.
    QCOMPARE(left.count(), leaveSignal ? 1 : 0);
}

void TstQnLynClientObject::gatewayDropComesBack()
{
    // After a gateway drop, the client must come back on its own. It sends a reconnect (19) and
    // then a connect (1), joins once, and never reports the connection lost.
    ClientRig rig;
    rig.make(rig.config());
    QVERIFY(connectTo(rig, *m_rx));
    const QString rx = m_rx->identity().userId;
    QCOMPARE(m_rx->requestsOfType(1).size(), 1);
    // Records are cleared after the first connect was counted, so the request counts below cover
    // only what follows the drop.
    m_rx->clearRecords();
    QSignalSpy result(rig.client.get(), &QnLynClientObject::startConnectResult);
    QSignalSpy changed(rig.client.get(), &QnLynClientObject::serverConnectChanged);
    QSignalSpy joins(m_rx->server(), &QnGatewayServer::memberJoined);
    // The gateway server cuts the PC's socket. dropClient returns false if the PC was not
    // connected.
    QVERIFY(m_rx->server()->dropClient(rig.pcId()));
    // The gateway signs in again; the one re-join follows a drop, so the reconnect request (19)
    // goes out, and on its success the connect request (1) once.
    QTRY_VERIFY_WITH_TIMEOUT(!result.isEmpty(), 15000);
    QCOMPARE(result.first().at(0).toBool(), true);
    QTest::qWait(500); // nothing more may follow
    int pcJoins = 0;
    // memberJoined carries the joining member's id as its second argument. Only joins by the PC
    // are counted, and there must be exactly one.
    for (const QList<QVariant> &j : qAsConst(joins))
        pcJoins += j.at(1).toString() == rig.pcId() ? 1 : 0;
    QCOMPARE(pcJoins, 1);
    QCOMPARE(m_rx->requestsOfType(19).size(), 1);
    QCOMPARE(m_rx->requestsOfType(1).size(), 1);
    QList<int> order;
    // Collects the request types sent on channel 5 in arrival order. The reconnect must come
    // before the connect.
    for (const QnSimControl::Received &r : m_rx->received())
        if (r.channel == 5)
            order << r.type;
    QCOMPARE(order, (QList<int>{19, 1}));
    // Only one startConnectResult arrives for the whole recovery.
    QCOMPARE(result.count(), 1);
    // The connection came back without being reported lost.
    for (const QVariantList &c : qAsConst(changed))
        QCOMPARE(c.at(0).toBool(), true);
    QCOMPARE(rig.input->connectedReceiver(), rx);
}

void TstQnLynClientObject::gatewayDropReconnectRefused()
{
    // Same drop as above, but the receiver refuses the reconnect (type 19). The client must end
    // the connection without sending a connect request.
    ClientRig rig;
    rig.make(rig.config());
    QVERIFY(connectTo(rig, *m_rx));
    QnSimReply refuse;
    refuse.mode = QnSimReply::Mode::Error;
    m_rx->setReply(19, refuse);
    m_rx->clearRecords();
    QSignalSpy changed(rig.client.get(), &QnLynClientObject::serverConnectChanged);
    QVERIFY(m_rx->server()->dropClient(rig.pcId()));
    // The receiver refuses the reconnect: the connection ends, reported once, with no connect request.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 15000);
    QCOMPARE(changed.first(), (QVariantList{false, m_rx->identity().userId}));
    // A further 500 ms lets any second loss report arrive, so the count of one below proves there
    // is none.
    QTest::qWait(500);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_rx->requestsOfType(19).size(), 1);
    // With the reconnect refused, no connect request (type 1) follows.
    QCOMPARE(m_rx->requestsOfType(1).size(), 0);
    QCOMPARE(rig.input->connectedReceiver(), QString());
}

void TstQnLynClientObject::gatewayGivesUp()
{
    // Every re-login after the drop is refused, so the gateway's reconnect attempts run out. The
    // client must then report reconnectFailed once and the connection loss once.
    ClientRig rig;
    rig.make(rig.config());
    QVERIFY(connectTo(rig, *m_rx));
    QSignalSpy failed(rig.client.get(), &QnLynClientObject::reconnectFailed);
    QSignalSpy changed(rig.client.get(), &QnLynClientObject::serverConnectChanged);
    // 100 refusals are enough that the gateway's re-logins are all refused before reconnectFailed
    // is awaited.
    m_rx->server()->refuseNextLogins(100);
    QVERIFY(m_rx->server()->dropClient(rig.pcId()));
    QVERIFY(failed.wait(15000));
    QCOMPARE(failed.count(), 1);
    // One loss, reported once, however many re-logins were refused.
    QTest::qWait(500);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first(), (QVariantList{false, m_rx->identity().userId}));
    // After giving up, the PC is no longer listed as a member of the receiver's room.
    QVERIFY(!m_rx->server()->roomMembers(m_rx->identity().roomId).contains(rig.pcId()));
    QCOMPARE(rig.input->connectedReceiver(), QString());
}

void TstQnLynClientObject::newAttemptTakesOnlyItsOwnAnswers_data()
{
    // What of the gateway session before the new attempt is still unanswered when it starts.
    QTest::addColumn<QString>("earlier");
    QTest::newRow("the gateway's re-login after a drop") << "relogin";
    QTest::newRow("the sign-in of an abandoned attempt") << "login";
    QTest::newRow("the room join of the previous attempt") << "join";
}

void TstQnLynClientObject::newAttemptTakesOnlyItsOwnAnswers()
{
    // In each row, a request from an earlier gateway session is still waiting for its delayed
    // answer when a new startConnect begins. That late answer must not be taken as the new
    // attempt's.
    QFETCH(QString, earlier);
    ClientRig rig;
    rig.make(rig.config());
    QnGatewayServer *gateway = m_rx->server();
    const QString rx = m_rx->identity().userId;
    const QString room = m_rx->identity().roomId;
    auto start = [&] {
        rig.client->startConnect("http://127.0.0.1", rx, "127.0.0.1", gateway->port(), room);
    };
    // Only the relogin row needs an established connection first, since that row starts from a
    // gateway drop.
    if (earlier == "relogin")
        QVERIFY(connectTo(rig, *m_rx));
    // The gateway lives on this thread and holds every answer: once it has seen a request, the
    // answer cannot go out before this function returns to the event loop.
    gateway->setAnswerDelay(1500);
    QSignalSpy logins(gateway, &QnGatewayServer::loginSeen);
    QSignalSpy joins(gateway, &QnGatewayServer::memberJoined);
    if (earlier == "relogin") {
        QVERIFY(gateway->dropClient(rig.pcId()));
        QVERIFY(logins.wait(10000)); // the gateway signs in again by itself
    } else if (earlier == "login") {
        start();
        QVERIFY(logins.wait(10000));
        rig.client->cancelConnect(); // the user gives up, and picks the receiver again at once
    } else {
        start();
        // Scans the join spy for the PC's id. The loop waits for further joins until the PC's own
        // join has been seen, failing if none comes within 10 s.
        auto pcJoining = [&] {
            for (const QList<QVariant> &j : qAsConst(joins))
                if (j.at(1).toString() == rig.pcId())
                    return true;
            return false;
        };
        while (!pcJoining())
            QVERIFY(joins.wait(10000));
    }
    // Records are cleared just before the new attempt, so the single connect request counted below
    // belongs to it.
    m_rx->clearRecords();
    QSignalSpy changed(rig.client.get(), &QnLynClientObject::serverConnectChanged);
    QSignalSpy result(rig.client.get(), &QnLynClientObject::startConnectResult);
    start();
    // The earlier session's answers (a re-login superseded by the new sign-in, a sign-in cut off
    // by the sign-out, a join cut off by the new sign-in) are not the new attempt's: it signs in,
    // joins and connects.
    QTRY_VERIFY_WITH_TIMEOUT(!result.isEmpty(), 20000);
    // A successful connect reports true, the receiver id and the receiver's nickname.
    QCOMPARE(result.first(), (QVariantList{true, rx, m_rx->identity().nickName}));
    QTest::qWait(500); // nothing more may follow
    QCOMPARE(result.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first(), (QVariantList{true, rx}));
    // Exactly one connect request, so the late earlier answer did not trigger a second one.
    QCOMPARE(m_rx->requestsOfType(1).size(), 1);
    QVERIFY(gateway->roomMembers(room).contains(rig.pcId()));
    QCOMPARE(rig.input->connectedReceiver(), rx);
}

void TstQnLynClientObject::portSequenceIncludesFailedStarts()
{
    // Runs: mirroring refused, mirroring unanswered is not waited for; desktop refused, mirroring
    // accepted, desktop accepted then its start refused. Every run takes the next block of four.
    const int base = MediaTestUtil::freePortBlock(32);
    const int remote = MediaTestUtil::freePortBlock(4);
    QUdpSocket sink;
    // The sink listens where an accepted mirroring sends its media. The sender port of the first
    // datagram shows which local port block the run used.
    QVERIFY(sink.bind(QHostAddress::LocalHost, quint16(remote)));
    ClientRig rig;
    rig.make(rig.config(base));
    QVERIFY(connectTo(rig, *m_rx));
    QnLynClientObject *c = rig.client.get();
    QSignalSpy lynResult(c, &QnLynClientObject::startLynSenderResult);
    QSignalSpy deskResult(c, &QnLynClientObject::startDesktopRequestResult);
    QSignalSpy removed(c, &QnLynClientObject::removeDesktop);
    QSignalSpy added(c, &QnLynClientObject::addDesktop);
    const QString rx = m_rx->identity().userId;

    QnSimReply refuse;
    refuse.mode = QnSimReply::Mode::Error;
    // The mirroring request (type 4) is refused. The run still uses up the first block at base.
    m_rx->setReply(4, refuse);
    c->startLynSender(rx, "u", 0, false);
    QVERIFY(lynResult.wait(5000));
    QCOMPARE(lynResult.takeFirst(), (QVariantList{false, rx}));
    QVERIFY(!c->isLynSending());

    m_rx->setReply(15, refuse);
    c->startDesktop(rx, "u");
    QVERIFY(deskResult.wait(5000));
    // A refused desktop request reports false and the receiver id, with an empty string, two zeros
    // and two -1s.
    QCOMPARE(deskResult.takeFirst(), (QVariantList{false, rx, QString(), 0, 0, -1, -1}));
    QCOMPARE(added.count(), 0);

    QnSimReply accept;
    accept.port = remote;
    m_rx->setReply(4, accept);
    c->startLynSender(rx, "u", 0, false);
    QVERIFY(lynResult.wait(10000));
    QCOMPARE(lynResult.takeFirst(), (QVariantList{true, rx}));
    QVERIFY(c->isLynSending());
    QVERIFY(c->getLynManager()->isCapturing());
    QTRY_VERIFY_WITH_TIMEOUT(sink.hasPendingDatagrams(), 10000);
    // Two refused runs already took base and base + 4, so this accepted mirroring sends from base
    // + 8.
    QCOMPARE(int(sink.receiveDatagram().senderPort()), base + 8);
    c->stopLynSender(rx, "u");
    QVERIFY(!c->getLynManager()->isCapturing());
    QVERIFY(!c->isLynSending());

    QnSimReply deskAccept;
    deskAccept.port = MediaTestUtil::freePortBlock(4);
    m_rx->setReply(15, deskAccept);
    // The desktop request (15) is accepted, but its start request (type 6) is refused. The desktop
    // item is added and then removed again.
    m_rx->setReply(6, refuse);
    c->startDesktop(rx, "u");
    QVERIFY(added.wait(5000));
    QCOMPARE(added.first().at(0).toString(), rx);
    QCOMPARE(c->getVideoModel()->rowCount(), 1);
    QVERIFY(removed.wait(5000)); // the start (6) was refused: the run ends
    QVERIFY(!c->isDesktopSending());
    QCOMPARE(c->getVideoModel()->rowCount(), 0);
    QVERIFY(c->getLynManager()->serverIds().isEmpty());

    QList<int> asked;
    for (const auto &r : m_rx->received())
        if (r.channel == 5 && (r.type == 4 || r.type == 15))
            asked << r.data.value("lynPort").toInt();
    // Worked through, the runs ask for ports in order: refused mirroring base, refused desktop
    // base + 4, accepted mirroring base + 8, desktop base + 12.
    QCOMPARE(asked, (QList<int>{base, base + 4, base + 8, base + 12}));
    // The refused start request carries the same port block as the desktop request before it.
    QCOMPARE(m_rx->requestsOfType(6).first().data.value("lynPort").toInt(), base + 12);
    // After four runs, the next free block is base + 16.
    QCOMPARE(c->nextMediaPort(), base + 16);
}

void TstQnLynClientObject::overlappingStartsStartOnce()
{
    const int base = MediaTestUtil::freePortBlock(8);
    const int remote = MediaTestUtil::freePortBlock(4);
    QUdpSocket sink;
    QVERIFY(sink.bind(QHostAddress::LocalHost, quint16(remote)));
    ClientRig rig;
    rig.make(rig.config(base));
    QVERIFY(connectTo(rig, *m_rx));
    QnLynClientObject *c = rig.client.get();
    const QString rx = m_rx->identity().userId;
    // Each mirroring answer is delayed by 300 ms, so both starts below are in flight before either
    // answer arrives.
    QnSimReply slow;
    slow.port = remote;
    slow.delayMs = 300;
    m_rx->setReply(4, slow);
    QSignalSpy lynResult(c, &QnLynClientObject::startLynSenderResult);
    c->startLynSender(rx, "u", 0, true);  // superseded by the next
    c->startLynSender(rx, "u", 0, false); // this one starts, at 1280x720, from base + 4
    QVERIFY(lynResult.wait(5000));
    // Both mirroring requests reach the receiver. Only the later one may produce a result.
    QTRY_COMPARE_WITH_TIMEOUT(m_rx->requestsOfType(4).size(), 2, 5000);
    QTest::qWait(800); // both answers are in: the first one must not have started anything
    QCOMPARE(lynResult.count(), 1);
    QCOMPARE(lynResult.first(), (QVariantList{true, rx}));
    QTRY_VERIFY_WITH_TIMEOUT(sink.hasPendingDatagrams(), 10000);
    // The first start took base and the second took base + 4. Media coming from base + 4 shows the
    // second start is the one that ran.
    QCOMPARE(int(sink.receiveDatagram().senderPort()), base + 4);
    c->stopLynSender(rx, "u");

    // A stop while a start is on its way: the late answer starts nothing.
    QSignalSpy lynResult2(c, &QnLynClientObject::startLynSenderResult);
    // The stop is issued before the delayed answer can arrive.
    c->startLynSender(rx, "u", 0, false);
    c->stopLynSender(rx, "u");
    QTRY_COMPARE_WITH_TIMEOUT(m_rx->requestsOfType(4).size(), 3, 5000);
    QTest::qWait(800);
    // After the 800 ms wait, no startLynSenderResult has come for the stopped start, and no
    // capture runs.
    QCOMPARE(lynResult2.count(), 0);
    QVERIFY(!c->getLynManager()->isCapturing());
}

// Installed as the H.264 encoder's open function. Returning null makes every encoder open fail
// while it is installed.
static x264_t *refuseEncoderOpen(x264_param_t *)
{
    return nullptr;
}

void TstQnLynClientObject::encoderOpenFailureIsAFailedStart()
{
    const int remote = MediaTestUtil::freePortBlock(4);
    QUdpSocket sink;
    QVERIFY(sink.bind(QHostAddress::LocalHost, quint16(remote)));
    ClientRig rig;
    rig.make(rig.config(MediaTestUtil::freePortBlock(8)));
    QVERIFY(connectTo(rig, *m_rx));
    QnLynClientObject *c = rig.client.get();
    const QString rx = m_rx->identity().userId;
    QnSimReply accept;
    accept.port = remote;
    m_rx->setReply(4, accept);
    QSignalSpy lynResult(c, &QnLynClientObject::startLynSenderResult);
    H264Encoder::instance().setOpenFunction(refuseEncoderOpen);
    c->startLynSender(rx, "u", 0, false);
    const bool answered = lynResult.wait(10000);
    // The open function is set back to null right after the wait and before any check. A failing
    // QVERIFY returns early, and this order keeps the refusing function from staying in place for
    // later tests.
    H264Encoder::instance().setOpenFunction(nullptr);
    QVERIFY(answered);
    QCOMPARE(lynResult.first(), (QVariantList{false, rx}));
    QVERIFY(!c->isLynSending());
    QVERIFY(!c->getLynManager()->isCapturing());
    // The receiver, which had accepted, is told to stop; no media reaches it.
    QTRY_COMPARE_WITH_TIMEOUT(m_rx->requestsOfType(5).size(), 1, 5000);
    QTest::qWait(300);
    // 300 ms with nothing on the sink shows that no media went out after the failed open.
    QVERIFY(!sink.hasPendingDatagrams());
}

void TstQnLynClientObject::screenOutsideListSendsZeroSize()
{
    ClientRig rig;
    QnLynClientConfig cfg = rig.config();
    // Two screens are listed, so only indexes 0 and 1 name a screen.
    cfg.screenSizes = [] { return QList<QSize>{QSize(1920, 1080), QSize(2560, 1440)}; };
    rig.make(cfg);
    QVERIFY(connectTo(rig, *m_rx));
    QnSimReply refuse;
    refuse.mode = QnSimReply::Mode::Error;
    // The mirroring request is refused, so no media starts. Only the request fields are checked.
    m_rx->setReply(4, refuse);
    QSignalSpy lynResult(rig.client.get(), &QnLynClientObject::startLynSenderResult);
    rig.client->startLynSender(m_rx->identity().userId, "u", 3, true);
    QVERIFY(lynResult.wait(5000));
    rig.client->startLynSender(m_rx->identity().userId, "u", 1, true);
    QVERIFY(lynResult.wait(5000));
    const auto requests = m_rx->requestsOfType(4);
    QCOMPARE(requests.size(), 2);
    // Screen index 3 is outside the two-entry list, so width and height are sent as 0.
    QCOMPARE(requests.at(0).data.value("width").toInt(), 0);
    QCOMPARE(requests.at(0).data.value("height").toInt(), 0);
    // Index 1 is the second listed screen, 2560x1440.
    QCOMPARE(requests.at(1).data.value("width").toInt(), 2560);
    QCOMPARE(requests.at(1).data.value("height").toInt(), 1440);
}

void TstQnLynClientObject::desktopFailures()
{
    ClientRig rig;
    rig.make(rig.config(MediaTestUtil::freePortBlock(8)));
    QVERIFY(connectTo(rig, *m_rx));
    QnLynClientObject *c = rig.client.get();
    const QString rx = m_rx->identity().userId;
    QSignalSpy removed(c, &QnLynClientObject::removeDesktop);
    QSignalSpy added(c, &QnLynClientObject::addDesktop);
    QnSimReply accept;
    accept.port = MediaTestUtil::freePortBlock(4);
    m_rx->setReply(15, accept);
    c->startDesktop(rx, "u");
    QVERIFY(added.wait(5000));
    QVERIFY(c->isDesktopSending());
    // closeItem with an id other than the receiver's leaves the desktop run going.
    c->closeItem("someone else"); // not the receiver: nothing changes
    QVERIFY(c->isDesktopSending());
    c->closeItem(rx);
    // The removal is checked without waiting, so closeItem reports it to the spy before it
    // returns.
    QCOMPARE(removed.count(), 1);
    QVERIFY(!c->isDesktopSending());
    // Closing the receiver's item sends a type 7 request to the receiver, and no media server id
    // is left in the manager.
    QTRY_COMPARE_WITH_TIMEOUT(m_rx->requestsOfType(7).size(), 1, 5000);
    QVERIFY(c->getLynManager()->serverIds().isEmpty());
}

void TstQnLynClientObject::stopChannel()
{
    // A running mirroring is stopped only by a channel 4 message from the connected receiver. A
    // channel 4 message from another member is ignored.
    const int remote = MediaTestUtil::freePortBlock(4);
    ClientRig rig;
    rig.make(rig.config(MediaTestUtil::freePortBlock(8)));
    QVERIFY(connectTo(rig, *m_rx));
    QnLynClientObject *c = rig.client.get();
    const QString rx = m_rx->identity().userId;
    QnSimReply accept;
    accept.port = remote;
    m_rx->setReply(4, accept);
    QSignalSpy lynResult(c, &QnLynClientObject::startLynSenderResult);
    c->startLynSender(rx, "u", 0, false);
    QVERIFY(lynResult.wait(10000));
    QVERIFY(c->isLynSending());

    QnSimGatewayMember other;
    QSignalSpy joined(&other, &QnSimGatewayMember::joined);
    QVERIFY(other.start("127.0.0.1", m_rx->server()->port(), "intruder", "x", m_rx->identity().roomId));
    QVERIFY(joined.wait(5000));
    // The intruder's empty stop on channel 4 must be handed to the gateway without error, which
    // send reports as 0.
    QCOMPARE(other.send(rig.pcId(), 4, "{}"), 0);
    QSignalSpy marker(m_rx, &QnSimControl::answerReceived);
    // The answered type 3 marker, sent after the intruder's stop, shows that stop has been handled
    // before isLynSending is checked.
    m_rx->sendRequest(rig.pcId(), 3, QJsonObject());
    QVERIFY(marker.wait(5000));
    QVERIFY(c->isLynSending()); // a stop from another member changes nothing

    // The same empty stop from the receiver ends sending and capture. The client then tells the
    // receiver with a type 5 request.
    m_rx->sendRaw(rig.pcId(), 4, "{}");
    QTRY_VERIFY_WITH_TIMEOUT(!c->isLynSending(), 5000);
    QVERIFY(!c->getLynManager()->isCapturing());
    QTRY_COMPARE_WITH_TIMEOUT(m_rx->requestsOfType(5).size(), 1, 5000);
}

void TstQnLynClientObject::reverseInputOnlyFromConnectedReceiver()
{
    ClientRig rig;
    rig.make(rig.config());
    // The input's screen is set to 1000x500. The moves below carry that same size, and the
    // receiver's move comes out as "move 10,20" with its coordinates unchanged.
    rig.input->setScreenWidth(1000);
    rig.input->setScreenHeight(500);
    QnSimGatewayMember other;
    QSignalSpy joined(&other, &QnSimGatewayMember::joined);
    QVERIFY(connectTo(rig, *m_rx));
    QVERIFY(other.start("127.0.0.1", m_rx->server()->port(), "intruder", "x", m_rx->identity().roomId));
    QVERIFY(joined.wait(5000));
    auto move = [](int x, int y) {
        return QJsonDocument(
                   QJsonObject{{"type", 2},
                               {"data", QJsonObject{{"x", x}, {"y", y}, {"width", 1000}, {"height", 500}}},
                               {"id", "pc"}})
            .toJson(QJsonDocument::Compact);
    };
    // The intruder's move at 7,7 arrives on channel 1 first. It must never reach the injector.
    QCOMPARE(other.send(rig.pcId(), 1, move(7, 7)), 0);
    m_rx->sendRaw(rig.pcId(), 1, move(10, 20));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.injector->log().isEmpty(), 5000);
    // A further 200 ms catches any late injection from the intruder before the log is compared.
    QTest::qWait(200);
    QCOMPARE(rig.injector->log(), QStringList{"move 10,20"});

    // After the connection ends the receiver drives nothing either.
    QSignalSpy changed(rig.client.get(), &QnLynClientObject::serverConnectChanged);
    QnSimReply refused;
    refused.mode = QnSimReply::Mode::Error;
    // As in lossTable, a refused reconnect ends the connection.
    m_rx->setReply(QnLynControl::RequestReconnect, refused);
    rig.client->getLynHttp()->sendReconnect(m_rx->identity().userId);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 5000);
    // Clears the injector's earlier entries, so that any move after the connection ended would
    // show up alone.
    rig.injector->takeLog();
    m_rx->sendRaw(rig.pcId(), 1, move(30, 30));
    QTest::qWait(300);
    QCOMPARE(rig.injector->log(), QStringList());
}

void TstQnLynClientObject::codeHost_data()
{
    // Each row gives a code, the PC's own address, and the expected host. Valid rows keep the
    // first three parts of the own address and change only the last. An own address that is empty,
    // too short or not IPv4 gives an empty host, as does a negative code.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("ownIp");
    QTest::addColumn<QString>("host");
    QTest::newRow("300450") << "300450"
                            << "192.168.1.23"
                            << "192.168.1.105";
    QTest::newRow("padded 123000") << "123000"
                                   << "192.168.1.23"
                                   << "192.168.1.10";
    QTest::newRow("999999 out of range, unchanged") << "999999"
                                                    << "10.0.0.5"
                                                    << "10.0.0.333";
    QTest::newRow("000002") << "000002"
                            << "10.0.0.5"
                            << "10.0.0.0";
    QTest::newRow("not a number") << "abcdef"
                                  << "10.0.0.5"
                                  << "10.0.0.0";
    QTest::newRow("negative") << "-300450"
                              << "10.0.0.5"
                              << "";
    QTest::newRow("no own address") << "300450"
                                    << ""
                                    << "";
    QTest::newRow("own address too short") << "300450"
                                           << "10.0.5"
                                           << "";
    QTest::newRow("own address not IPv4") << "300450"
                                          << "fe80::1"
                                          << "";
}

// codeHost is a static function of the client object and is tested without building a client.
void TstQnLynClientObject::codeHost()
{
    QFETCH(QString, code);
    QFETCH(QString, ownIp);
    QFETCH(QString, host);
    QCOMPARE(QnLynClientObject::codeHost(code, ownIp), host);
}

void TstQnLynClientObject::codeLookup_data()
{
    // "sent" tells whether the lookup reaches the HTTP server. "found" tells whether the answer
    // comes back as connect info and becomes a socket item.
    QTest::addColumn<QString>("ownIp");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("found");
    // "000030" / 3 = 10 -> "000010" -> "001": host .1 of the own /24.
    QTest::newRow("answer becomes a receiver") << "127.0.0.23"
                                               << "ok" << true << true;
    QTest::newRow("no own address: nothing sent") << ""
                                                  << "ok" << false << false;
    QTest::newRow("answer not JSON") << "127.0.0.23"
                                     << "junk" << true << false;
    QTest::newRow("wrong connect value: empty answer") << "127.0.0.23"
                                                       << "value" << true << false;
    // The closed row sends nothing because nothing listens on the port, even though the own
    // address is present.
    QTest::newRow("nobody at that address") << "127.0.0.23"
                                            << "closed" << false << false;
}

void TstQnLynClientObject::codeLookup()
{
    QFETCH(QString, ownIp);
    QFETCH(QString, mode);
    QFETCH(bool, sent);
    QFETCH(bool, found);
    // A local HTTP server answers the code lookup. It is opened with port 0, and its actual port
    // is read back with port().
    QnSimHttp http;
    QVERIFY(http.listen(0));
    // In the found row this record must come back unchanged as the connect info, and it must be
    // added to the socket items under its id "rx-code".
    QJsonObject record{{"ip", "127.0.0.1"}, {"url", ":1989/file"}, {"id", "rx-code"},   {"name", "Room 9"},
                       {"code", "000030"},  {"port", 8848},        {"roomId", "room-9"}};
    http.setReceiverRecord(record);
    // With this connect value the server gives an empty answer, so nothing is found.
    if (mode == "value")
        http.setConnectValue("0000");
    if (mode == "junk")
        http.server()->setRoute("POST", "/codeinfo", QnHttpResponse::raw(200, "<html>"));
    ClientRig rig;
    rig.ownIp = ownIp.toStdString();
    QnLynClientConfig cfg = rig.config();
    cfg.codePort = http.port();
    if (mode == "closed")
        cfg.codePort = quint16(MediaTestUtil::freePortBlock(1)); // no TCP listener there either
    rig.make(cfg);
    QSignalSpy info(rig.client.get(), &QnLynClientObject::getConnectInfo);
    rig.client->connectServer("000030");
    // The spy is also accepted when it already holds one emission. That covers a client that emits
    // inside connectServer, before wait() begins.
    QVERIFY(info.wait(10000) || info.count() == 1);
    QCOMPARE(info.count(), 1);
    const QJsonObject got = info.first().at(0).toJsonObject();
    QCOMPARE(http.server()->requests().size(), sent ? 1 : 0);
    if (sent) {
        const QnHttpRecordedRequest r = http.server()->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/codeinfo"));
        // The content type and body of the lookup are compared byte for byte.
        QCOMPARE(r.header("content-type"),
                 QByteArray("multipart/form-data; boundary=--------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0"));
        QCOMPARE(r.body, QByteArray(R"({"connect":"7430"})"));
    }
    // The socket's items show whether the lookup registered a receiver.
    const auto items = rig.client->getLynSocket()->getItems();
    if (found) {
        QCOMPARE(got, record);
        QVERIFY(items.contains("rx-code"));
        QCOMPARE(items.value("rx-code").roomId, QStringLiteral("room-9"));
    } else {
        QCOMPARE(got, QJsonObject());
        QVERIFY(items.isEmpty());
    }
}

void TstQnLynClientObject::ipv4Text_data()
{
    // Accepted: exactly four decimal parts from 0 to 255. Rejected: a part over 255, three or five
    // parts, an empty part, hex, a leading space, IPv6, a host name, a four-digit part, the empty
    // string, and a 100000-character string.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ipv4");
    QTest::newRow("address") << "10.0.0.5" << true;
    QTest::newRow("limits") << "0.0.0.0" << true;
    QTest::newRow("255") << "255.255.255.255" << true;
    QTest::newRow("octet 256") << "10.0.0.256" << false;
    QTest::newRow("three parts") << "10.0.5" << false;
    QTest::newRow("five parts") << "10.0.0.5.1" << false;
    QTest::newRow("empty part") << "10..0.5" << false;
    QTest::newRow("hex") << "0x7f.0.0.1" << false;
    QTest::newRow("space") << " 10.0.0.5" << false;
    QTest::newRow("IPv6") << "::1" << false;
    QTest::newRow("host name") << "receiver.local" << false;
    QTest::newRow("four digits") << "0010.0.0.5" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("huge") << QString(100000, '1') << false;
}

void TstQnLynClientObject::ipv4Text()
{
    QFETCH(QString, text);
    QFETCH(bool, ipv4);
    // isIpv4Text is a static function and needs no client instance.
    QCOMPARE(QnLynClientObject::isIpv4Text(text), ipv4);
}

// QTEST_MAIN builds the test program's main for this class. The .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstQnLynClientObject)
#include "tst_qnlynclientobject.moc"
