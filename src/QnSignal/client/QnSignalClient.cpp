/*
 * Turns the gateway client's listener callbacks into this object's signals and channel routes.
 * Each answer callback runs on the gateway thread and takes m_mutex. It drops answers whose
 * session is no longer current and updates the drop and outage flags. It then posts a lambda to
 * this object's thread, which checks the session again before emitting. Room messages from other
 * members are turned from gateway type into channel, looked up in m_routes under m_routeMutex, run
 * or posted, and then emitted as receiveData. initSdk must run first: every request method returns
 * -1 while no gateway exists.
 */
#include "QnSignal/client/QnSignalClient.h"

#include "common/log/QnLog.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QUuid>

Q_LOGGING_CATEGORY(lcSignal, "qn.signal")

QnSignalClient::QnSignalClient(QObject *parent) : QObject(parent) {}

QnSignalClient::~QnSignalClient()
{
    // stop() comes before reset() so the gateway thread is halted while this object, its listener,
    // is still whole.
    if (m_gateway) {
        m_gateway->stop();
        m_gateway.reset();
    }
}

void QnSignalClient::setGatewayConfig(const QnGatewayConfig &config)
{
    m_config = config;
}

int QnSignalClient::initSdk()
{
    // A second call keeps the existing gateway, so a config set through setGatewayConfig after the
    // first call never reaches it.
    if (m_gateway)
        return 0;
    m_gateway = std::make_unique<QnGatewayClient>();
    // The caller joins its room on every successful sign-in, re-logins included: the gateway
    // re-joining as well would make two joins (and two connect requests) per outage.
    QnGatewayConfig config = m_config;
    config.rejoinRooms = false;
    // An init failure is only logged: start() still runs, and its result alone is what the caller
    // gets back.
    if (m_gateway->init(this, config) < 0)
        qCWarning(lcSignal) << "GWClient Init Failed!";
    const int result = m_gateway->start();
    if (result < 0)
        qCWarning(lcSignal) << "GWClient Start Failed!";
    return result;
}

void QnSignalClient::beginSignIn()
{
    QnMutexLocker lock(&m_mutex);
    // Until a login() succeeds, isCurrentLocked is false for every session, so all answers are
    // dropped, including ones already posted.
    m_sessionPending = true;
}

int QnSignalClient::login(const QString &userId, const QString &userName, const QString &host, int port)
{
    // No gateway yet (initSdk not run): refused with -1 before any state changes.
    if (!m_gateway)
        return -1;
    int result = 0;
    {
        QnMutexLocker lock(&m_mutex);
        m_userId = userId;
        m_userName = userName;
        // A new sign-in starts a new count: failures of an earlier outage do not carry over.
        m_reloginCount = 0;
        m_disconnected = false;
        m_inOutage = false;
        m_reconnectFailedRaised = false;
        quint32 session = 0;
        // The port is cut to its low 16 bits, so 65616 becomes 80.
        result = m_gateway->login(userId, userName, host, quint16(port & 0xffff), &session);
        // Only a request the gateway accepted adopts the new session. After a refusal, m_session
        // keeps the earlier session and a pending flag from beginSignIn stays set, so answers stay
        // suppressed.
        if (result >= 0) {
            m_session = session;
            m_sessionPending = false;
        }
    }
    if (result < 0)
        qCWarning(lcSignal) << "Login Failed!" << result;
    return result;
}

bool QnSignalClient::isCurrentLocked(quint32 session) const
{
    // Example: after a login that got session 7, answers carrying 7 pass and answers carrying 6
    // are dropped; while m_sessionPending is set, even 7 is dropped.
    return !m_sessionPending && session == m_session;
}

bool QnSignalClient::isCurrent(quint32 session) const
{
    // Locking form for the posted lambdas, which run later on this object's thread and must see
    // any sign-in begun since they were posted.
    QnMutexLocker lock(&m_mutex);
    return isCurrentLocked(session);
}

int QnSignalClient::logout()
{
    if (!m_gateway)
        return -1;
    const int result = m_gateway->logout();
    if (result < 0)
        qCWarning(lcSignal) << "GroupLeave Failed!" << result;
    return result;
}

