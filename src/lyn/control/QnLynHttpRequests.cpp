// Requests this PC sends to the receiver (channel 5) and their result signals.
#include "lyn/control/internal/QnLynHttpPrivate.h"

#include "common/log/QnLog.h"

#include <QTimer>

using namespace QnLynControl;

// Sends the connect request with the device name as nickname. The answer handler keeps the
// connectEpoch value current at filing time, so abandonConnect can silence this request without
// removing it from the registry. On success the handler records the receiver as the current
// connection and passes on nickName, roomId, ip, port and uploadUrl from the answer's data. On
// failure every field is empty and the port is 0.
void QnLynHttp::startConnect(const QString &url, const QString &userId)
{
    const bool sent = d->sendRequest(
        userId, ChannelRequest, RequestConnect, d->deviceName, QJsonObject(),
        [this, url, userId, epoch = d->connectEpoch](const QByteArray &bytes, const QString &) {
            // For example, a request filed at epoch 3 followed by one abandonConnect (epoch 4)
            // compares 3 with 4 and returns. The same happens to the 10000 ms time-out answer,
            // which comes through this handler too.
            if (epoch != d->connectEpoch) {
                qCInfo(lcLynHttp) << "answer to an abandoned connect request ignored";
                return;
            }
            const Answer a = parseAnswer(bytes);
            if (!a.success) {
                qCWarning(lcLynHttp) << "connect to" << QnLog::peer(userId)
                                     << "failed:" << QnLog::peer(a.errorText);
                emit startConnectResult(false, userId, QString(), QString(), QString(), 0, QString());
                return;
            }
            // The connection is recorded only on success, so a failed connect leaves the earlier
            // serverUrl and serverUserId in place.
            d->serverUrl = url;
            d->serverUserId = userId;
            emit startConnectResult(true, userId, a.data.value(QLatin1String("nickName")).toString(),
                                    a.data.value(QLatin1String("roomId")).toString(),
                                    a.data.value(QLatin1String("ip")).toString(),
                                    toInt(a.data.value(QLatin1String("port"))),
                                    a.data.value(QLatin1String("uploadUrl")).toString());
        });
    // A refused send files nothing, so no answer or time-out will ever come. The failure is raised
    // here so that the caller still gets exactly one startConnectResult.
    if (!sent)
        emit startConnectResult(false, userId, QString(), QString(), QString(), 0, QString());
}

// Requests filed before the increment stay in the registry and still count in pendingRequestCount
// until they are answered or swept. Only their handlers return early.
void QnLynHttp::abandonConnect()
{
    ++d->connectEpoch;
}

// Clears the receiver silence table before sending. The empty handler means the answer, or the
// sweep's time-out, is only taken off the registry.
void QnLynHttp::stopConnect(const QString &url, const QString &userId)
{
    Q_UNUSED(url)
    d->serverLastSeen.clear();
    d->sendRequest(userId, ChannelRequest, RequestDisconnect, d->deviceName, QJsonObject(),
                   [](const QByteArray &, const QString &) {});
}

void QnLynHttp::startLynSender(const QString &url, const QString &userId, int lynPort, int width, int height,
                               const QString &nickName)
{
    Q_UNUSED(url)
    const QJsonObject data{{QStringLiteral("ip"), d->localIp},
                           {QStringLiteral("lynPort"), lynPort},
                           {QStringLiteral("device"), 1},
                           {QStringLiteral("width"), width},
                           {QStringLiteral("height"), height}};
    const bool sent =
        d->sendRequest(userId, ChannelRequest, RequestStartLyn, nickName, data,
                       [this, userId](const QByteArray &bytes, const QString &) {
                           const Answer a = parseAnswer(bytes);
                           if (a.success)
                               emit startLynResult(true, userId, a.data.value(QLatin1String("ip")).toString(),
                                                   toInt(a.data.value(QLatin1String("lynPort"))));
                           else
                               emit startLynResult(false, userId, QString(), 0);
                       });
    if (!sent)
        emit startLynResult(false, userId, QString(), 0);
}

