/*
 * Sends update jobs to the updater service as single JSON datagrams and passes on updater messages
 * it receives. sendMsg(job) checks the job with checkJob, encodes it through toJson and writes one
 * datagram to the address set by setServiceAddress. slotRcvMsg drains the socket and emits each
 * datagram that parses as a JSON object carrying the title key.
 */
#include "SilentUpdateController/QnUdpController.h"

#include "common/hash/QnMd5.h"
#include "common/json/QnPeerJson.h"

#include <QDir>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QUrl>

Q_LOGGING_CATEGORY(lcUpdaterService, "qn.update.service")

namespace {

bool isDottedVersion(const QString &text)
{
    // Accepts only ASCII digits and dots, at most 64 characters: 1.0.6 passes, while 1.0.6b and
    // the empty text fail.
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const QChar c : text) {
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

QByteArray encode(const UpdateJobInfo &job)
{
    return QJsonDocument(QnUdpController::toJson(job)).toJson(QJsonDocument::Compact);
}

} // namespace

QnUdpController *QnUdpController::instance()
{
    static QnUdpController controller;
    return &controller;
}

QnUdpController::QnUdpController(QObject *parent) : QObject(parent), m_socket(new QUdpSocket(this)) {}

QnUdpController::~QnUdpController() = default;

void QnUdpController::initSocket()
{
    // The old socket is deleted and a fresh one replaces it, so no earlier state of the socket
    // carries over.
    delete m_socket;
    m_socket = new QUdpSocket(this);
}

void QnUdpController::setServiceAddress(const QHostAddress &address, quint16 port)
{
    m_address = address;
    m_port = port;
}

QJsonObject QnUdpController::toJson(const UpdateJobInfo &job)
{
    QJsonObject object;
    // The title key is what slotRcvMsg requires of received objects.
    object.insert(QStringLiteral("QnUpdaterTitle"), QStringLiteral("508417"));
    object.insert(QStringLiteral("installType"), job.installType);
    object.insert(QStringLiteral("appName"), job.appName);
    object.insert(QStringLiteral("url"), job.url);
    object.insert(QStringLiteral("version"), job.version);
    object.insert(QStringLiteral("context"), job.context);
    object.insert(QStringLiteral("md5"), job.md5);
    object.insert(QStringLiteral("totalSize"), job.totalSize);
    object.insert(QStringLiteral("contextSaveDir"), job.contextSaveDir);
    return object;
}

// Returns the first reason for refusal, or an empty text when the job may be sent.
QString QnUdpController::checkJob(const UpdateJobInfo &job)
{
    if (job.appName.isEmpty())
        return QStringLiteral("no application name");
    if (!isDottedVersion(job.version))
        return QStringLiteral("version is not dotted digits");
    const QUrl url(job.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // StrictMode rejects malformed URLs; only the http and https schemes pass, in any letter case.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("url is not http or https");
    if (url.host().isEmpty() || !url.userInfo().isEmpty())
        return QStringLiteral("url has no host or carries user information");
    if (!QnMd5::isHexDigest(job.md5))
        return QStringLiteral("md5 is not 32 hexadecimal digits");
    if (job.totalSize <= 0)
        return QStringLiteral("no size");
    if (job.contextSaveDir.isEmpty() || !QDir::isAbsolutePath(job.contextSaveDir))
        return QStringLiteral("no absolute data folder");
    // Checked last, on the same encoded form that sendMsg writes.
    if (encode(job).size() > kMaxDatagram)
        return QStringLiteral("job too large for one datagram");
    return QString();
}

bool QnUdpController::sendMsg(const UpdateJobInfo &job)
{
    const QString refusal = checkJob(job);
    if (!refusal.isEmpty()) {
        qCWarning(lcUpdaterService) << "job not sent:" << refusal;
        return false;
    }
    // The text goes out as the same UTF-8 bytes whose size was checked above.
    return sendMsg(QString::fromUtf8(encode(job)));
}

bool QnUdpController::sendMsg(const QString &text)
{
    qCDebug(lcUpdaterService) << "QnUdpController::sendMsg" << text.left(1000);
    const QByteArray bytes = text.toUtf8();
    const qint64 written = m_socket->writeDatagram(bytes, m_address, m_port);
    // A partial write, or a failed one (-1), counts as not sent.
    if (written != bytes.size()) {
        qCWarning(lcUpdaterService) << "datagram not sent:" << m_socket->errorString();
        return false;
    }
    return true;
}

void QnUdpController::slotRcvMsg()
{
    while (m_socket->hasPendingDatagrams()) {
        // Reads at most kMaxDatagram bytes of each datagram, and takes every pending one so none
        // waits for a later signal.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(kMaxDatagram);
        const QJsonObject object = parsePeerObject(datagram.data()).value_or(QJsonObject());
        // Datagrams that are not JSON objects or lack the title key are dropped without a log.
        if (!object.isEmpty() && object.contains(QStringLiteral("QnUpdaterTitle")))
            emit sigRcvUpdateMsg(object);
    }
}
