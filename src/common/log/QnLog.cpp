/*
 * Routes every Qt log message through one handler that turns it into a single line with the time,
 * level, category, thread, source position and function. Each line goes to stderr and, while a
 * file is open, is appended to that file too. install() opens the file and installs the handler;
 * it keeps the previous handler so uninstall() can put it back. The file, the limits and the
 * installed flag sit behind one mutex, and the file is rotated by size under that lock. peer(),
 * capLine() and redacted() shape values before they reach a line.
 */
#include "common/log/QnLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Category for program-wide messages; the header declares it for other files.
Q_LOGGING_CATEGORY(lcApp, "qn.app")

namespace {

// Guards the file and the installed state. Never held while calling into Qt's logging.
QMutex g_mutex;
QFile *g_file = nullptr; // owned; null when logging to stderr only
// The handler that was active before install(); uninstall() puts it back.
QtMessageHandler g_previous = nullptr;
// Later install() calls only swap the file, so g_previous can never capture this module's own
// handler.
bool g_installed = false;
// Read under g_mutex by the handler and by rotation; setLimits() clamps it before storing.
QnLog::Limits g_limits;

// Fixed lower-case names for the level column; a type outside the enum gives "?".
const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

// Keeps the last path component: full build paths add nothing but length.
const char *baseName(const char *path)
{
    // Null when the message context carries no source file.
    if (!path)
        return "?";
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Append mode keeps earlier lines across runs. On failure it returns null, so the callers log to
// stderr only.
QFile *openLogFile(const QString &path)
{
    auto *file = new QFile(path);
    if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return file;
    delete file;
    return nullptr;
}

// g_mutex held. Moves <path>.k to <path>.k+1 (dropping the oldest), the file to <path>.1, and
// starts an empty file. When the file cannot be reopened, logging goes on to stderr only.
void rotateLocked()
{
    // The name is read before the QFile is deleted, because it comes from that object.
    const QString path = g_file->fileName();
    delete g_file;
    g_file = nullptr;
    // A negative keepFiles counts as zero, which removes the file and starts an empty one. Example
    // with keep=3: .3 is dropped, .2 becomes .3, .1 becomes .2, and the file becomes .1.
    const int keep = std::max(0, g_limits.keepFiles);
    if (keep == 0) {
        QFile::remove(path);
    } else {
        QFile::remove(path + QLatin1Char('.') + QString::number(keep));
        // Renames run from the oldest to the newest, so each target name has just been freed.
        for (int k = keep - 1; k >= 1; --k)
            QFile::rename(path + QLatin1Char('.') + QString::number(k),
                          path + QLatin1Char('.') + QString::number(k + 1));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    g_file = openLogFile(path);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The cap is copied under the lock so that setLimits() on another thread cannot change it
    // mid-read. The formatting below then runs without the lock.
    int maxLine = 0;
    {
        QMutexLocker lock(&g_mutex);
        maxLine = g_limits.maxLineChars;
    }
    const QByteArray line =
        QnLog::formatLine(type, context, QnLog::capLine(message, maxLine)).toUtf8() + '\n';
    {
        // The second lock keeps the lines of concurrent threads whole and in the same order on
        // both outputs. Each line is flushed, so it is already written if the process ends next.
        QMutexLocker lock(&g_mutex);
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        if (g_file) {
            g_file->write(line);
            g_file->flush();
            // The size is checked after the write, so a file can pass maxFileBytes by less than
            // one line before it rotates.
            if (g_file->size() >= g_limits.maxFileBytes)
                rotateLocked();
        }
    }
    // A fatal message ends the process only after its line has reached both outputs and the lock
    // is released.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

namespace QnLog {

QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    return QStringLiteral("%1 %2 %3 [%4] %5:%6 %7: %8")
        .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
        .arg(QLatin1String(levelName(type)), -8)
        .arg(QLatin1String(context.category ? context.category : "default"))
        .arg(QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16))
        .arg(QLatin1String(baseName(context.file)))
        .arg(context.line)
        .arg(QLatin1String(context.function ? context.function : "?"))
        .arg(message);
}

void install(const QString &path)
{
    // The lock is held for the whole call, so the handler cannot write to a file that is being
    // replaced.
    QMutexLocker lock(&g_mutex);
    delete g_file;
    g_file = nullptr;
    if (!path.isEmpty()) {
        g_file = openLogFile(path); // null: stderr still works; the caller sees filePath() empty
        // An existing file that is already over the limit is rotated at once instead of growing
        // further.
        if (g_file && g_file->size() >= g_limits.maxFileBytes)
            rotateLocked();
    }
    if (!g_installed) {
        g_previous = qInstallMessageHandler(handler);
        g_installed = true;
    }
}

void uninstall()
{
    QMutexLocker lock(&g_mutex);
    // Only an install made by this module is undone; the file is closed in either case.
    if (g_installed) {
        qInstallMessageHandler(g_previous);
        g_installed = false;
    }
    delete g_file;
    g_file = nullptr;
}

QString filePath()
{
    QMutexLocker lock(&g_mutex);
    return g_file ? g_file->fileName() : QString();
}

void setLimits(const Limits &limits)
{
    QMutexLocker lock(&g_mutex);
    g_limits = limits;
    // The line cap is raised to at least 64 characters and the file limit to at least 1024 bytes.
    // keepFiles is stored as given and clamped only at rotation.
    g_limits.maxLineChars = std::max(64, g_limits.maxLineChars);
    g_limits.maxFileBytes = std::max<qint64>(1024, g_limits.maxFileBytes);
}

Limits limits()
{
    QMutexLocker lock(&g_mutex);
    return g_limits;
}

QString capLine(const QString &message, int maxChars)
{
    // A maxChars of zero or less means no cap. Example: a 10-character message with maxChars 4
    // gives its first 4 characters plus "...<cut 6 chars>".
    if (maxChars <= 0 || message.size() <= maxChars)
        return message;
    return message.left(maxChars) + QStringLiteral("...<cut %1 chars>").arg(message.size() - maxChars);
}

QString peer(const QString &value, int maxChars)
{
    // keep stays between 0 and the value's size, so a negative maxChars keeps no characters and
    // leaves only the count marker.
    const int keep = std::max(0, std::min(maxChars, value.size()));
    QString out = value.left(keep);
    // C0 controls and DEL become '?', so a peer value cannot split the one-line format with a
    // newline.
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    if (value.size() > keep)
        out += QStringLiteral("...<+%1 chars>").arg(value.size() - keep);
    return out;
}

QString peer(const QByteArray &value, int maxChars)
{
    // Only the bytes that can make maxChars characters are decoded (at most 4 per character).
    const qint64 look = std::min<qint64>(value.size(), qint64(std::max(0, maxChars)) * 4 + 4);
    // Input that fits within the look-ahead is decoded whole.
    if (look == value.size())
        return peer(QString::fromUtf8(value), maxChars);
    // Only look bytes are decoded, which bounds the work for large values. The total byte count is
    // appended because the character count of the rest is unknown. Example: 2000 bytes with
    // maxChars 256 gives look = 1028.
    const QString head = QString::fromUtf8(value.constData(), int(look)).left(std::max(0, maxChars));
    return peer(head, maxChars) + QStringLiteral("...<%1 bytes in all>").arg(value.size());
}

QString redacted(const QString &secret)
{
    // An empty secret is reported as empty, which only shows that nothing was set.
    if (secret.isEmpty())
        return QStringLiteral("<empty>");
    return QStringLiteral("<redacted>"); // not even its length
}

} // namespace QnLog
