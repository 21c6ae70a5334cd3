/*
 * QnGatewayClient drives a WebSocket session with the gateway on its own thread. Each public call
 * checks its arguments, takes the mutex, checks that the client is Running, draws a request index
 * from the worker's atomic counter and queues the real work to the GatewayWorker; the index goes
 * back to the caller so that it can match later answers. The worker owns the socket and a phase
 * machine: Idle, then Connecting, then SignedIn. After a drop it moves to WaitRelogin when
 * automatic re-login is configured, and it re-joins the rooms it holds after a successful
 * re-login. Join and leave requests wait in m_pending under their index until an answer, a
 * time-out or a session change answers them, and a silence check built on pings declares the
 * session lost. Listener callbacks run on the gateway thread, and none starts once stop() has set
 * callbacksOff. The required order is init, then start, then requests, then stop; the destructor
 * calls stop.
 */
#include "platform/gateway/QnGatewayClient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <atomic>

Q_LOGGING_CATEGORY(lcGatewayClient, "qn.gateway.client")

namespace {

// Created, then Initialised (init may repeat), then Running (start), then Stopped (stop). Nothing
// leads back, so a stopped client refuses init, start and every request.
enum class State { Created, Initialised, Running, Stopped };

// Session phases; gateway thread only.
enum class Phase {
    Idle,        ///< no session
    Connecting,  ///< socket opening or login sent, answer pending
    SignedIn,    ///< session up
    // Entered after a lost session, or after a failed automatic login, only when autoRelogin is
    // configured; m_reloginTimer then fires reloginAttempt.
    WaitRelogin, ///< dropped; the next automatic attempt is scheduled
};

// One join or leave sent and awaiting its answer, filed in m_pending under its request index.
// session is the m_session of the moment it was sent, so an answer forced by a later login still
// reports the session the request belonged to.
struct Pending
{
    QnGatewayOp op;
    QString room;
    bool rejoin = false;
    quint32 session = 0;
};

// After a logout: how long the gateway's answer is waited for before the connection is closed
// anyway, and how long the close handshake may take after that.
constexpr int kLogoutAnswerWaitMs = 1000;
// Together the two waits mean a logged-out socket is closed after 1000 ms at the latest and
// aborted 3000 ms after the logout.
constexpr int kCloseHandshakeMs = 2000;

// Applied to user, room and recipient ids: they must not be empty and may hold at most kMaxIdChars
// characters.
bool validId(const QString &id)
{
    return !id.isEmpty() && id.size() <= QnGatewayWire::kMaxIdChars;
}

} // namespace

/// Lives on the gateway thread; every member is touched there only.
class GatewayWorker : public QObject
{
public:
    // The timers are members and also parented to the worker, so moveToThread carries them to the
    // gateway thread with it. A login time-out goes through answerLogin, which ignores it unless a
    // login is still Connecting.
    GatewayWorker(QnGatewayListener *listener, const QnGatewayConfig &config, std::atomic<bool> *callbacksOff,
                  std::atomic<bool> *signedIn)
        : m_listener(listener), m_config(config), m_callbacksOff(callbacksOff), m_signedIn(signedIn)
    {
        m_loginTimer.setSingleShot(true);
        m_reloginTimer.setSingleShot(true);
        m_loginTimer.setParent(this);
        m_reloginTimer.setParent(this);
        m_pingTimer.setParent(this);
        QObject::connect(&m_loginTimer, &QTimer::timeout, this,
                         [this] { answerLogin(QnGatewayTimeout, QStringLiteral("login timed out")); });
        QObject::connect(&m_reloginTimer, &QTimer::timeout, this, [this] { reloginAttempt(); });
        QObject::connect(&m_pingTimer, &QTimer::timeout, this, [this] { pingTick(); });
    }

    // Tears down the old session before starting the new one. The old socket is dropped without
    // notice, its pending requests fail, and a login still Connecting is answered as failed. Only
    // then do the index, credentials and re-login state change.
    void login(const QString &user, const QString &name, const QString &host, quint16 port, quint32 index)
    {
        dropSocket();
        failPending(QnGatewayConnectFailed, QStringLiteral("session replaced by a new login"));
        if (m_phase == Phase::Connecting)
            answerLogin(QnGatewayConnectFailed, QStringLiteral("superseded by a new login"));
        m_reloginTimer.stop();
        m_rooms.clear();
        m_session = index; // what the earlier session answered above keeps its own
        m_user = user;
        m_name = name;
        m_host = host;
        m_port = port;
        // A login made by the caller: its answer reports relogin false and re-joins no rooms, and
        // m_rooms was emptied above anyway.
        m_relogin = false;
        m_attempt = 0;
        connectAndLogin(index);
    }

