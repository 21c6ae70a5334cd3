/*
 * Builds the command for each update route and starts it through the borrowed elevation, turning
 * the outcome into a Result or a Handover for the caller. packageStart and updateProgramStart only
 * describe a start; startPackage and startUpdateProgram first check that the file exists, then
 * pick an elevated or a plain start by the elevation's administrator answer.
 * takeStagedUpdateProgram moves a staged update program over the one in the application folder,
 * itself as administrator or otherwise through an elevated mv.
 */
#include "update/src/UpdateInstaller.h"

#include "update/src/UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstaller, "qn.update.installer")

UpdateInstaller::UpdateInstaller(QnElevation &elevation) : m_elevation(elevation) {}

QnProgramStart UpdateInstaller::packageStart(const QString &packagePath)
{
    const QFileInfo file(packagePath);
    QnProgramStart start;
    start.workingFolder = file.absolutePath();
    // Case-insensitive, so "x.DEB" also goes to apt-get; the "./" prefix, with the working folder
    // set to the package's folder, makes apt-get take the argument as a local file rather than a
    // package name.
    if (file.suffix().compare(QLatin1String("deb"), Qt::CaseInsensitive) == 0) {
        start.program = QStringLiteral("apt-get");
        start.arguments = QStringList{QStringLiteral("install"), QStringLiteral("-y"),
                                      QStringLiteral("./") + file.fileName()};
    } else {
        start.program = file.absoluteFilePath();
    }
    return start;
}

QnProgramStart UpdateInstaller::updateProgramStart(const QString &appDir)
{
    QnProgramStart start;
    start.program = QDir(appDir).absoluteFilePath(UpdateFiles::updateProgramName());
    start.workingFolder = QDir(appDir).absolutePath();
    return start;
}

UpdateInstaller::Result UpdateInstaller::startPackage(const QString &packagePath)
{
    Result result;
    if (!QFileInfo(packagePath).isFile()) {
        qCWarning(lcInstaller) << "run app failed: no package at" << packagePath;
        return result;
    }
    const QnProgramStart start = packageStart(packagePath);
    if (!m_elevation.isAdministrator()) {
        qCInfo(lcInstaller) << "runApplicationAsAdmin" << start.program << start.arguments;
        result.start = m_elevation.startElevated(start);
        qCInfo(lcInstaller) << "package start:" << elevatedStartName(result.start);
        return result;
    }
    qCInfo(lcInstaller) << "startDetached" << start.program << start.arguments;
    const bool started = m_elevation.startDetached(start);
    // A plain start has no prompt to answer, so any failure to start is reported as Refused.
    result.start = started ? QnElevatedStart::Started : QnElevatedStart::Refused;
    result.endProgram = started;
    return result;
}

UpdateInstaller::Result UpdateInstaller::startUpdateProgram(const QString &appDir)
{
    Result result;
    const QnProgramStart start = updateProgramStart(appDir);
    if (!QFileInfo(start.program).isFile()) {
        qCWarning(lcInstaller) << "run app failed: no update program at" << start.program;
        return result;
    }
    result.start = m_elevation.startElevated(start);
    result.endProgram = result.start == QnElevatedStart::Started;
    qCInfo(lcInstaller) << "update program start:" << elevatedStartName(result.start);
    return result;
}

UpdateInstaller::Handover UpdateInstaller::takeStagedUpdateProgram(const QString &appDir)
{
    const QString staged = UpdateFiles::stagedUpdateProgram(appDir);
    const QFileInfo stagedInfo(staged);
    // isFile follows links, so a link to a file passes here and is caught by the isSymLink test
    // below.
    if (!stagedInfo.isFile())
        return Handover::NothingStaged;
    const QString target = QDir(appDir).absoluteFilePath(UpdateFiles::updateProgramName());
    if (stagedInfo.isSymLink()) {
        qCWarning(lcInstaller) << "staged update program is a link; not taken:" << staged;
        return m_elevation.isAdministrator() ? Handover::MoveFailed : Handover::ElevatedMoveFailed;
    }
    if (m_elevation.isAdministrator()) {
        // QFile::rename does not overwrite an existing file, so the old program is removed first.
        QFile::remove(target);
        if (!QFile::rename(staged, target)) {
            qCWarning(lcInstaller) << "cannot move" << staged << "to" << target;
            return Handover::MoveFailed;
        }
        return Handover::Moved;
    }
    // Only the move needs the rights: the program itself stays with the user (and the display).
    QnProgramStart move;
    move.program = QStringLiteral("mv");
    // -T makes mv treat target as the file itself, so the program is never moved into a folder of
    // that name; "--" ends the options, so a path starting with "-" is not read as one.
    move.arguments =
        QStringList{QStringLiteral("-f"), QStringLiteral("-T"), QStringLiteral("--"), staged, target};
    const QnElevatedRun result = m_elevation.runElevated(move);
    qCInfo(lcInstaller) << "elevated move of the staged update program:" << elevatedRunName(result);
    return result == QnElevatedRun::Done ? Handover::MovedElevated : Handover::ElevatedMoveFailed;
}
