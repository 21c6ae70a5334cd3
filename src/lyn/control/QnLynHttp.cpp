/*
 * Sends requests to other room members through the signal client and matches their answers by
 * request id. Each request gets a fresh id and is built as an envelope, handed to the client, then
 * filed in the registry with its target, time and handler. The sweep timer runs while entries are
 * filed and gives each handler that waited past the time-out a synthetic failed answer. Incoming
 * data arrives queued on four routed channels: requests are answered from handleData(), answers
 * are matched to filed requests, and peer keep-alives are answered from the last-seen table.
 */
#include "lyn/control/internal/QnLynHttpPrivate.h"

#include "common/log/QnLog.h"

#include "QnSignal/client/QnSignalClient.h"
#include "common/settings/COption.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

Q_LOGGING_CATEGORY(lcLynHttp, "qn.lyn.http")

using namespace QnLynControl;

namespace {
QByteArray compact(const QJsonObject &obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}
} // namespace

// The clock can be replaced (setClock), so time-outs can be driven without waiting.
QnLynHttp::Private::Private(QnLynHttp *owner)
    : q(owner), clock([] { return QDateTime::currentMSecsSinceEpoch(); }), desktopSize(-1, -1)
{}

// Uses the per-user settings path resolved without a program name, so that folder depends on the
// application object already existing.
QnLynHttp::QnLynHttp(QObject *parent) : QnLynHttp(COption::configPath(), parent) {}

QnLynHttp::QnLynHttp(const QString &settingsPath, QObject *parent) : QObject(parent), d(new Private(this))
{
    d->nam = new QNetworkAccessManager(this);

    COption option(settingsPath);
    const QString stored = option.value(QStringLiteral("system"), QStringLiteral("uuid")).toString();
    // Needs both contains() and a non-empty value: a blank stored uuid gets a new one, which is
    // written back so later runs reuse it.
    if (option.contains(QStringLiteral("system"), QStringLiteral("uuid")) && !stored.isEmpty()) {
        d->deviceId = stored;
    } else {
        // Id128 gives 32 hex digits with no braces or hyphens.
        d->deviceId = QUuid::createUuid().toString(QUuid::Id128);
        option.setValue(QStringLiteral("system"), QStringLiteral("uuid"), d->deviceId);
    }
    d->deviceName = QSysInfo::machineHostName();
    // The host name is written on every construction, unlike the uuid.
    option.setValue(QStringLiteral("system"), QStringLiteral("name"), d->deviceName);

    // Runs only while requests wait for their answers.
    d->sweepTimer = new QTimer(this);
    d->sweepTimer->setObjectName(QStringLiteral("requestSweep"));
    // With 100 ms ticks, a request times out up to about 100 ms after kRequestTimeoutMs has
    // passed.
    d->sweepTimer->setInterval(100);
    connect(d->sweepTimer, &QTimer::timeout, this, &QnLynHttp::sweepRequests);
}

QnLynHttp::~QnLynHttp() = default;

void QnLynHttp::setSignalClient(QnSignalClient *client)
{
    QN_CHECK_THREAD(d->thread);
    // The old client is unrouted and disconnected first, so its messages no longer reach this
    // object.
    if (d->signalClient) {
        d->signalClient->unrouteChannels(this);
        disconnect(d->signalClient, nullptr, this, nullptr);
    }
    d->signalClient = client;
    if (!client)
        return;
    // Queued delivery runs onReceiveData from this object's event loop, never inside the client's
    // own call stack.
    client->routeChannels(
        {ChannelRequest, ChannelAnswer, ChannelKeepAlive, ChannelKeepAliveAnswer}, this,
        [this](int channel, const QByteArray &data, const QString &senderId) {
            onReceiveData(channel, data, senderId);
        },
        Qt::QueuedConnection);
    connect(client, &QnSignalClient::userLeaveRoom, this, &QnLynHttp::onUserLeaveRoom, Qt::QueuedConnection);
}

void QnLynHttp::setLocalIp(const QString &ip)
{
    d->localIp = ip;
}

void QnLynHttp::setRoomId(const QString &roomId)
{
    d->roomId = roomId;
}

QString QnLynHttp::getRoomId() const
{
    return d->roomId;
}

QString QnLynHttp::getDeviceId() const
{
    return d->deviceId;
}

QString QnLynHttp::getDeviceName() const
{
    return d->deviceName;
}

void QnLynHttp::setClock(Clock clock)
{
    // A null clock restores wall time, so the clock is never left empty.
    d->clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); });
}

int QnLynHttp::pendingRequestCount() const
{
    return d->registry.size();
}

void QnLynHttp::setPeerGraceMs(int ms)
{
    d->peerGraceMs = ms;
}

int QnLynHttp::Private::send(const QString &target, int channel, const QByteArray &bytes)
{
    // With no client nothing is sent and 0 is returned, which sendRequest() does not treat as a
    // refusal.
    if (!signalClient)
        return 0;
    return signalClient->sendRoomUserMsg(target, channel, bytes);
}