int QnSignalClient::joinRoom(const QString &roomId, const QString &second)
{
    Q_UNUSED(second)
    if (!m_gateway)
        return -1;
    const int result = m_gateway->joinRoom(roomId);
    if (result < 0)
        qCWarning(lcSignal) << "GroupJoin Failed!" << result;
    return result;
}

int QnSignalClient::leaveRoom(const QString &roomId)
{
    if (!m_gateway)
        return -1;
    const int result = m_gateway->leaveRoom(roomId);
    if (result < 0)
        qCWarning(lcSignal) << "GroupLeave Failed!" << result;
    return result;
}

int QnSignalClient::sendRoomUserMsg(const QString &targetId, int channel, const QByteArray &payload)
{
    if (!m_gateway)
        return -1;
    // Each message gets its own id, a UUID without braces.
    const QString msgId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int result = m_gateway->sendRoomMessage(targetId, msgId, channel + kChannelTypeBase, payload);
    if (result < 0)
        qCWarning(lcSignal) << "SendMsg Group Chat Failed!" << result << "channel" << channel;
    return result;
}

void QnSignalClient::onLogin(const QnGatewayAnswer &answer)
{
    qCInfo(lcSignal) << "login answer" << answer.code << QnLog::peer(answer.text) << "index"
                     << answer.requestIndex << "relogin" << answer.relogin << "session" << answer.session;
    bool raiseFailed = false;
    {
        QnMutexLocker lock(&m_mutex);
        if (!isCurrentLocked(answer.session)) {
            qCInfo(lcSignal) << "login answer of a replaced sign-in dropped";
            return;
        }
        // Trace: a drop sets m_inOutage and zeroes the count. The first failed re-login answer
        // makes it 1 and raises nothing. The second makes it 2 and raises reconnectFailed. Later
        // failures see m_reconnectFailedRaised and stay quiet until a success resets all three
        // fields.
        ++m_reloginCount;
        // The outage flag, not the drop flag: a join answer after the drop clears the latter, but
        // the outage goes on until a sign-in succeeds.
        if (m_inOutage && answer.code != 0 && m_reloginCount >= 2 && !m_reconnectFailedRaised) {
            raiseFailed = true;
            m_reconnectFailedRaised = true;
        }
        if (answer.code == 0) {
            // The drop flag stays until the join answer: that answer is the one that tells the
            // caller to send the reconnect request rather than a new connect request.
            m_reloginCount = 0;
            m_inOutage = false;
            m_reconnectFailedRaised = false;
        }
    }
    // Copied into the lambdas by value, so nothing posted refers to answer after this callback
    // returns.
    const quint32 session = answer.session;
    if (raiseFailed) {
        qCWarning(lcSignal) << "reconnect failed";
        // Posted before loginResult, so for the same failed answer the caller sees reconnectFailed
        // first.
        QMetaObject::invokeMethod(
            this,
            [this, session] {
                // Checked again on delivery: a beginSignIn or login between posting and delivery
                // makes this answer stale.
                if (isCurrent(session))
                    emit reconnectFailed();
            },
            Qt::QueuedConnection);
    }
    const bool ok = answer.code == 0;
    const QString text = answer.text;
    QMetaObject::invokeMethod(
        this,
        [this, ok, text, session] {
            if (isCurrent(session))
                emit loginResult(ok, text);
            else
                qCInfo(lcSignal) << "login answer of a replaced sign-in dropped on delivery";
        },
        Qt::QueuedConnection);
}

void QnSignalClient::onJoin(const QnGatewayAnswer &answer)
{
    qCInfo(lcSignal) << "join answer" << answer.code << QnLog::peer(answer.text) << "room"
                     << QnLog::peer(answer.roomId) << "session" << answer.session;
    bool disconnected = false;
    {
        QnMutexLocker lock(&m_mutex);
        if (!isCurrentLocked(answer.session)) {
            qCInfo(lcSignal) << "join answer of a replaced sign-in dropped";
            return;
        }
        // Read and cleared in one step, so only the first join answer after a drop reports
        // isDisconnect true. Example: drop, successful re-login, join answer true, next join
        // answer false.
        disconnected = m_disconnected;
        m_disconnected = false;
    }
    const bool ok = answer.code == 0;
    const QString text = answer.text;
    const quint32 session = answer.session;
    QMetaObject::invokeMethod(
        this,
        [this, ok, text, disconnected, session] {
            if (isCurrent(session))
                emit joinRoomResult(ok, text, disconnected);
            else
                qCInfo(lcSignal) << "join answer of a replaced sign-in dropped on delivery";
        },
        Qt::QueuedConnection);
}

