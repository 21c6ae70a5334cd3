/*
 * Fetches one package or small body at a time over HTTP and hashes it with MD5 while reporting
 * progress. The data is either streamed into a QSaveFile at the target or collected in memory.
 * download resets the per-download state and starts the request, httpReadyRead consumes the data
 * of 200 replies, and onFinished classifies the outcome. onFinished also checks size and hash
 * against the values from setExpected, which must be set before download and are cleared after
 * each outcome. Success emits finished with the body and an empty error; fail emits it with an
 * empty body and an error text, and records the failure kind.
 */
#include "update/src/UpdateDownloader.h"

#include "update/src/UpdateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

Q_LOGGING_CATEGORY(lcUpdateDown, "qn.update.download")

namespace {
// A body kept in memory (no savePath) is capped: such downloads are small descriptions.
constexpr qint64 kMaxMemoryBody = 16 * 1024 * 1024;
} // namespace

UpdateDownloader::UpdateDownloader(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

UpdateDownloader::~UpdateDownloader()
{
    // Disconnecting first keeps the abort's finished() from reaching onFinished while the object
    // is being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void UpdateDownloader::setExpected(qint64 size, const QString &md5)
{
    m_expectedSize = size;
    m_expectedMd5 = md5.toLower();
}

void UpdateDownloader::download(const QString &url, const QString &savePath, bool saveIntoFolder)
{
    // A running download is dropped silently: it is disconnected before the abort, so only the new
    // download reports to this object.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_file.reset();
    m_hash.reset();
    m_memory.clear();
    m_written = 0;
    m_writeFailed = false;
    m_failure = UpdateFailure::None;
    m_reported = qMakePair(qint64(-1), qint64(-1));
    m_target.clear();

    const QUrl address = QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode);
    // Only addresses accepted by UpdateFiles::isPackageUrl are fetched; others fail as network
    // failures before any file is created.
    if (!UpdateFiles::isPackageUrl(address)) {
        // Capped: the address comes from a server.
        fail(UpdateFailure::Network, QStringLiteral("refused address %1").arg(url.left(200)));
        return;
    }

    if (!savePath.isEmpty()) {
        m_target = savePath;
        // With saveIntoFolder, savePath is a folder and the file name comes from the URL;
        // otherwise savePath is the file itself.
        if (saveIntoFolder)
            m_target = savePath + QLatin1Char('/') + UpdateFiles::packageFileName(address);
        const QFileInfo target(m_target);
        QDir().mkpath(target.absolutePath());
        // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
        // download leaves any existing target as it was.
        m_file = std::make_unique<QSaveFile>(m_target);
        if (!m_file->open(QIODevice::WriteOnly)) {
            m_file.reset();
            fail(UpdateFailure::Other, tr("write %1 file failed").arg(savePath));
            return;
        }
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_nam->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &UpdateDownloader::httpReadyRead);
    connect(reply, &QNetworkReply::finished, this, &UpdateDownloader::onFinished);
}

void UpdateDownloader::abort()
{
    if (m_reply)
        m_reply->abort(); // finished() follows with OperationCanceledError
}

void UpdateDownloader::httpReadyRead()
{
    if (!m_reply)
        return;
    // Bodies of redirects and error pages are not part of the file.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        m_reply->readAll();
        return;
    }
    const QByteArray bytes = m_reply->readAll();
    // After a write failure the rest of the body is ignored until the aborted reply finishes.
    if (bytes.isEmpty() || m_writeFailed)
        return;
    // Bytes count toward the hash and the total before the write, but a failed write ends the
    // download as a failure, so these counts never reach a success.
    m_hash.addData(bytes);
    m_written += bytes.size();
    if (m_file) {
        if (m_file->write(bytes) != bytes.size()) {
            m_writeFailed = true;
            m_reply->abort();
        }
    } else if (m_memory.size() + bytes.size() <= kMaxMemoryBody) {
        m_memory += bytes;
    } else {
        m_writeFailed = true;
        m_reply->abort();
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // The total is the expected size when known, else the Content-Length header, else -1 for
    // unknown.
    reportProgress(m_expectedSize >= 0 ? m_expectedSize : length.isValid() ? length.toLongLong() : -1);
}

void UpdateDownloader::reportProgress(qint64 total)
{
    // m_reported starts at (-1, -1) for each download, so the first report always goes out and
    // repeats of the same pair are skipped.
    if (m_written == m_reported.first && total == m_reported.second)
        return;
    m_reported = qMakePair(m_written, total);
    emit downloadProgress(m_written, total);
}

void UpdateDownloader::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Only the current reply's finish counts; replies dropped by a newer download are ignored.
    if (!reply || sender() != reply)
        return;
    // Drains any bytes still buffered before the status and error are read.
    httpReadyRead();
    m_reply = nullptr;
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    UpdateFailure failure = UpdateFailure::Network;
    // A write failure is checked first because the abort it caused also shows as
    // OperationCanceledError, which would otherwise read as a plain abort.
    if (m_writeFailed) {
        error = m_file ? tr("write %1 file failed").arg(m_target) : QStringLiteral("body too large");
        failure = UpdateFailure::Other;
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        error = QStringLiteral("aborted");
    } else if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
    } else if (status != 200) {
        error = QStringLiteral("HTTP status %1").arg(status);
    } else if (m_expectedSize >= 0 && m_written != m_expectedSize) {
        error = QStringLiteral("size %1, expected %2").arg(m_written).arg(m_expectedSize);
        failure = UpdateFailure::Verification;
    } else if (!m_expectedMd5.isEmpty() && QString::fromLatin1(m_hash.result().toHex()) != m_expectedMd5) {
        error = QStringLiteral("MD5 %1, expected %2")
                    .arg(QString::fromLatin1(m_hash.result().toHex()), m_expectedMd5.left(32));
        failure = UpdateFailure::Verification;
    }
    m_expectedSize = -1;
    m_expectedMd5.clear();

    if (!error.isEmpty()) {
        fail(failure, error);
        return;
    }
    // The target only appears once the commit succeeds. m_file is reset before fail, so fail does
    // not cancel a committed file.
    if (m_file) {
        const bool committed = m_file->commit();
        m_file.reset();
        if (!committed) {
            fail(UpdateFailure::Other, tr("write %1 file failed").arg(m_target));
            return;
        }
        qCDebug(lcUpdateDown) << "downloaded" << m_written << "bytes to" << m_target;
    }
    // The last report is the whole body, whatever Qt reported of the replies on the way.
    reportProgress(m_written);
    // For file downloads m_memory is empty, so finished carries an empty body and the data is at
    // the target.
    const QByteArray body = m_memory;
    m_memory.clear();
    emit finished(body, QString());
}

void UpdateDownloader::fail(UpdateFailure failure, const QString &error)
{
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset(); // the temporary file goes; the target is untouched
    }
    m_memory.clear();
    m_expectedSize = -1;
    m_expectedMd5.clear();
    m_failure = failure;
    qCWarning(lcUpdateDown) << "download failed:" << error;
    emit finished(QByteArray(), error);
}
