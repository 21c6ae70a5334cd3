#include "platform/system/QnElevation.h"
#include "platform/system/QnFakeElevation.h"
#include "platform/system/QnPkexecElevation.h"
#include "platform/system/QnProcessList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// Both result enums must be metatypes to be used as QTest data columns and QFETCH types.
Q_DECLARE_METATYPE(QnElevatedStart)
Q_DECLARE_METATYPE(QnElevatedRun)

namespace {

const QString kLauncher = QStringLiteral(TEST_BIN_DIR "/qn-elevated-start");

// Yields "<missing>" when the file cannot be opened, so a comparison against real contents fails
// visibly instead of matching an empty read.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A stand-in for pkexec that writes its arguments (one a line) to argsFile and then behaves as
// mode says: "run" runs them (as an authorised pkexec does), a number exits with it.
QStringList fakePkexec(const QString &argsFile, const QString &mode)
{
    // Mode "run" ends the script with exec "$@", which replaces the shell with the command it was
    // handed. Any other mode ends it with exit and that code; for example, "126" gives exit 126.
    const QString tail =
        mode == QLatin1String("run") ? QStringLiteral("exec \"$@\"") : QStringLiteral("exit ") + mode;
    // "fake-pkexec" becomes $0, so the arguments the backend appends are exactly "$@", and each is
    // printed on its own line into argsFile.
    return {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("printf '%s\\n' \"$@\" > \"%1\"; %2").arg(argsFile, tail),
            QStringLiteral("fake-pkexec")};
}

} // namespace

// The pkexec backend with a stand-in for pkexec in front of the real launcher, the launcher on its
// own, and the recording fake.
class TestQnElevation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void administratorIsEffectiveUidZero();
    void elevatedStart_data();
    void elevatedStart();
    void commandLineHandedToPkexec();
    void returnsWhileTheProgramRuns();
    void runElevated_data();
    void runElevated();
    void missingToolOrLauncherIsNotFound();
    void launcherReports_data();
    void launcherReports();
    void startDetachedRunsInItsFolder();
    void fakeRecords();
};

void TestQnElevation::administratorIsEffectiveUidZero()
{
    // Administrator means effective uid 0, for both the static check and the backend. A default
    // backend uses plain "pkexec" as its command.
    QCOMPARE(QnElevation::processIsAdministrator(), ::geteuid() == 0);
    QCOMPARE(QnPkexecElevation().isAdministrator(), ::geteuid() == 0);
    QCOMPARE(QnPkexecElevation().command(), QStringList{QStringLiteral("pkexec")});
}

void TestQnElevation::elevatedStart_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QnElevatedStart>("expected");
    QTest::addColumn<bool>("toolRuns");
    QTest::addColumn<bool>("programRuns");
    // Exit codes 126, 127 and 1 all map to Refused, and the tool still ran. A program that is
    // missing, or a name not in PATH, is NotFound before the tool runs, so no arguments file
    // appears.
    QTest::newRow("authorised") << "run"
                                << "sh" << QnElevatedStart::Started << true << true;
    QTest::newRow("prompt dismissed (126)") << "126"
                                            << "sh" << QnElevatedStart::Refused << true << false;
    QTest::newRow("not authorised (127)") << "127"
                                          << "sh" << QnElevatedStart::Refused << true << false;
    QTest::newRow("other failure") << "1"
                                   << "sh" << QnElevatedStart::Refused << true << false;
    QTest::newRow("program missing") << "run"
                                     << "/nonexistent/setup" << QnElevatedStart::NotFound << false << false;
    QTest::newRow("name not in PATH") << "run"
                                      << "qn-no-such-program" << QnElevatedStart::NotFound << false << false;
}

void TestQnElevation::elevatedStart()
{
    QFETCH(QString, mode);
    QFETCH(QString, program);
    QFETCH(QnElevatedStart, expected);
    QFETCH(bool, toolRuns);
    QFETCH(bool, programRuns);

    QTemporaryDir dir;
    const QString argsFile = dir.filePath(QStringLiteral("args"));
    QnPkexecElevation elevation(fakePkexec(argsFile, mode), kLauncher);
    QnProgramStart start;
    start.program = program;
    // The program runs sh -c "pwd > ran", so the "ran" file records the folder it actually ran in.
    start.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("pwd > ran")};
    start.workingFolder = dir.path();
    QCOMPARE(elevation.startElevated(start), expected);
    QCOMPARE(QFile::exists(argsFile), toolRuns);
    // QTRY because startElevated does not wait for the program; the recorded folder is compared
    // against the canonical form of the temporary folder.
    if (programRuns)
        QTRY_COMPARE(readAll(dir.filePath(QStringLiteral("ran"))).trimmed(),
                     QDir(dir.path()).canonicalPath().toUtf8());
    else
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ran"))));
}

