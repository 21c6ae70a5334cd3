/*
 * Ends other processes by sending SIGTERM and then SIGKILL, and finds them by name through a
 * QnProcessList snapshot. isAlive decides liveness with kill(pid, 0) and the state field of
 * /proc/<pid>/stat, so a zombie counts as ended. waitForEnd polls isAlive every kPollMs and sleeps
 * the calling thread in between. terminateByName runs findByName and then terminate for each id in
 * turn.
 */
#include "platform/system/QnProcessControl.h"

#include "platform/system/QnProcessList.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcProcessControl, "qn.process")

namespace {

constexpr int kPollMs = 10;

// True while pid exists and has not ended: a zombie (ended, not yet reaped) counts as ended.
bool isAlive(qint64 pid)
{
    // Signal 0 only probes; EPERM (the process exists but belongs to another user) falls through
    // to the /proc check.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A stat file that cannot be opened means the process vanished between the two checks.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ...": the state follows the last ')' (comm may hold any character).
    const QByteArray line = stat.read(1024);
    // The last ')' is used because comm may contain one: in "42 (a) b) S 1" it is at index 8, and
    // the state at index 10 is 'S'.
    const int close = line.lastIndexOf(')');
    // A line too short to hold a state counts as alive.
    if (close < 0 || close + 2 >= line.size())
        return true;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}

bool waitForEnd(qint64 pid, int ms)
{
    // A negative wait is clamped to 0, which gives a single check.
    const QDeadlineTimer deadline(qMax(0, ms));
    for (;;) {
        // Liveness is checked before expiry, so a process that ends right at the deadline still
        // counts as ended.
        if (!isAlive(pid))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
}

} // namespace

QList<qint64> QnProcessControl::findByName(const QString &name, const QString &procRoot)
{
    QList<qint64> pids;
    if (name.isEmpty())
        return pids;
    const QList<QnProcessList::Entry> entries = QnProcessList::snapshot(procRoot);
    for (const QnProcessList::Entry &entry : entries) {
        if (entry.pid != qint64(::getpid()) && QnProcessList::hasName(entry, name))
            pids.append(entry.pid);
    }
    return pids;
}

QnTerminateResult QnProcessControl::terminate(qint64 pid, int graceMs)
{
    // A pid of 0 or below would signal a process group under POSIX kill, so it is refused, and so
    // is the own process.
    if (pid <= 0 || pid == qint64(::getpid()))
        return QnTerminateResult::Failed;
    if (!isAlive(pid))
        return QnTerminateResult::Gone;
    if (::kill(pid_t(pid), SIGTERM) != 0) {
        if (errno == ESRCH)
            return QnTerminateResult::Gone;
        qCWarning(lcProcessControl) << "cannot signal" << pid << ::strerror(errno);
        return QnTerminateResult::Failed;
    }
    if (waitForEnd(pid, graceMs))
        return QnTerminateResult::Terminated;
    qCInfo(lcProcessControl) << "process" << pid << "outlived" << graceMs << "ms after SIGTERM; killing it";
    // ESRCH here means the process ended between the wait and the kill; the wait below then
    // returns at once.
    if (::kill(pid_t(pid), SIGKILL) != 0 && errno != ESRCH) {
        qCWarning(lcProcessControl) << "cannot kill" << pid << ::strerror(errno);
        return QnTerminateResult::Failed;
    }
    return waitForEnd(pid, kKillWaitMs) ? QnTerminateResult::Killed : QnTerminateResult::Failed;
}

int QnProcessControl::terminateByName(const QString &name, int graceMs)
{
    int gone = 0;
    const QList<qint64> pids = findByName(name);
    for (qint64 pid : pids) {
        const QnTerminateResult result = terminate(pid, graceMs);
        qCInfo(lcProcessControl) << "ending" << name << pid << terminateResultName(result);
        // Gone, Terminated and Killed all count as gone.
        if (result != QnTerminateResult::Failed)
            ++gone;
    }
    return gone;
}

const char *terminateResultName(QnTerminateResult result)
{
    switch (result) {
    case QnTerminateResult::Gone:
        return "gone";
    case QnTerminateResult::Terminated:
        return "terminated";
    case QnTerminateResult::Killed:
        return "killed";
    case QnTerminateResult::Failed:
        return "failed";
    }
    // Reached only for a value outside the enumeration.
    return "failed";
}
