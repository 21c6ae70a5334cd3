#pragma once

#include "platform/system/QnElevation.h"

/// Elevation through pkexec and the launcher "qn-elevated-start".
///
/// An elevated start runs: <command...> <launcher> <working folder> <program> <arguments...>.
/// pkexec asks for administrator rights and then runs the launcher as root; the launcher changes
/// to the working folder, starts the program in a session of its own, reports "started" (or
/// "not-found") on its standard output and exits at once, so the program is never waited for.
/// pkexec's own exit codes 126 (prompt dismissed) and 127 (not authorised) read as Refused.
///
/// A run to the end (runElevated) needs no launcher: <command...> <program> <arguments...> is
/// waited for, and the program's exit code decides (126 and 127 read as Refused there too, so the
/// programs run this way must not use them).
///
/// The command is injectable: tests put a stand-in for pkexec in front of the launcher.
class QnPkexecElevation : public QnElevation
{
public:
    /// command: the elevation tool and its leading arguments (default {"pkexec"}); launcherPath:
    /// the launcher (default: "qn-elevated-start" beside the program).
    explicit QnPkexecElevation(const QStringList &command = QStringList(),
                               const QString &launcherPath = QString());

    bool isAdministrator() const override;
    QnElevatedStart startElevated(const QnProgramStart &start) override;
    QnElevatedRun runElevated(const QnProgramStart &start) override;
    bool startDetached(const QnProgramStart &start) override;

    QStringList command() const { return m_command; }
    QString launcherPath() const { return m_launcher; }

    /// The launcher's file name.
    static const char kLauncherName[];

private:
    /// The program and the elevation tool as absolute paths; false (logged under what) when
    /// either is missing.
    bool resolve(const QnProgramStart &start, const char *what, QString *program, QString *tool) const;

    QStringList m_command;
    QString m_launcher;
};
