/*
 * Runs a program with administrator rights through an elevation tool (pkexec unless the
 * constructor is given another command), or starts it plainly with no elevation. Both elevated
 * paths first resolve the program and the tool to absolute paths with resolveProgram. They then
 * run the tool synchronously through QProcess and turn its exit code into a result. startElevated
 * also reads the launcher's one-word report on standard output, and goes through the launcher so
 * that the tool returns once the program has started. runElevated waits for the program itself to
 * end. The command and launcher path are fixed at construction.
 */
#include "platform/system/QnPkexecElevation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

// The category under which every message of this file is logged.
Q_LOGGING_CATEGORY(lcElevation, "qn.elevation")

const char QnPkexecElevation::kLauncherName[] = "qn-elevated-start";

namespace {

// pkexec's exit codes when the program never ran.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

// The program as an absolute path: a name without a folder part is looked up in PATH. Empty when
// it does not exist or cannot be run.
QString resolveProgram(const QString &program)
{
    // An empty result is what every caller takes to mean the program is missing.
    if (program.isEmpty())
        return QString();
    // For example "pkexec" is searched for in PATH, while "./tool" or "/usr/bin/tool" is checked
    // as a file.
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program);
    const QFileInfo info(program);
    // A relative path is made absolute against the current working folder; a folder or a file
    // without execute permission gives an empty result.
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

} // namespace

std::unique_ptr<QnElevation> QnElevation::createDefault()
{
    // The default command {"pkexec"} and the launcher beside the application.
    return std::make_unique<QnPkexecElevation>();
}

QnPkexecElevation::QnPkexecElevation(const QStringList &command, const QString &launcherPath)
    : m_command(command.isEmpty() ? QStringList{QStringLiteral("pkexec")} : command), m_launcher(launcherPath)
{
    // For an application in /opt/x/bin this gives /opt/x/bin/qn-elevated-start; with no
    // QCoreApplication the folder is empty and the path becomes "/qn-elevated-start".
    if (m_launcher.isEmpty()) {
        const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        m_launcher = dir + QLatin1Char('/') + QLatin1String(kLauncherName);
    }
}

bool QnPkexecElevation::isAdministrator() const
{
    return processIsAdministrator();
}

bool QnPkexecElevation::resolve(const QnProgramStart &start, const char *what, QString *program,
                                QString *tool) const
{
    *program = resolveProgram(start.program);
    if (program->isEmpty()) {
        qCWarning(lcElevation, "%s: no such program %s", what, qPrintable(start.program));
        return false;
    }
    *tool = resolveProgram(m_command.first());
    if (tool->isEmpty()) {
        qCWarning(lcElevation, "%s: the elevation tool is missing: %s", what, qPrintable(m_command.first()));
        return false;
    }
    return true;
}

QnElevatedStart QnPkexecElevation::startElevated(const QnProgramStart &start)
{
    QString program;
    QString tool;
    if (!resolve(start, "elevated start", &program, &tool))
        return QnElevatedStart::NotFound;
    // Only this path needs the launcher; runElevated does not check for it.
    if (resolveProgram(m_launcher).isEmpty()) {
        qCWarning(lcElevation) << "elevated start: the launcher is missing:" << m_launcher;
        return QnElevatedStart::NotFound;
    }

    // With the default command this builds: pkexec <launcher> <working folder> <resolved program>
    // <caller's arguments...>, and the launcher receives the working folder as its first argument.
    QStringList arguments = m_command.mid(1);
    arguments << m_launcher << start.workingFolder << program << start.arguments;
    QProcess process;
    // Separate channels keep standard error out of the report read below.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The tool reads end of file from standard input instead of this process's input.
    process.setStandardInputFile(QProcess::nullDevice());
    qCInfo(lcElevation) << "elevated start of" << program << "through" << tool;
    process.start(tool, arguments);
    // A timeout of -1 waits without limit; a tool that cannot be run at all maps to NotFound, the
    // same as a missing file.
    if (!process.waitForStarted(-1)) {
        qCWarning(lcElevation) << "elevated start: cannot run" << tool << process.errorString();
        return QnElevatedStart::NotFound;
    }
    // Returns when the prompt has been answered and the launcher has started the program.
    process.waitForFinished(-1);
    // Trimming lets "started\n" compare equal to "started".
    const QByteArray report = process.readAllStandardOutput().trimmed();
    // A crashed tool gets -1, which matches neither pkexec code, so it ends as Refused with the
    // generic message.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both conditions are needed: exit code 0 with any other report still ends as Refused.
    if (code == 0 && report == "started") {
        qCInfo(lcElevation) << "run app successed";
        return QnElevatedStart::Started;
    }
    // "not-found" wins whatever the exit code was.
    if (report == "not-found") {
        qCWarning(lcElevation) << "run app failed: not found" << program;
        return QnElevatedStart::NotFound;
    }
    // Every remaining case returns Refused; only the log text tells a refused prompt apart from
    // other failures.
    if (code == kPkexecDismissed || code == kPkexecNotAuthorised)
        qCWarning(lcElevation) << "run app failed: refused, code" << code;
    else
        qCWarning(lcElevation) << "run app failed: code" << code << report.left(80);
    return QnElevatedStart::Refused;
}

QnElevatedRun QnPkexecElevation::runElevated(const QnProgramStart &start)
{
    QString program;
    QString tool;
    if (!resolve(start, "elevated run", &program, &tool))
        return QnElevatedRun::NotFound;
    // No launcher here: the working folder is set on the tool process and the resolved program
    // follows the leading arguments directly.
    QStringList arguments = m_command.mid(1);
    arguments << program << start.arguments;
    QProcess process;
    // The tool's and program's standard error go to this process's standard error, and standard
    // output is discarded.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!start.workingFolder.isEmpty())
        process.setWorkingDirectory(start.workingFolder);
    qCInfo(lcElevation) << "elevated run of" << program << "through" << tool;
    process.start(tool, arguments);
    if (!process.waitForStarted(-1)) {
        qCWarning(lcElevation) << "elevated run: cannot run" << tool << process.errorString();
        return QnElevatedRun::NotFound;
    }
    // Returns when the prompt has been answered and the program has ended.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        qCWarning(lcElevation) << "elevated run failed: crashed";
        return QnElevatedRun::Failed;
    }
    const int code = process.exitCode();
    // The code the tool exits with decides the result; 0 means Done.
    if (code == 0)
        return QnElevatedRun::Done;
    if (code == kPkexecDismissed || code == kPkexecNotAuthorised) {
        qCWarning(lcElevation) << "elevated run refused, code" << code;
        return QnElevatedRun::Refused;
    }
    qCWarning(lcElevation) << "elevated run failed: code" << code;
    return QnElevatedRun::Failed;
}

bool QnPkexecElevation::startDetached(const QnProgramStart &start)
{
    // No elevation: the program is resolved the same way and started as the current user.
    const QString program = resolveProgram(start.program);
    if (program.isEmpty()) {
        qCWarning(lcElevation) << "start: no such program" << start.program;
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(start.arguments);
    if (!start.workingFolder.isEmpty())
        process.setWorkingDirectory(start.workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // The program, arguments, folder and input set above apply to the detached child; pid is
    // filled in only on success.
    const bool ok = process.startDetached(&pid);
    // On failure the logged pid is still 0.
    qCInfo(lcElevation) << "startDetached" << program << (ok ? "pid" : "failed") << pid;
    return ok;
}