void TestQnElevation::commandLineHandedToPkexec()
{
    QTemporaryDir dir;
    const QString argsFile = dir.filePath(QStringLiteral("args"));
    // Mode "126" refuses after the arguments are recorded, so only the command line is examined.
    QnPkexecElevation elevation(fakePkexec(argsFile, QStringLiteral("126")), kLauncher);
    QnProgramStart start{QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("a b")}, dir.path()};
    QCOMPARE(elevation.startElevated(start), QnElevatedStart::Refused);
    // pkexec gets: the launcher, the working folder, the program resolved in PATH, its arguments.
    const QList<QByteArray> lines = readAll(argsFile).split('\n');
    // Five arguments plus the empty piece after the trailing newline; "a b" stays a single
    // argument.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), kLauncher.toUtf8());
    QCOMPARE(lines.at(1), dir.path().toUtf8());
    // sh has been resolved to an absolute path before pkexec sees it.
    QVERIFY(lines.at(2).endsWith("/sh"));
    QVERIFY(lines.at(2).startsWith('/'));
    QCOMPARE(lines.at(3), QByteArray("-c"));
    QCOMPARE(lines.at(4), QByteArray("a b"));
    QCOMPARE(lines.at(5), QByteArray());
}

void TestQnElevation::returnsWhileTheProgramRuns()
{
    // The started program is not waited for: it still runs when the call has returned.
    QTemporaryDir dir;
    // A copy of sleep under a name containing this process id, so the process list finds only this
    // test's copy.
    const QString name = QStringLiteral("QnElev%1Sleep").arg(::getpid());
    const QString program = dir.filePath(name);
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    // Owner read, write and execute permissions, so the copy can be run.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QnPkexecElevation elevation(fakePkexec(dir.filePath(QStringLiteral("args")), QStringLiteral("run")),
                                kLauncher);
    // An empty working folder is accepted, and the call returns while sleep 60 is still running.
    QCOMPARE(elevation.startElevated({program, {QStringLiteral("60")}, QString()}), QnElevatedStart::Started);
    QVERIFY(QnProcessList::isRunning(name));
    // Sends SIGKILL to every process with the copy's name, then polls until none remains.
    for (const QnProcessList::Entry &e : QnProcessList::snapshot()) {
        if (e.name == name)
            ::kill(static_cast<pid_t>(e.pid), SIGKILL);
    }
    QTRY_VERIFY(!QnProcessList::isRunning(name));
}

void TestQnElevation::runElevated_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QnElevatedRun>("expected");
    QTest::addColumn<bool>("ran");
    // The step's effect is there when the call returns: it was waited for.
    QTest::newRow("done") << "run"
                          << "sh"
                          << "sleep 0.2; pwd > ran" << QnElevatedRun::Done << true;
    // A non-zero exit from the program gives Failed even though it ran; exit codes 126 and 127
    // from the tool give Refused, and the program never runs.
    QTest::newRow("step failed") << "run"
                                 << "sh"
                                 << "pwd > ran; exit 1" << QnElevatedRun::Failed << true;
    QTest::newRow("prompt dismissed (126)") << "126"
                                            << "sh"
                                            << "pwd > ran" << QnElevatedRun::Refused << false;
    QTest::newRow("not authorised (127)") << "127"
                                          << "sh"
                                          << "pwd > ran" << QnElevatedRun::Refused << false;
    // The empty script does not matter, because a missing program is NotFound.
    QTest::newRow("program missing") << "run"
                                     << "/nonexistent/mv"
                                     << "" << QnElevatedRun::NotFound << false;
}

void TestQnElevation::runElevated()
{
    QFETCH(QString, mode);
    QFETCH(QString, program);
    QFETCH(QString, script);
    QFETCH(QnElevatedRun, expected);
    QFETCH(bool, ran);

    QTemporaryDir dir;
    const QString argsFile = dir.filePath(QStringLiteral("args"));
    QnPkexecElevation elevation(fakePkexec(argsFile, mode), kLauncher);
    // There is no QTRY here: the "ran" file must already exist when runElevated returns, even
    // after the 0.2 s sleep in the "done" row.
    QCOMPARE(elevation.runElevated({program, {QStringLiteral("-c"), script}, dir.path()}), expected);
    if (ran)
        QCOMPARE(readAll(dir.filePath(QStringLiteral("ran"))).trimmed(),
                 QDir(dir.path()).canonicalPath().toUtf8());
    else
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ran"))));
    // Without the launcher: pkexec is handed the program itself.
    if (expected != QnElevatedRun::NotFound) {
        // Skipped for the NotFound row, where the tool never ran and left no arguments file.
        const QList<QByteArray> lines = readAll(argsFile).split('\n');
        QVERIFY(lines.at(0).endsWith("/sh"));
        QCOMPARE(lines.at(1), QByteArray("-c"));
    }
}