    // Pending joins fail with NotSignedIn and the remembered rooms are forgotten, so nothing is
    // re-joined later. A Logout frame carrying index as its seq goes out only while SignedIn.
    void logout(quint32 index)
    {
        m_reloginTimer.stop();
        if (m_phase == Phase::Connecting)
            answerLogin(QnGatewayConnectFailed, QStringLiteral("logged out"));
        failPending(QnGatewayNotSignedIn, QStringLiteral("logged out"));
        m_rooms.clear();
        if (m_socket && m_phase == Phase::SignedIn) {
            QnGatewayFrame f;
            f.op = QnGatewayOp::Logout;
            f.seq = index;
            m_socket->sendTextMessage(QString::fromUtf8(QnGatewayWire::serializeFrame(f)));
            // The connection is closed once the gateway has answered the logout: a close right
            // behind the logout frame can end the connection on the gateway's side before the
            // frame is handled there, and the rooms would hear of a drop instead of a leave.
            // The socket deletes itself.
            QWebSocket *socket = m_socket.data();
            // Cuts the worker's handlers, so the dying socket's frames, errors and disconnect no
            // longer reach onFrame or lost. From here on the socket runs only its own logout
            // handlers below.
            socket->disconnect(this);
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [socket, index](const QString &text) {
                                 QnGatewayFrame answer;
                                 if (QnGatewayWire::parseFrame(text.toUtf8(), &answer, nullptr) ==
                                         QnGatewayWire::ParseResult::Used &&
                                     answer.op == QnGatewayOp::Answer && answer.seq == qint64(index))
                                     socket->close();
                             });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            // These timers use the socket as their context, so they are dropped if the socket has
            // already been deleted after an earlier disconnect.
            QTimer::singleShot(kLogoutAnswerWaitMs, socket, [socket] { socket->close(); });
            QTimer::singleShot(kLogoutAnswerWaitMs + kCloseHandshakeMs, socket,
                               [socket] { socket->abort(); });
            m_socket.clear();
        } else {
            dropSocket();
        }
        setPhase(Phase::Idle);
    }

    // When no session is up, the listener hears NotSignedIn at once and nothing is filed.
    // Otherwise the join is filed with the current session and answered by the gateway, by the
    // answer time-out or by failPending.
    void join(const QString &room, quint32 index, bool rejoin = false)
    {
        if (m_phase != Phase::SignedIn || !m_socket) {
            QnGatewayAnswer a;
            a.code = QnGatewayNotSignedIn;
            a.text = QStringLiteral("not signed in");
            a.roomId = room;
            a.requestIndex = index;
            a.session = m_session;
            call([&](QnGatewayListener *l) { l->onJoin(a); });
            return;
        }
        QnGatewayFrame f;
        f.op = QnGatewayOp::Join;
        f.seq = index;
        f.room = room;
        send(f);
        m_pending.insert(index, Pending{QnGatewayOp::Join, room, rejoin, m_session});
        armTimeout(index);
    }

    // The room leaves m_rooms before anything is sent, so it is not re-joined after a re-login
    // even when the leave could not go out. Leave answers never reach the listener.
    void leave(const QString &room, quint32 index)
    {
        m_rooms.removeAll(room);
        if (m_phase != Phase::SignedIn || !m_socket)
            return;
        QnGatewayFrame f;
        f.op = QnGatewayOp::Leave;
        f.seq = index;
        f.room = room;
        send(f);
        m_pending.insert(index, Pending{QnGatewayOp::Leave, room, false, m_session});
        armTimeout(index);
    }

    // Messages are not tracked. The session can drop between the caller's signedIn check and this
    // queued call, so the message is dropped here with a warning while the caller has already been
    // told Ok.
    void message(const QString &to, const QString &msgId, int type, const QByteArray &payload)
    {
        if (m_phase != Phase::SignedIn || !m_socket) {
            qCWarning(lcGatewayClient) << "message of type" << type << "to" << to << "dropped: not signed in";
            return;
        }
        QnGatewayFrame f;
        f.op = QnGatewayOp::Message;
        f.to = to;
        f.msgId = msgId;
        f.type = type;
        f.payload = payload;
        send(f);
    }

    /// Last call on the gateway thread: closes everything without callbacks.
    void shutdown()
    {
        m_loginTimer.stop();
        m_reloginTimer.stop();
        m_pingTimer.stop();
        m_pending.clear();
        dropSocket();
        m_signedIn->store(false);
    }

    // The first index is 1, because fetch_add returns the old value 0. It is called under the
    // client mutex from caller threads and also from the gateway thread (re-login, re-joins),
    // hence the atomic.
    quint32 nextIndex() { return m_index.fetch_add(1) + 1; }
    std::atomic<quint32> m_index{0};

