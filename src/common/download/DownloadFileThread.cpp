/*
 * Downloads files on a worker thread: addTask() queues tasks by url under m_mutex, and run()
 * fetches one url at a time with its own network access manager. startNext() takes the first url
 * and sends the request, and onFinished() takes every task of that url from the queue, writes the
 * body and answers each task. Then it starts the next url or leaves the event loop. deliver()
 * sends each report either directly or queued to the owner's thread, depending on whether the task
 * had a context. A run ends when the queue is empty, and the next addTask() starts a new one.
 */
#include "common/download/DownloadFileThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <mutex>

Q_LOGGING_CATEGORY(lcDownload, "qn.download")

namespace {

bool sameTask(const DownloadTask &a, const DownloadTask &b)
{
    // A task without a context never counts as a duplicate. Callbacks count as equal when their
    // callable types match, not only when they are the same object.
    return a.url == b.url && a.savePath == b.savePath && a.context && a.context == b.context &&
           a.callback.target_type() == b.callback.target_type();
}

// Writes bytes to path through a temporary file, so that a failed write never leaves a partial
// file behind (an existing file is never replaced later, so it would stay broken).
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        // After cancelWriting, commit() discards the temporary file and leaves path untouched; it
        // returns false.
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

} // namespace

DownloadFileThread::DownloadFileThread(QObject *parent) : QThread(parent)
{
    setObjectName(QStringLiteral("qn-download"));
}

DownloadFileThread::~DownloadFileThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that addTask() refuses new tasks and run() ends its loop at its
        // next check.
        m_stopping = true;
    }
    // quit() leaves exec(); run() then sees m_stopping, aborts any reply without reports and
    // returns, and wait() joins it.
    quit();
    wait();
}

int DownloadFileThread::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    // The url being fetched is still counted, because onFinished() takes its tasks out only when
    // the fetch ends.
    for (const QList<Entry> &tasks : m_queue)
        n += tasks.size();
    return n;
}

void DownloadFileThread::addTask(const DownloadTask &task)
{
    // tied records whether a context was given, so deliver() can tell a context that was never set
    // from one that has since been destroyed.
    Entry entry{task, !task.context.isNull()};
    const QFileInfo target(task.savePath);
    QDir().mkpath(target.absolutePath());
    if (target.exists()) {
        // Answered at once on the calling thread; nothing is fetched.
        HttpFileResult result;
        result.statusCode = 200;
        result.finished = true;
        result.filePath = task.savePath;
        result.userData = task.userData;
        deliver(entry, result);
        return;
    }

    bool needStart = false;
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        int queued = 0;
        for (const QList<Entry> &entries : qAsConst(m_queue)) {
            queued += entries.size();
            for (const Entry &e : entries) {
                // Checked before the size limit, so a duplicate is dropped silently even when the
                // queue is full.
                if (sameTask(e.task, task)) {
                    qCDebug(lcDownload) << "already queued:" << task.url << task.savePath;
                    return;
                }
            }
        }
        if (queued >= kMaxQueuedTasks) {
            refused = true;
        } else {
            m_queue[task.url].append(entry);
            needStart = !m_running;
            m_running = true;
        }
    }
    if (refused) {
        qCWarning(lcDownload) << "download queue full; refused" << task.url;
        HttpFileResult result;
        result.statusCode = QueueFull;
        result.userData = task.userData;
        deliver(entry, result);
        return;
    }
    if (needStart) {
        // The previous run, if any, has taken its last look at the queue: let it end, then start.
        wait();
        start();
    }
}

void DownloadFileThread::run()
{
    // Made on the download thread, so its replies and their signals belong to this thread's event
    // loop.
    QNetworkAccessManager nam;
    m_nam = &nam;
    for (;;) {
        if (startNext())
            exec(); // until the queue is drained (or a stop)
        // A task added after exit() and before this lock leaves the queue non-empty, so the loop
        // fetches again instead of ending.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_queue.isEmpty()) {
            // The run's last use of the members comes before m_running is cleared: from then on
            // addTask() may start the next run, which takes them over.
            if (m_reply) {
                // Disconnected first, so an abort on stop emits no finished or progress reports.
                disconnect(m_reply, nullptr, nullptr, nullptr);
                m_reply->abort();
                delete m_reply;
            }
            m_nam = nullptr;
            m_running = false;
            break;
        }
    }
}