bool QnLynHttp::Private::sendRequest(const QString &target, int channel, int type, const QString &nickName,
                                     const QJsonObject &data, QnLynRequestRegistry::Handler handler,
                                     bool checkSend)
{
    QN_CHECK_THREAD(thread);
    const QString id = newRequestId();
    const QByteArray bytes = buildEnvelope(deviceId, nickName, type, id, data);
    const int result = send(target, channel, bytes);
    // Filing stops only for a negative result with checkSend set. Otherwise the request is filed
    // even if the send failed, and its handler then gets the time-out answer.
    if (result < 0 && checkSend) {
        qCWarning(lcLynHttp) << "request type" << type << "to" << QnLog::peer(target)
                             << "refused by the gateway" << result;
        return false;
    }
    qCDebug(lcLynHttp) << "request" << type << "id" << id << "to" << QnLog::peer(target) << "channel"
                       << channel;
    registry.file(id, target, nowMs(), std::move(handler));
    // The timer starts here, so it stays idle while nothing is waiting.
    if (!sweepTimer->isActive())
        sweepTimer->start();
    return true;
}

void QnLynHttp::sweepRequests()
{
    QN_CHECK_THREAD(d->thread);
    // Built once; the synthetic answer holds only a code of AnswerFailed and no id.
    static const QByteArray timeoutAnswer = compact(QJsonObject{{QStringLiteral("code"), AnswerFailed}});
    // Expired entries leave the registry before any handler runs: a handler may file a new request.
    auto expired = d->registry.expire(d->nowMs(), kRequestTimeoutMs);
    for (auto &entry : expired) {
        qCInfo(lcLynHttp) << "request" << entry.id << "to" << entry.target << "timed out";
        if (entry.handler)
            entry.handler(timeoutAnswer, entry.target);
    }
    if (d->registry.size() == 0)
        d->sweepTimer->stop(); // nothing waits: the next request starts it again
}

void QnLynHttp::onReceiveData(int channel, const QByteArray &data, const QString &senderId)
{
    QN_CHECK_THREAD(d->thread);
    switch (channel) {
    case ChannelRequest: {
        // Every request is answered on ChannelAnswer except one whose answer object holds type
        // RequestMediaStatus. An answer with no type, which toInt reads as 0, is still sent.
        const QJsonObject answer = handleData(data);
        if (toInt(answer.value(QLatin1String("type"))) != RequestMediaStatus ||
            !answer.contains(QLatin1String("type")))
            d->send(senderId, ChannelAnswer, compact(answer));
        break;
    }
    case ChannelAnswer:
        // true turns on the screen-limit check for normal answers; keep-alive answers skip it.
        d->answerRequest(data, senderId, true);
        break;
    case ChannelKeepAlive:
        d->answerKeepAlive(data, senderId);
        break;
    case ChannelKeepAliveAnswer:
        d->answerRequest(data, senderId, false);
        break;
    default:
        break; // only the routed channels arrive here
    }
}

void QnLynHttp::Private::answerRequest(const QByteArray &bytes, const QString &senderId,
                                       bool checkScreenLimit)
{
    const AnswerHead head = parseAnswerHead(bytes);
    // The check comes before the id lookup, so a screen-limit code from any sender raises the
    // signal.
    if (checkScreenLimit && head.hasCode && head.code == AnswerScreenLimit) {
        // The request stays filed and fails by time-out.
        emit q->forScreenMaxLimit();
        return;
    }
    QnLynRequestRegistry::Entry entry;
    if (!head.id.isEmpty() && registry.contains(head.id) && registry.targetOf(head.id) != senderId) {
        // Only the member a request went to may answer it; the request stays filed.
        qCDebug(lcLynHttp) << "answer from" << QnLog::peer(senderId) << "to a request sent elsewhere ignored";
        return;
    }
    // An empty id, or one no longer filed because it was already answered or timed out, is
    // dropped. The debug line is written only when peerLog.allow() permits it.
    if (head.id.isEmpty() || !registry.take(head.id, &entry)) {
        if (peerLog.allow(lcLynHttp(), "answer with unknown id", QtDebugMsg))
            qCDebug(lcLynHttp) << "answer with unknown id" << QnLog::peer(head.id, 64) << "from"
                               << QnLog::peer(senderId) << "ignored";
        return;
    }
    // take() removes the entry before the handler runs, so a second answer with the same id is
    // ignored.
    if (entry.handler)
        entry.handler(bytes, senderId);
}

void QnLynHttp::Private::answerKeepAlive(const QByteArray &bytes, const QString &senderId)
{
    const Request request = parseRequest(bytes);
    // Only peers already in peerLastSeen get code 0 and a refreshed time. Unknown peers get -1 and
    // are not added.
    int code = -1;
    if (peerLastSeen.contains(senderId)) {
        peerLastSeen.insert(senderId, nowSec());
        code = 0;
    }
    // The request id is echoed back so the peer can match this answer to its filed request.
    const QJsonObject answer{{QStringLiteral("id"), request.id}, {QStringLiteral("code"), code}};
    send(senderId, ChannelKeepAliveAnswer, compact(answer));
}

void QnLynHttp::sendKeep()
{
    // The values are copied into the handler, so keepResult names the server this keep-alive went
    // to even if the stored server changes meanwhile.
    const QString userId = d->serverUserId;
    const QString url = d->serverUrl;
    const bool sent = d->sendRequest(userId, ChannelKeepAlive, kKeepAliveType, d->deviceName, QJsonObject(),
                                     [this, userId, url](const QByteArray &answer, const QString &) {
                                         d->serverLastSeen.insert(userId, d->nowSec());
                                         // Only a failed answer, including the sweep's time-out
                                         // answer, emits keepResult; success emits nothing.
                                         if (!parseAnswer(answer).success) {
                                             qCWarning(lcLynHttp)
                                                 << "keep-alive to" << QnLog::peer(userId) << "failed";
                                             emit keepResult(false, userId, url);
                                         }
                                     });
    // A refused send reports failure at once, because no handler was filed.
    if (!sent)
        emit keepResult(false, userId, url);
}