void TestQnElevation::missingToolOrLauncherIsNotFound()
{
    QTemporaryDir dir;
    const QnProgramStart start{
        QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("touch ran")}, dir.path()};
    // A tool path that does not exist yields NotFound.
    QnPkexecElevation noTool({QStringLiteral("/nonexistent/pkexec")}, kLauncher);
    QCOMPARE(noTool.startElevated(start), QnElevatedStart::NotFound);
    QnPkexecElevation noLauncher(fakePkexec(dir.filePath(QStringLiteral("args")), QStringLiteral("run")),
                                 dir.filePath(QStringLiteral("qn-elevated-start")));
    QCOMPARE(noLauncher.startElevated(start), QnElevatedStart::NotFound);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ran"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("args"))));
}

void TestQnElevation::launcherReports_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("report");
    // The launcher takes the working folder first, then the program and its arguments; an empty
    // folder is accepted. It exits 0 and prints "started", exits 3 and prints "not-found" for a
    // missing or non-executable program, and exits 4 and prints "failed" for a bad folder or no
    // program.
    QTest::newRow("started") << QStringList{"", "true"} << 0 << QByteArray("started");
    QTest::newRow("no such program") << QStringList{"", "/nonexistent/x"} << 3 << QByteArray("not-found");
    QTest::newRow("not executable") << QStringList{"", "/etc/passwd"} << 3 << QByteArray("not-found");
    QTest::newRow("no such folder") << QStringList{"/nonexistent", "true"} << 4 << QByteArray("failed");
    QTest::newRow("no program") << QStringList{""} << 4 << QByteArray("failed");
}

void TestQnElevation::launcherReports()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, report);
    QProcess launcher;
    launcher.start(kLauncher, arguments);
    // Uses the default waitForFinished timeout; the report is the trimmed standard output.
    QVERIFY(launcher.waitForFinished());
    QCOMPARE(launcher.exitCode(), exitCode);
    QCOMPARE(launcher.readAllStandardOutput().trimmed(), report);
}

void TestQnElevation::startDetachedRunsInItsFolder()
{
    QTemporaryDir dir;
    // The tool path does not exist, yet startDetached succeeds, so this kind of start does not go
    // through pkexec.
    QnPkexecElevation elevation({QStringLiteral("/nonexistent/pkexec")}, kLauncher);
    QVERIFY(elevation.startDetached(
        {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("pwd > ran")}, dir.path()}));
    QTRY_COMPARE(readAll(dir.filePath(QStringLiteral("ran"))).trimmed(),
                 QDir(dir.path()).canonicalPath().toUtf8());
    // A missing program makes startDetached return false.
    QVERIFY(!elevation.startDetached({QStringLiteral("/nonexistent/x"), {}, QString()}));
}

void TestQnElevation::fakeRecords()
{
    // A new fake is not an administrator until setAdministrator is called.
    QnFakeElevation fake;
    QVERIFY(!fake.isAdministrator());
    fake.setAdministrator(true);
    QVERIFY(fake.isAdministrator());
    fake.setElevatedResult(QnElevatedStart::Refused);
    fake.setDetachedResult(false);
    QCOMPARE(fake.startElevated({QStringLiteral("a"), {QStringLiteral("1")}, QStringLiteral("/w")}),
             QnElevatedStart::Refused);
    QVERIFY(!fake.startDetached({QStringLiteral("b"), {}, QString()}));
    fake.setRunResult(QnElevatedRun::Failed);
    QCOMPARE(fake.runElevated({QStringLiteral("c"), {}, QString()}), QnElevatedRun::Failed);
    // Calls are recorded in order: startElevated (elevated, not waited), startDetached (not
    // elevated), runElevated (elevated and waited), each with its start details kept as given.
    const QList<QnFakeElevation::Call> calls = fake.calls();
    QCOMPARE(calls.size(), 3);
    QVERIFY(calls.at(2).elevated);
    QVERIFY(calls.at(2).waited);
    QVERIFY(!calls.at(0).waited);
    QVERIFY(calls.at(0).elevated);
    QCOMPARE(calls.at(0).start.program, QStringLiteral("a"));
    QCOMPARE(calls.at(0).start.arguments, QStringList{QStringLiteral("1")});
    QCOMPARE(calls.at(0).start.workingFolder, QStringLiteral("/w"));
    QVERIFY(!calls.at(1).elevated);
    // elevatedStartName yields "not-found", the same text the launcher reports.
    QCOMPARE(QString::fromLatin1(elevatedStartName(QnElevatedStart::NotFound)), QStringLiteral("not-found"));
    QCOMPARE(QString::fromLatin1(elevatedRunName(QnElevatedRun::Done)), QStringLiteral("done"));
}

QTEST_GUILESS_MAIN(TestQnElevation)
#include "tst_qnelevation.moc"