private:
    // callbacksOff is read at each call, so once stop() has set it no listener call starts, even
    // for work that was already queued.
    template<typename F> void call(F &&f)
    {
        if (!m_callbacksOff->load())
            f(m_listener);
    }

    // signedIn mirrors the phase for other threads, which read it without the mutex. Entering
    // SignedIn restarts the silence clock and the ping timer; any other phase stops the pings.
    void setPhase(Phase p)
    {
        m_phase = p;
        m_signedIn->store(p == Phase::SignedIn);
        if (p == Phase::SignedIn) {
            m_heard.restart();
            m_pingTimer.start(m_config.pingIntervalMs);
        } else {
            m_pingTimer.stop();
        }
    }

    void send(const QnGatewayFrame &f)
    {
        m_socket->sendTextMessage(QString::fromUtf8(QnGatewayWire::serializeFrame(f)));
    }

    // Every handler compares its socket with m_socket, so late signals from a socket that has
    // since been replaced are ignored. m_loginTimer covers both the socket opening and the login
    // answer, with connectTimeoutMs for the two together.
    void connectAndLogin(quint32 index)
    {
        dropSocket();
        setPhase(Phase::Connecting);
        m_loginIndex = index;
        auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket = socket;
        QObject::connect(socket, &QWebSocket::connected, this, [this, socket] {
            if (socket != m_socket)
                return;
            m_heard.restart();
            QnGatewayFrame f;
            f.op = QnGatewayOp::Login;
            f.seq = m_loginIndex;
            f.user = m_user;
            f.name = m_name;
            send(f);
        });
        // The close reason given by the peer is preferred, and the socket's error text is used
        // when there is none.
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (socket == m_socket)
                lost(socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason());
        });
        // Only the first of error and disconnected takes effect, because lost or answerLogin drops
        // the socket and disconnects these handlers.
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                         [this, socket](QAbstractSocket::SocketError) {
                             if (socket == m_socket)
                                 lost(socket->errorString());
                         });
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
            if (socket == m_socket)
                onFrame(text.toUtf8());
        });
        QObject::connect(socket, &QWebSocket::pong, this, [this, socket](quint64, const QByteArray &) {
            if (socket == m_socket)
                m_heard.restart();
        });
        m_loginTimer.start(m_config.connectTimeoutMs);
        QUrl url;
        url.setScheme(QStringLiteral("ws"));
        url.setHost(m_host);
        url.setPort(m_port);
        url.setPath(QStringLiteral("/"));
        socket->open(url);
    }

    /// Closes the current socket without any notice to the listener.
    void dropSocket()
    {
        if (!m_socket)
            return;
        QWebSocket *socket = m_socket.data();
        m_socket.clear();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    // Does nothing unless a login is Connecting, so a late time-out or a second answer is ignored.
    // A failed automatic re-login waits for the next attempt, while a failed login made by the
    // caller ends in Idle. The listener hears the answer before the re-joins start.
    void answerLogin(int code, const QString &text)
    {
        if (m_phase != Phase::Connecting)
            return;
        m_loginTimer.stop();
        QnGatewayAnswer a;
        a.code = code;
        a.text = text;
        a.requestIndex = m_loginIndex;
        a.relogin = m_relogin;
        a.session = m_session;
        if (code == QnGatewayOk) {
            setPhase(Phase::SignedIn);
            m_attempt = 0;
        } else {
            dropSocket();
            setPhase(m_relogin && m_config.autoRelogin ? Phase::WaitRelogin : Phase::Idle);
        }
        call([&](QnGatewayListener *l) { l->onLogin(a); });
        if (code == QnGatewayOk) {
            if (m_relogin && m_config.rejoinRooms) {
                const QStringList rooms = m_rooms;
                for (const QString &room : rooms)
                    join(room, nextIndex(), true);
            }
        } else if (m_phase == Phase::WaitRelogin) {
            m_reloginTimer.start(m_config.reloginDelayMs);
        }
    }

    // While Connecting, a loss is a failed login. In Idle or WaitRelogin it is ignored, so a
    // second loss notice does nothing.
    void lost(const QString &text)
    {
        if (m_phase == Phase::Connecting) {
            answerLogin(QnGatewayConnectFailed, text);
            return;
        }
        if (m_phase != Phase::SignedIn)
            return;
        dropSocket();
        setPhase(m_config.autoRelogin ? Phase::WaitRelogin : Phase::Idle);
        qCInfo(lcGatewayClient) << "session lost:" << text;
        // The drop is told first; the requests it cut off answer after it.
        call([&](QnGatewayListener *l) { l->onDisconnect(QnGatewayConnectFailed, text); });
        failPending(QnGatewayConnectFailed, text);
        if (m_phase == Phase::WaitRelogin)
            m_reloginTimer.start(m_config.reloginDelayMs);
    }

    // Each attempt is counted within one outage and the count returns to 0 on success or on a new
    // login: the first retry reports 1, the second 2. Each attempt takes a fresh index, so a late
    // answer to an earlier attempt cannot match m_loginIndex.
    void reloginAttempt()
    {
        if (m_phase != Phase::WaitRelogin)
            return;
        ++m_attempt;
        m_relogin = true;
        const quint32 attempt = m_attempt;
        call([&](QnGatewayListener *l) { l->onStartRelogin(attempt); });
        if (m_phase == Phase::WaitRelogin) // the callback may have logged out or in
            connectAndLogin(nextIndex());
    }

    // Runs every pingIntervalMs while signed in. For example, with a 12000 ms silence limit the
    // session is lost at the first tick after 12000 ms with no frame, pong or connection event.
    void pingTick()
    {
        if (!m_socket || m_phase != Phase::SignedIn)
            return;
        if (m_heard.elapsed() > m_config.silenceTimeoutMs) {
            qCWarning(lcGatewayClient) << "gateway silent for" << m_heard.elapsed() << "ms";
            lost(QStringLiteral("gateway silent"));
            return;
        }
        m_socket->ping();
    }

    // The check on m_pending skips requests already answered. The timer's context is the worker,
    // so no time-out runs after the worker is deleted.
    void armTimeout(quint32 index)
    {
        QTimer::singleShot(m_config.answerTimeoutMs, this, [this, index] {
            if (m_pending.contains(index))
                answerPending(index, QnGatewayTimeout, QStringLiteral("no answer"), QString());
        });
    }

    // Iterates a copy of the keys because answerPending erases each entry.
    void failPending(int code, const QString &text)
    {
        const auto keys = m_pending.keys();
        for (quint32 index : keys)
            answerPending(index, code, text, QString());
    }

    // The entry is removed first, so an index is answered only once. Leave answers end here
    // without a callback. A successful join adds its room to m_rooms once, and the listener gets
    // the room named in the frame or else the requested one.
    void answerPending(quint32 index, int code, const QString &text, const QString &room)
    {
        const auto it = m_pending.find(index);
        if (it == m_pending.end())
            return;
        const Pending p = it.value();
        m_pending.erase(it);
        if (p.op != QnGatewayOp::Join)
            return;
        if (code == QnGatewayOk && !m_rooms.contains(p.room))
            m_rooms.append(p.room);
        QnGatewayAnswer a;
        a.code = code;
        a.text = text;
        a.roomId = room.isEmpty() ? p.room : room;
        a.requestIndex = index;
        a.session = p.session;
        call([&](QnGatewayListener *l) { l->onJoin(a); });
    }

    // Any frame, even one that cannot be parsed, resets the silence clock.
    void onFrame(const QByteArray &bytes)
    {
        m_heard.restart();
        QnGatewayFrame f;
        QString error;
        if (QnGatewayWire::parseFrame(bytes, &f, &error) != QnGatewayWire::ParseResult::Used) {
            qCWarning(lcGatewayClient) << "bad frame dropped:" << error;
            return;
        }
        switch (f.op) {
        case QnGatewayOp::Answer:
            // Only the answer to the current login completes the login. Any other answer is looked
            // up in m_pending and ignored when its index is not there.
            if (m_phase == Phase::Connecting && f.seq == qint64(m_loginIndex))
                answerLogin(f.code, f.text);
            else
                answerPending(quint32(f.seq), f.code, f.text, f.room);
            break;
        case QnGatewayOp::Deliver: {
            QnGatewayMessage m;
            m.fromUserId = f.from;
            m.fromName = f.name;
            m.toUserId = f.to;
            m.msgId = f.msgId;
            m.type = f.type;
            m.payload = f.payload;
            call([&](QnGatewayListener *l) { l->onRoomMessage(m); });
            break;
        }
        case QnGatewayOp::MemberJoin:
            call([&](QnGatewayListener *l) { l->onMemberJoin(f.room, f.user); });
            break;
        case QnGatewayOp::MemberLeave:
            call([&](QnGatewayListener *l) {
                l->onMemberLeave(f.room, f.user, QnGatewayLeaveReason(f.reason));
            });
            break;
        // Being replaced ends the session without re-login and forgets the rooms. The listener
        // hears the disconnect before the cut-off requests fail with Replaced.
        case QnGatewayOp::Kicked: {
            dropSocket();
            m_rooms.clear();
            setPhase(Phase::Idle);
            call([&](QnGatewayListener *l) { l->onDisconnect(QnGatewayReplaced, f.text); });
            failPending(QnGatewayReplaced, f.text);
            break;
        }
        default:
            qCWarning(lcGatewayClient) << "unexpected frame" << QnGatewayWire::opName(f.op);
            break;
        }
    }

    QnGatewayListener *m_listener;
    const QnGatewayConfig m_config;
    std::atomic<bool> *m_callbacksOff;
    std::atomic<bool> *m_signedIn;

    QPointer<QWebSocket> m_socket; // child of this worker
    Phase m_phase = Phase::Idle;
    QString m_user, m_name, m_host;
    quint16 m_port = 0;
    bool m_relogin = false; // the pending login is an automatic re-login
    quint32 m_attempt = 0;  // re-login attempts in this outage
    quint32 m_loginIndex = 0;
    quint32 m_session = 0; // index of the login() that began the current (or last) session
    QHash<quint32, Pending> m_pending;
    QStringList m_rooms; // joined rooms, re-joined after a re-login
    QTimer m_loginTimer, m_reloginTimer, m_pingTimer;
    QElapsedTimer m_heard; // since anything was last heard from the server
};