bool DownloadFileThread::startNext()
{
    QString url;
    QList<Entry> entries;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_queue.isEmpty())
            return false;
        // A fetch is already in flight, so the event loop must keep running for it.
        if (m_reply)
            return true;
        url = m_queue.firstKey();
        // The list is copied at the start of the fetch: progress goes only to these tasks, while
        // tasks added later get only the final report.
        entries = m_queue.first();
    }
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    qCDebug(lcDownload) << "fetching" << url << "for" << entries.size() << "tasks";
    QNetworkReply *reply = m_nam->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, reply, [this, reply, url] { onFinished(reply, url); });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [this, reply, entries](qint64 received, qint64 total) {
                onProgress(reply, entries, received, total);
            });
    return true;
}

void DownloadFileThread::onProgress(QNetworkReply *reply, const QList<Entry> &entries, qint64 received,
                                    qint64 total)
{
    // No progress is reported until the reply has a 200 status.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    for (const Entry &entry : entries) {
        HttpFileResult result;
        result.statusCode = 200;
        result.current = int(received);
        result.total = int(total);
        result.userData = entry.task.userData;
        deliver(entry, result);
    }
}

void DownloadFileThread::onFinished(QNetworkReply *reply, const QString &url)
{
    // Cleared before startNext() below, which would otherwise believe a fetch is still in flight.
    m_reply = nullptr;
    reply->deleteLater();
    QList<Entry> entries;
    {
        // Every task of the url, also those queued while it was being fetched.
        std::lock_guard<std::mutex> lock(m_mutex);
        entries = m_queue.take(url);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError || status != 200) {
        // When the reply has both a network error and a status, the network error number is
        // reported.
        const int code = error != QNetworkReply::NoError ? int(error) : status;
        qCWarning(lcDownload) << "download failed:" << url << "status" << status << reply->errorString();
        for (const Entry &entry : qAsConst(entries)) {
            HttpFileResult result;
            result.statusCode = code;
            result.userData = entry.task.userData;
            deliver(entry, result);
        }
    } else {
        const QByteArray body = reply->readAll();
        QString written;
        for (const Entry &entry : qAsConst(entries)) {
            const QString &path = entry.task.savePath;
            bool ok = true;
            if (QFileInfo::exists(path)) {
                // Never replaced: the file already there answers the task.
            } else if (!written.isEmpty()) {
                // The body is written once; each further task copies that file.
                ok = QFile::copy(written, path);
            } else {
                // If this write fails, written stays empty, so the next task tries writing the
                // body itself.
                ok = writeWhole(path, body);
                if (ok)
                    written = path;
            }
            HttpFileResult result;
            result.userData = entry.task.userData;
            if (ok) {
                result.statusCode = 200;
                result.finished = true;
                result.filePath = path;
            } else {
                qCWarning(lcDownload) << "cannot write" << path;
                result.statusCode = WriteFailed;
            }
            deliver(entry, result);
        }
    }
    // exit() returns run() from exec(), and run() then decides under the lock whether to go on.
    if (!startNext())
        exit();
}

void DownloadFileThread::deliver(const Entry &entry, const HttpFileResult &result)
{
    const HttpFileCallback &callback = entry.task.callback;
    if (!callback)
        return;
    // With no context, the callback runs on whatever thread reports: the caller's thread from
    // addTask() or the download thread.
    if (!entry.tied) {
        callback(result);
        return;
    }
    // Calls from addTask() on the owner's thread run at once, but only while the context still
    // exists.
    if (QThread::currentThread() == thread()) {
        if (entry.task.context)
            callback(result);
        return;
    }
    // From the download thread: posted to this object, which lives on the owner's thread as the
    // context does, and checked there, where the context cannot vanish under the call.
    const QPointer<QObject> context = entry.task.context;
    QMetaObject::invokeMethod(
        this,
        [context, callback, result] {
            if (context)
                callback(result);
        },
        Qt::QueuedConnection);
}