void QnSignalClient::onMemberJoin(const QString &roomId, const QString &userId)
{
    Q_UNUSED(roomId)
    emit userJoinRoom(userId);
}

void QnSignalClient::onMemberLeave(const QString &roomId, const QString &userId, QnGatewayLeaveReason reason)
{
    // Only the Dropped reason counts as a disconnect; every other reason reports false.
    Q_UNUSED(roomId)
    emit userLeaveRoom(userId, reason == QnGatewayLeaveReason::Dropped);
}

void QnSignalClient::onRoomMessage(const QnGatewayMessage &message)
{
    {
        QnMutexLocker lock(&m_mutex);
        // Read under m_mutex because login() may replace m_userId from another thread.
        if (message.fromUserId == m_userId)
            return; // our own message echoed by the room
    }
    // Gateway type 1005 becomes channel 5; a type below the base gives a negative channel, which
    // finds a route only if one was set for it.
    const int channel = message.type - kChannelTypeBase;
    bool routed = false;
    {
        QnMutexLocker lock(&m_routeMutex);
        const auto it = m_routes.constFind(channel);
        if (it != m_routes.constEnd()) {
            routed = true;
            // Direct handlers run here with m_routeMutex held, so unrouteChannels cannot return
            // while one of them is running.
            if (it->direct) {
                it->handler(channel, message.payload, message.fromUserId);
            } else if (QObject *context = it->guard.data()) {
                // The handler and payload are copied into the lambda, which runs after the lock is
                // released. When the guard is already null, the message still counts as routed but
                // nothing is posted.
                QMetaObject::invokeMethod(
                    context,
                    [handler = it->handler, channel, payload = message.payload, from = message.fromUserId] {
                        handler(channel, payload, from);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    // At most 20 dropped messages are logged over the object's life; the count is never reset.
    if (!routed && m_unroutedLogged < 20) {
        ++m_unroutedLogged;
        qCDebug(lcSignal) << "message on channel" << channel << "from" << QnLog::peer(message.fromUserId)
                          << "dropped: nothing receives that channel";
    }
    emit receiveData(channel, message.payload, message.fromUserId);
}

void QnSignalClient::routeChannels(std::initializer_list<int> channels, QObject *context,
                                   ChannelHandler handler, Qt::ConnectionType type)
{
    // A null context or an empty handler is ignored without a log.
    if (!context || !handler)
        return;
    const bool direct = type == Qt::DirectConnection;
    {
        QnMutexLocker lock(&m_routeMutex);
        // insert replaces any route already held for the channel, whatever its context.
        for (int channel : channels)
            m_routes.insert(channel, Route{context, QPointer<QObject>(context), handler, direct});
    }
    // Only queued routes are removed on destroyed, and the removal runs in the destroying thread.
    // Each such call adds another connection, and a repeated removal finds nothing left to erase.
    if (!direct)
        connect(
            context, &QObject::destroyed, this, [this, context] { unrouteChannels(context); },
            Qt::DirectConnection);
}

void QnSignalClient::unrouteChannels(QObject *context)
{
    QnMutexLocker lock(&m_routeMutex);
    // Matches by the raw pointer, which stays comparable while the object is being destroyed, and
    // removes every channel routed for it.
    for (auto it = m_routes.begin(); it != m_routes.end();) {
        if (it->context == context)
            it = m_routes.erase(it);
        else
            ++it;
    }
}

void QnSignalClient::onStartRelogin(quint32 attempt)
{
    qCInfo(lcSignal) << "re-login attempt" << attempt;
}

void QnSignalClient::onDisconnect(int code, const QString &text)
{
    {
        QnMutexLocker lock(&m_mutex);
        // A further drop within the same outage keeps the count, so re-login failures add up
        // across drops until a sign-in succeeds.
        m_disconnected = true;
        if (!m_inOutage) {
            // A new outage counts its own failed re-logins.
            m_inOutage = true;
            m_reloginCount = 0;
        }
    }
    qCWarning(lcSignal) << "disconnected" << code << QnLog::peer(text);
}