// Shared between the caller threads and the destructor, while the worker itself is reached only
// through queued calls.
class QnGatewayClient::Private
{
public:
    QMutex mutex; // guards state, thread and worker against stop; never held while waiting
    State state = State::Created;
    QnGatewayListener *listener = nullptr;
    QnGatewayConfig config;
    std::unique_ptr<QThread> thread;
    GatewayWorker *worker = nullptr; // lives on thread; deleted there at shutdown
    std::atomic<bool> callbacksOff{false};
    std::atomic<bool> signedIn{false};

    /// Hands fn to the gateway thread. Caller holds mutex and has checked state == Running.
    template<typename F> void post(F &&fn)
    {
        QMetaObject::invokeMethod(worker, std::forward<F>(fn), Qt::QueuedConnection);
    }
};

QnGatewayClient::QnGatewayClient() : d(new Private) {}

// Must not run on the gateway thread, which cannot wait for itself. stop() queues the shutdown and
// the wait here joins the thread.
QnGatewayClient::~QnGatewayClient()
{
    Q_ASSERT(!d->thread || QThread::currentThread() != d->thread.get());
    stop();
    if (d->thread && QThread::currentThread() != d->thread.get())
        d->thread->wait();
}

// May be repeated before start to replace the listener and config. A null listener is accepted
// here but makes start fail.
int QnGatewayClient::init(QnGatewayListener *listener, const QnGatewayConfig &config)
{
    QMutexLocker lock(&d->mutex);
    if (d->state != State::Created && d->state != State::Initialised)
        return QnGatewayNotStarted;
    d->listener = listener;
    d->config = config;
    d->state = State::Initialised;
    return QnGatewayOk;
}

