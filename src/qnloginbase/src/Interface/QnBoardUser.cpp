/*
 * Keeps one user's profile fields and fetches that user's head image into a local cache. fromJson
 * fills the fields from a reply body, and avatarUrl joins a relative head path onto the gateway
 * URL. downloadAvatar checks the uuid, the address and the extension, then starts the request;
 * onAvatarReply decodes the picture, writes it to cacheDir as <uuid>.<extension> and sets
 * localHeadPath. At most one download is in flight per object: a new download or an assignment
 * marks and aborts the old reply, so that reply reports nothing. Every reported download ends with
 * finish(id), after downloadFailed when it failed.
 */
#include "qnloginbase/src/Interface/QnBoardUser.h"

#include "common/json/QnPeerJson.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcUser, "qn.login.user")

namespace QnBoard {

User::User() = default;

// The copy starts with no parent and only the profile fields; no network manager, reply or
// download in progress is carried over.
User::User(const User &other) : QObject(nullptr)
{
    copyFields(other);
}

User &User::operator=(const User &other)
{
    if (this != &other) {
        abortDownload(); // its report would name the old user
        copyFields(other);
    }
    return *this;
}

User::~User() = default;

void User::abortDownload()
{
    if (!m_reply)
        return;
    m_reply->setProperty("qn_aborted_by_owner", true);
    m_reply->abort(); // finishes at once; the handler drops it without a report
}

void User::copyFields(const User &other)
{
    uuid = other.uuid;
    role = other.role;
    name = other.name;
    username = other.username;
    nickname = other.nickname;
    headPath = other.headPath;
    localHeadPath = other.localHeadPath;
}

User User::fromJson(const QString &json)
{
    User user;
    // A body that is not a JSON object gives an empty object, so every string is empty and role is
    // 0. localHeadPath is never read from JSON.
    const QJsonObject object = parsePeerObject(json.toUtf8()).value_or(QJsonObject());
    user.uuid = object.value(QLatin1String("uuid")).toString();
    user.role = object.value(QLatin1String("role")).toInt();
    user.name = object.value(QLatin1String("name")).toString();
    user.username = object.value(QLatin1String("username")).toString();
    user.nickname = object.value(QLatin1String("nickname")).toString();
    user.headPath = object.value(QLatin1String("headPath")).toString();
    return user;
}

QUrl User::avatarUrl(const QString &gatewayBase, const QString &headPath)
{
    if (headPath.isEmpty())
        return QUrl();
    // A head path with its own scheme or authority (including one starting with "//") is refused.
    // The result therefore keeps the base's scheme, host and port.
    const QUrl base(gatewayBase, QUrl::StrictMode);
    const QUrl relative(headPath, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || !relative.isValid() || !relative.scheme().isEmpty() ||
        !relative.authority().isEmpty() || headPath.startsWith(QLatin1String("//")))
        return QUrl();
    QString path = base.path();
    // Trailing slashes are stripped so that base path "/api/" and head path "img/a.png?v=2" give
    // path "/api/img/a.png" and query "v=2", not "/api//img/a.png".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString tail = relative.path(QUrl::FullyEncoded);
    QUrl url = base;
    url.setPath(path + (tail.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + tail,
                QUrl::TolerantMode);
    url.setQuery(relative.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    url.setFragment(QString());
    // This is checked again after joining: if the joined path changes the host, port or scheme,
    // the result is an empty URL.
    if (!url.isValid() || url.host() != base.host() || url.port() != base.port() ||
        url.scheme() != base.scheme())
        return QUrl();
    return url;
}

bool User::isSafeUuid(const QString &uuid)
{
    // Allows 1 to 64 letters, digits or hyphens. The id becomes a file name in cacheDir, so it can
    // hold no slash or dot.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z-]{1,64}")));
    return pattern.match(uuid).hasMatch();
}

QString User::imageExtension(const QUrl &url)
{
    const QString path = url.path();
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must lie in the last path segment. "/a.b/c" gives "", and "/x/pic.JPG" gives "jpg".
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return QString();
    const QString extension = path.mid(dot + 1).toLower();
    static const QStringList allowed = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("bmp")};
    return allowed.contains(extension) ? extension : QString();
}

QString User::cacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/imageCache/via");
}

void User::downloadAvatar()
{
    if (headPath.isEmpty())
        return;
    // The id is taken now and handed to the reply handler, so every report names the user the
    // download began for.
    const QString id = uuid;
    const QUrl url(headPath, QUrl::StrictMode);
    const QString extension = imageExtension(url);
    QString refusal;
    // The first failing check wins. A refusal makes no request but is reported with the same two
    // signals as a failed download.
    if (!isSafeUuid(id))
        refusal = QStringLiteral("unusable user id");
    else if (!url.isValid() || url.host().isEmpty() ||
             (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        refusal = QStringLiteral("unusable head image address");
    else if (extension.isEmpty())
        refusal = QStringLiteral("unsupported head image type");
    if (!refusal.isEmpty()) {
        qCWarning(lcUser) << "head image not fetched:" << refusal;
        emit downloadFailed(id, refusal);
        emit finish(id);
        return;
    }

    // The manager is made on the first download, as a child of this user.
    if (!m_nam) {
        m_nam = new QNetworkAccessManager(this);
        // A redirect could lead to another host: it fails like any other status but 200.
        m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    // The old reply's handler runs during the abort and drops it, and m_reply then points to the
    // new request.
    abortDownload();
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    qCDebug(lcUser) << "head image download" << url.toString(QUrl::RemoveQuery).left(200);
    QNetworkReply *reply = m_nam->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, id, extension] { onAvatarReply(reply, id, extension); });
}

void User::onAvatarReply(QNetworkReply *reply, const QString &id, const QString &extension)
{
    reply->deleteLater();
    if (m_reply == reply)
        m_reply = nullptr;
    if (reply->error() == QNetworkReply::OperationCanceledError &&
        reply->property("qn_aborted_by_owner").toBool())
        return;

    QString failure;
    QImage image;
    // The status is 0 when the reply has no HTTP status, which also counts as a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        failure = QStringLiteral("network error %1").arg(int(reply->error()));
    else if (status != 200)
        failure = QStringLiteral("HTTP status %1").arg(status);
    else if (!image.loadFromData(reply->readAll()))
        failure = QStringLiteral("not a picture");

    QString file;
    if (failure.isEmpty()) {
        const QString dir = cacheDir();
        // For example, uuid "ab-1" with extension "png" writes cacheDir()/ab-1.png, replacing any
        // earlier picture of that user.
        file = dir + QLatin1Char('/') + id + QLatin1Char('.') + extension;
        QSaveFile out(file); // written beside the file, renamed over it only when complete
        // "jpg" is passed as the writer format "JPG"; every other allowed extension is passed as
        // its own lowercase name.
        const QByteArray format =
            extension == QLatin1String("jpg") ? QByteArrayLiteral("JPG") : extension.toLatin1();
        if (!QDir().mkpath(dir) || !out.open(QIODevice::WriteOnly) || !image.save(&out, format.constData()) ||
            !out.commit())
            failure = QStringLiteral("cannot write ") + file;
    }
    if (failure.isEmpty()) {
        localHeadPath = file;
        qCDebug(lcUser) << "head image saved" << file;
    } else {
        qCWarning(lcUser) << "head image download failed:" << failure;
        emit downloadFailed(id, failure);
    }
    // This is emitted for success and failure alike, always after downloadFailed.
    emit finish(id);
}

} // namespace QnBoard
