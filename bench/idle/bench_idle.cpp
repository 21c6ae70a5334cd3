// Idle cost of the program: the built program is started as a user starts it (a home of its own,
// signed out, no receiver), left until its window is shown and has settled, and then each of its
// threads is read from /proc over a measuring window: CPU time (utime + stime) and wake-ups
// (context switches: a thread that sleeps and is woken counts one voluntary switch).
//
// Run inside the test namespace (Xvfb display, PulseAudio null sink):
//   bash scripts/bench bench_idle [seconds] [settle-seconds] [program]
// The program defaults to the QnLynClient built beside this benchmark; pass another build's to
// compare two versions on the same machine.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct ThreadSample
{
    QString name;
    double cpuSeconds = 0;
    qint64 voluntary = 0;
    qint64 involuntary = 0;
};

/// utime + stime (seconds) from a /proc/.../stat line; fields counted after the ")" of the name.
bool readStat(const QString &path, QString *name, double *cpuSeconds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString line = QString::fromLatin1(file.readAll());
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    if (name)
        *name = line.mid(open + 1, close - open - 1);
    const QStringList fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    if (fields.size() < 13)
        return false;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    *cpuSeconds = (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
    return true;
}

qint64 statusField(const QString &path, const char *key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().toLongLong();
    return 0;
}

QMap<qint64, ThreadSample> sampleThreads(qint64 pid)
{
    QMap<qint64, ThreadSample> out;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadSample s;
        if (!readStat(base + '/' + tid + "/stat", &s.name, &s.cpuSeconds))
            continue;
        const QString status = base + '/' + tid + "/status";
        s.voluntary = statusField(status, "voluntary_ctxt_switches");
        s.involuntary = statusField(status, "nonvoluntary_ctxt_switches");
        out.insert(tid.toLongLong(), s);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 60;
    const int settle = args.size() > 2 ? std::max(0, args.at(2).toInt()) : 10;
    const QString program =
        args.size() > 3 ? args.at(3) : QCoreApplication::applicationDirPath() + "/QnLynClient";
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_idle: no DISPLAY (run it through scripts/bench)\n");
        return 2;
    }

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
    env.insert("XDG_DATA_HOME", dir.filePath("home/.local/share"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.start(program, QStringList());
    if (!proc.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_idle: %s does not start\n", qPrintable(program));
        return 1;
    }
    const qint64 pid = proc.processId();

    // The window is shown once the start-up splash and timer are over.
    QFile log(dir.filePath("home/.local/share/QnLynClient/QnLynClient.log"));
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    while (!shown && waited.elapsed() < 60000 && proc.state() == QProcess::Running) {
        QThread::msleep(100);
        if (log.open(QIODevice::ReadOnly)) {
            shown = log.readAll().contains("main window shown");
            log.close();
        }
    }
    if (!shown) {
        std::fprintf(stderr, "bench_idle: the program's window was not shown\n");
        proc.kill();
        proc.waitForFinished();
        return 1;
    }
    QThread::sleep(static_cast<unsigned long>(settle));

    double processBefore = 0;
    readStat(QStringLiteral("/proc/%1/stat").arg(pid), nullptr, &processBefore);
    const QMap<qint64, ThreadSample> before = sampleThreads(pid);
    QElapsedTimer window;
    window.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const QMap<qint64, ThreadSample> after = sampleThreads(pid);
    double processAfter = 0;
    readStat(QStringLiteral("/proc/%1/stat").arg(pid), nullptr, &processAfter);
    const double elapsed = double(window.elapsed()) / 1000.0;

    struct Row
    {
        QString name;
        qint64 tid;
        double cpuMs;
        double wakeups;
        double preempted;
    };
    std::vector<Row> rows;
    double wakeups = 0;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        // A thread started within the window counts from zero.
        const ThreadSample first = before.value(it.key(), ThreadSample());
        Row r{it->name, it.key(), (it->cpuSeconds - first.cpuSeconds) * 1000.0,
              double(it->voluntary - first.voluntary) / elapsed,
              double(it->involuntary - first.involuntary) / elapsed};
        wakeups += r.wakeups;
        rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.wakeups != b.wakeups ? a.wakeups > b.wakeups : a.cpuMs > b.cpuMs;
    });

    const double cpu = processAfter - processBefore;
    std::printf("idle program %s\n", qPrintable(program));
    std::printf("window shown, signed out, no receiver; measured %.1f s after %d s of settling\n", elapsed,
                settle);
    std::printf("CPU %.3f s (%.2f %% of one core); wake-ups %.1f/s over %zu threads\n", cpu,
                100.0 * cpu / elapsed, wakeups, rows.size());
    std::printf("%-18s %8s %10s %12s %12s\n", "thread", "tid", "CPU ms", "wake-ups/s", "preempted/s");
    for (const Row &r : rows)
        std::printf("%-18s %8lld %10.1f %12.1f %12.1f\n", qPrintable(r.name), r.tid, r.cpuMs, r.wakeups,
                    r.preempted);

    proc.terminate();
    if (!proc.waitForFinished(10000)) {
        proc.kill();
        proc.waitForFinished();
    }
    return 0;
}