// The worker is built on the caller's thread with copies of the config and pointers to the two
// flags, then moved to the new thread before the thread starts.
int QnGatewayClient::start()
{
    QMutexLocker lock(&d->mutex);
    if (d->state != State::Initialised || !d->listener)
        return QnGatewayNotStarted;
    d->thread = std::make_unique<QThread>();
    d->thread->setObjectName(QStringLiteral("qn-gateway"));
    d->worker = new GatewayWorker(d->listener, d->config, &d->callbacksOff, &d->signedIn);
    d->worker->moveToThread(d->thread.get());
    d->thread->start();
    d->state = State::Running;
    return QnGatewayOk;
}

// callbacksOff is set under the mutex before the shutdown is queued. Calls queued earlier still
// run on the worker, but without callbacks, and shutdown runs after them in queue order. Clearing
// worker makes every later call see Stopped.
void QnGatewayClient::stop()
{
    {
        QMutexLocker lock(&d->mutex);
        if (d->state == State::Running) {
            d->state = State::Stopped;
            d->callbacksOff.store(true);
            GatewayWorker *worker = d->worker;
            d->worker = nullptr;
            QMetaObject::invokeMethod(
                worker,
                [worker] {
                    worker->shutdown();
                    // Deferred deletes still run when the thread finishes.
                    worker->deleteLater();
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
        }
    }
    // From a callback the thread cannot wait for itself: it ends when the callback returns and is
    // joined by the destructor. Callbacks are already off.
    if (d->thread && QThread::currentThread() != d->thread.get())
        d->thread->wait();
}

// Arguments are checked before the mutex is taken. The index written to requestIndex is the one
// the listener's onLogin answer carries.
int QnGatewayClient::login(const QString &userId, const QString &userName, const QString &host, quint16 port,
                           quint32 *requestIndex)
{
    if (!validId(userId) || userName.size() > QnGatewayWire::kMaxTextChars || host.isEmpty() || port == 0)
        return QnGatewayBadArgument;
    QMutexLocker lock(&d->mutex);
    if (d->state != State::Running)
        return QnGatewayNotStarted;
    GatewayWorker *w = d->worker;
    const quint32 index = w->nextIndex();
    if (requestIndex)
        *requestIndex = index;
    d->post([w, userId, userName, host, port, index] { w->login(userId, userName, host, port, index); });
    return QnGatewayOk;
}

// The index becomes the seq of the Logout frame. The caller is not given it, and no listener
// answer follows.
int QnGatewayClient::logout()
{
    QMutexLocker lock(&d->mutex);
    if (d->state != State::Running)
        return QnGatewayNotStarted;
    GatewayWorker *w = d->worker;
    const quint32 index = w->nextIndex();
    d->post([w, index] { w->logout(index); });
    return QnGatewayOk;
}

int QnGatewayClient::joinRoom(const QString &roomId, quint32 *requestIndex)
{
    if (!validId(roomId))
        return QnGatewayBadArgument;
    QMutexLocker lock(&d->mutex);
    if (d->state != State::Running)
        return QnGatewayNotStarted;
    GatewayWorker *w = d->worker;
    const quint32 index = w->nextIndex();
    if (requestIndex)
        *requestIndex = index;
    d->post([w, roomId, index] { w->join(roomId, index); });
    return QnGatewayOk;
}

// The caller is not given an index, and the gateway's answer produces no callback.
int QnGatewayClient::leaveRoom(const QString &roomId)
{
    if (!validId(roomId))
        return QnGatewayBadArgument;
    QMutexLocker lock(&d->mutex);
    if (d->state != State::Running)
        return QnGatewayNotStarted;
    GatewayWorker *w = d->worker;
    const quint32 index = w->nextIndex();
    d->post([w, roomId, index] { w->leave(roomId, index); });
    return QnGatewayOk;
}

// type must fit 0 to 65535, and the payload at most kMaxPayload bytes. NotSignedIn is returned
// only for the state at call time; a drop after this point silently discards the message on the
// worker.
int QnGatewayClient::sendRoomMessage(const QString &toUserId, const QString &msgId, int type,
                                     const QByteArray &payload)
{
    if (!validId(toUserId) || msgId.size() > QnGatewayWire::kMaxIdChars || type < 0 || type > 65535 ||
        payload.size() > QnGatewayWire::kMaxPayload)
        return QnGatewayBadArgument;
    QMutexLocker lock(&d->mutex);
    if (d->state != State::Running)
        return QnGatewayNotStarted;
    if (!d->signedIn.load())
        return QnGatewayNotSignedIn;
    GatewayWorker *w = d->worker;
    d->post([w, toUserId, msgId, type, payload] { w->message(toUserId, msgId, type, payload); });
    return QnGatewayOk;
}

// Reads the atomic without the mutex, so it may trail a session change that the gateway thread is
// still handling.
bool QnGatewayClient::isSignedIn() const
{
    return d->signedIn.load();
}