// checkSend is false, so the handler is filed even when the gateway refuses the send. It is then
// reached by the 10000 ms sweep with code -1, and closeLyn is not raised in that case.
void QnLynHttp::stopLynSender(const QString &url, const QString &userId)
{
    Q_UNUSED(url)
    d->sendRequest(
        userId, ChannelRequest, RequestStopLyn, d->deviceName, QJsonObject(),
        [this, userId](const QByteArray &bytes, const QString &) {
            if (parseAnswer(bytes).success)
                emit closeLyn(userId);
        },
        false);
}

// The result reports the receiver's lynPort from the answer as port and echoes this side's lynPort
// argument as localPort.
void QnLynHttp::startDesktopSender(const QString &url, const QString &userId, int lynPort, int port)
{
    Q_UNUSED(url)
    const QJsonObject data{{QStringLiteral("ip"), d->localIp},
                           {QStringLiteral("lynPort"), lynPort},
                           {QStringLiteral("port"), port}};
    const bool sent = d->sendRequest(userId, ChannelRequest, RequestStartDesktop, d->deviceName, data,
                                     [this, userId, lynPort](const QByteArray &bytes, const QString &) {
                                         const Answer a = parseAnswer(bytes);
                                         if (a.success)
                                             emit startDesktopResult(
                                                 true, userId, a.data.value(QLatin1String("ip")).toString(),
                                                 toInt(a.data.value(QLatin1String("lynPort"))), lynPort);
                                         else
                                             emit startDesktopResult(false, userId, QString(), 0, 0);
                                     });
    if (!sent)
        emit startDesktopResult(false, userId, QString(), 0, 0);
}

// Filed without a send check and with an empty handler: the entry only waits for its answer or its
// sweep.
void QnLynHttp::stopDesktopSender(const QString &url, const QString &userId)
{
    Q_UNUSED(url)
    d->sendRequest(
        userId, ChannelRequest, RequestStopDesktop, d->deviceName, QJsonObject(),
        [](const QByteArray &, const QString &) {}, false);
}

// Both failure paths report the size as -1 x -1, the same invalid size used for desktopSize, while
// success takes width and height from the answer's data.
void QnLynHttp::startDesktopRequestSender(const QString &url, const QString &userId, int lynPort)
{
    Q_UNUSED(url)
    const QJsonObject data{{QStringLiteral("ip"), d->localIp}, {QStringLiteral("lynPort"), lynPort}};
    const bool sent = d->sendRequest(
        userId, ChannelRequest, RequestDesktop, d->deviceName, data,
        [this, userId, lynPort](const QByteArray &bytes, const QString &) {
            const Answer a = parseAnswer(bytes);
            if (a.success)
                emit startDesktopRequestResult(true, userId, a.data.value(QLatin1String("ip")).toString(),
                                               toInt(a.data.value(QLatin1String("lynPort"))), lynPort,
                                               toInt(a.data.value(QLatin1String("width"))),
                                               toInt(a.data.value(QLatin1String("height"))));
            else
                emit startDesktopRequestResult(false, userId, QString(), 0, 0, -1, -1);
        });
    if (!sent)
        emit startDesktopRequestResult(false, userId, QString(), 0, 0, -1, -1);
}

// On a failed answer the receiver is dropped from serverLastSeen before both signals,
// reconnectServerResult(false) and then serverDisconnected. A refused send raises only
// serverDisconnected, with no reconnectServerResult.
void QnLynHttp::sendReconnect(const QString &userId)
{
    const bool sent = d->sendRequest(userId, ChannelRequest, RequestReconnect, d->deviceName, QJsonObject(),
                                     [this, userId](const QByteArray &bytes, const QString &) {
                                         if (parseAnswer(bytes).success) {
                                             emit reconnectServerResult(userId, true);
                                             return;
                                         }
                                         d->serverLastSeen.remove(userId);
                                         emit reconnectServerResult(userId, false);
                                         emit serverDisconnected(userId);
                                     });
    if (!sent)
        emit serverDisconnected(userId);
}

// Here this only empties serverLastSeen, the table of receivers last heard from.
void QnLynHttp::resetKeepAlive()
{
    d->serverLastSeen.clear();
}
