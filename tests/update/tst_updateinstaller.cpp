/*
 * Checks how UpdateMain starts a finished download and how UpdateInstaller hands over a staged
 * update program, against the elevation that UpdateTestEnv records. Each case serves bytes through
 * m_env.cloud, downloads them with onStartDown (a package found by offerPackage and check, or a
 * file list given with setFileList), then sets the elevation's administrator flag and results and
 * calls runUpdate, onCheckedFinished or takeStagedUpdateProgram. It then compares the recorded
 * calls, the exit codes and the counts of the upgrade-failed and administrator-needed messages.
 * All of that state lives in m_env across the run, so init resets it before every case. The pkexec
 * cases swap in UserPkexecElevation with FakePkexecOnPath and read back what the launched scripts
 * wrote.
 */
#include "tests/update/UpdateTestEnv.h"
#include "update/src/UpdateFiles.h"
#include "update/src/UpdateInstaller.h"

#include <QDir>
#include <QFile>

// QFETCH and QTest::addColumn can carry these enum types in data rows only once they are declared
// as metatypes.
Q_DECLARE_METATYPE(QnElevatedStart)
Q_DECLARE_METATYPE(QnElevatedRun)
Q_DECLARE_METATYPE(UpdateInstaller::Handover)

// The installer start after a download, on both routes, with the recording elevation: what would
// run, with or without administrator rights, and whether the program ends; and with the real pkexec
// backend, a stand-in pkexec first in PATH, what really runs.
class TestUpdateInstaller : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Starts m_env once for the whole run; if it fails, Qt Test runs none of the test functions.
    void initTestCase();
    void init();
    void runUpdate_data();
    void runUpdate();
    void nothingDownloadedStartsNothing();
    void packageStartsThroughPkexec_data();
    void packageStartsThroughPkexec();
    void checkedPackageStartsLikeRunUpdate_data();
    void checkedPackageStartsLikeRunUpdate();
    void stagedUpdateProgram_data();
    void stagedUpdateProgram();
    void stagedUpdateProgramThroughPkexec_data();
    void stagedUpdateProgramThroughPkexec();

private:
    void writeFile(const QString &path, const QByteArray &bytes) const;

    UpdateTestEnv m_env;
};

void TestUpdateInstaller::initTestCase()
{
    QVERIFY(m_env.start());
}

// Every row starts from defaults: not administrator, elevated start Started, detached start
// succeeding, elevated run Done, and no recorded calls, exits or message counts.
void TestUpdateInstaller::init()
{
    // Removing the package folder and appDir/update keeps a file left by an earlier row from
    // turning a "file missing" row into a present one.
    QDir(m_env.packageDir()).removeRecursively();
    QFile::remove(m_env.appDir() + "/update");
    m_env.elevation->clear();
    m_env.elevation->setAdministrator(false);
    m_env.elevation->setElevatedResult(QnElevatedStart::Started);
    m_env.elevation->setDetachedResult(true);
    m_env.elevation->setRunResult(QnElevatedRun::Done);
    m_env.exits.clear();
    m_env.upgradeFailedShown = 0;
    m_env.administratorNeededShown = 0;
    // Without this, routes served for an earlier row would still answer downloads in the next one.
    m_env.cloud.clearRoutes();
}

// Creates the parent folders first, then opens WriteOnly, which truncates, so any earlier content
// is replaced by exactly these bytes.
void TestUpdateInstaller::writeFile(const QString &path, const QByteArray &bytes) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TestUpdateInstaller::runUpdate_data()
{
    // "list" downloads a.bin through a file list and then starts appDir/update; "bin" and "deb"
    // download a package named setup.bin or setup.deb.
    QTest::addColumn<QString>("route"); // "bin" or "deb" package, or "list"
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<QnElevatedStart>("elevatedResult");
    QTest::addColumn<bool>("detachedOk");
    QTest::addColumn<bool>("fileMissing");
    // "elevated" means one elevated start, "detached" means one plain start, and "" means the
    // elevation sees no call at all.
    QTest::addColumn<QString>("expectedCall"); // "elevated", "detached" or ""
    QTest::addColumn<bool>("ends");
    QTest::addColumn<int>("upgradeFailed");
    QTest::addColumn<int>("administratorNeeded");

    // Short names keep each row on one line.
    const auto S = QnElevatedStart::Started;
    const auto R = QnElevatedStart::Refused;
    const auto N = QnElevatedStart::NotFound;
    // Package route: elevated when not administrator (the program stays), plain start otherwise
    // (the program ends only when it started).
    QTest::newRow("package, user, started")
        << "bin" << false << S << true << false << "elevated" << false << 0 << 0;
    QTest::newRow("package, user, refused")
        << "bin" << false << R << true << false << "elevated" << false << 0 << 0;
    QTest::newRow("package, user, not found")
        << "bin" << false << N << true << false << "elevated" << false << 0 << 0;
    QTest::newRow("package, admin, started")
        << "bin" << true << S << true << false << "detached" << true << 0 << 0;
    // The administrator's plain start fails: the program keeps running and the upgrade-failed
    // message is shown once.
    QTest::newRow("package, admin, start failed")
        << "bin" << true << S << false << false << "detached" << false << 1 << 0;
    // With the package gone, a user gets no call and no message, while an administrator (next row)
    // also gets no call but sees the upgrade-failed message once.
    QTest::newRow("package, user, file missing")
        << "bin" << false << S << true << true << "" << false << 0 << 0;
    QTest::newRow("package, admin, file missing")
        << "bin" << true << S << true << true << "" << false << 1 << 0;
    QTest::newRow(".deb, user, started")
        << "deb" << false << S << true << false << "elevated" << false << 0 << 0;
    QTest::newRow(".deb, user, refused")
        << "deb" << false << R << true << false << "elevated" << false << 0 << 0;
    QTest::newRow(".deb, admin, started")
        << "deb" << true << S << true << false << "detached" << true << 0 << 0;
    // File-list route: always an elevated start of "update"; the program ends when it started.
    QTest::newRow("file list, user, started")
        << "list" << false << S << true << false << "elevated" << true << 0 << 0;
    // A refused elevated start of "update" shows the administrator-needed message once and the
    // program does not end; the same holds when the user is an administrator.
    QTest::newRow("file list, user, refused")
        << "list" << false << R << true << false << "elevated" << false << 0 << 1;
    QTest::newRow("file list, admin, started")
        << "list" << true << S << true << false << "elevated" << true << 0 << 0;
    QTest::newRow("file list, admin, refused")
        << "list" << true << R << true << false << "elevated" << false << 0 << 1;
    // Even with "update" missing, which starts nothing, the administrator-needed message is still
    // shown once.
    QTest::newRow("file list, update missing")
        << "list" << false << S << true << true << "" << false << 0 << 1;
}

void TestUpdateInstaller::runUpdate()
{
    QFETCH(QString, route);
    QFETCH(bool, administrator);
    QFETCH(QnElevatedStart, elevatedResult);
    QFETCH(bool, detachedOk);
    QFETCH(bool, fileMissing);
    QFETCH(QString, expectedCall);
    QFETCH(bool, ends);
    QFETCH(int, upgradeFailed);
    QFETCH(int, administratorNeeded);

    UpdateMain main;
    main.setEnvironment(m_env.environment());
    main.setConfigDir(m_env.appDir());
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    // The same bytes are served and, on the list route, hashed into the entry, so the MD5 and size
    // the downloader checks match what arrives.
    const QByteArray bytes = packageBytes(40000);
    if (route == "list") {
        m_env.cloud.setRoute("GET", "/files/a.bin", QnHttpResponse::raw(200, bytes));
        main.setFileList({QVariantMap{
            {"url", m_env.cloud.baseUrl() + "/files/a.bin"},
            {"path", "a.bin"},
            {"md5", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())},
            {"size", bytes.size()}}});
        // Only the "update" program is left out for a missing file on this route; a.bin itself
        // still downloads.
        if (!fileMissing)
            writeFile(m_env.appDir() + "/update", "#!/bin/sh\n");
    } else {
        m_env.offerPackage(route == "deb" ? "/dl/setup.deb" : "/dl/setup.bin", bytes);
        // Reads the offered package info so that onStartDown knows what to fetch.
        QVERIFY(UpdateTestEnv::check(main));
    }
    main.onStartDown();
    // The download has 10 seconds; the first argument of downloadFinished reports success and must
    // be true.
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.at(0).at(0).toBool());
    // On the package routes a missing file is made by deleting the package after a successful
    // download, just before runUpdate.
    if (route != "list" && fileMissing)
        QVERIFY(QFile::remove(main.packagePath()));

    // The rights and results are set only after the download, so that only runUpdate sees them.
    m_env.elevation->setAdministrator(administrator);
    m_env.elevation->setElevatedResult(elevatedResult);
    m_env.elevation->setDetachedResult(detachedOk);
    main.runUpdate();

    const QList<QnFakeElevation::Call> calls = m_env.elevation->calls();
    // runUpdate makes at most one call; the rows expect either none or exactly one.
    QCOMPARE(calls.size(), expectedCall.isEmpty() ? 0 : 1);
    if (!expectedCall.isEmpty()) {
        const QnFakeElevation::Call call = calls.at(0);
        QCOMPARE(call.elevated, expectedCall == "elevated");
        if (route == "list") {
            QCOMPARE(call.start.program, m_env.appDir() + "/update");
            QCOMPARE(call.start.arguments, QStringList());
            QCOMPARE(call.start.workingFolder, m_env.appDir());
        } else if (route == "deb") {
            QCOMPARE(call.start.program, QStringLiteral("apt-get"));
            QCOMPARE(call.start.arguments, (QStringList{"install", "-y", "./setup.deb"}));
            QCOMPARE(call.start.workingFolder, m_env.packageDir());
        } else {
            QCOMPARE(call.start.program, m_env.packageDir() + "/setup.bin");
            QCOMPARE(call.start.arguments, QStringList());
            QCOMPARE(call.start.workingFolder, m_env.packageDir());
        }
    }
    // exits holds each exit code requested; a row that ends expects exactly one exit, with code 0.
    QCOMPARE(m_env.exits, ends ? QList<int>{0} : QList<int>());
    QCOMPARE(m_env.upgradeFailedShown, upgradeFailed);
    QCOMPARE(m_env.administratorNeededShown, administratorNeeded);
}

// The same bytes as the offer sit at the package path, yet this UpdateMain never ran onStartDown,
// so runUpdate neither starts anything nor ends the program.
void TestUpdateInstaller::nothingDownloadedStartsNothing()
{
    // A package offered and present on disk, but not downloaded by this object: nothing starts.
    writeFile(m_env.packageDir() + "/setup.bin", "planted");
    m_env.offerPackage("/dl/setup.bin", "planted");
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    QVERIFY(UpdateTestEnv::check(main));
    main.runUpdate();
    QVERIFY(m_env.elevation->calls().isEmpty());
    QVERIFY(m_env.exits.isEmpty());
}

void TestUpdateInstaller::packageStartsThroughPkexec_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain executable") << "setup.run";
    QTest::newRow(".deb") << "QnLynClient_1.0.7_amd64.deb";
}

void TestUpdateInstaller::packageStartsThroughPkexec()
{
    QFETCH(QString, fileName);
    // Only the file name picks the case: a name ending in .deb goes through apt-get, any other
    // name is run as the package itself.
    const bool deb = fileName.endsWith(".deb");
    // The package (a script that leaves its working folder behind) and, for a .deb, a stand-in
    // apt-get that leaves its arguments and working folder behind. Each writes a file of its own
    // and then moves it into place, so that the file is never seen half written.
    QTemporaryDir out;
    // Both scripts write their output to this path in a temporary folder that is removed when the
    // case ends.
    const QString ran = out.filePath("ran");
    // A .deb is never executed, so its bytes are arbitrary; the plain package is a shell script
    // that writes its working folder.
    const QByteArray bytes =
        deb ? packageBytes(30000)
            : QStringLiteral("#!/bin/sh\npwd > '%1.part' && mv '%1.part' '%1'\n").arg(ran).toUtf8();
    m_env.offerPackage("/dl/" + fileName, bytes);
    // "run" is the mode that lets pkexec go through; tool puts an apt-get script on the same PATH,
    // printing its working folder and then one argument per line.
    FakePkexecOnPath pkexec("run");
    pkexec.tool(
        "apt-get",
        QStringLiteral("{ pwd; printf '%s\\n' \"$@\"; } > '%1.part' && mv '%1.part' '%1'\n").arg(ran));

    UpdateEnvironment env = m_env.environment();
    // env is a copy, so the real pkexec backend is used only by this UpdateMain while m_env keeps
    // its recording elevation.
    env.elevation = std::make_shared<UserPkexecElevation>();
    UpdateMain main;
    main.setEnvironment(env);
    main.setConfigDir(m_env.appDir());
    QVERIFY(UpdateTestEnv::check(main));
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    main.onStartDown();
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.at(0).at(0).toBool());
    main.runUpdate();

    // pkexec was asked, for the launcher, in the package folder.
    const QStringList handed = pkexec.arguments();
    // On failure the message shows every argument pkexec received, joined by '|'.
    QVERIFY2(handed.size() >= 3, qPrintable(handed.join('|')));
    // pkexec is given the qn-elevated-start launcher first and the package folder second, not the
    // package directly.
    QVERIFY(handed.at(0).endsWith("/qn-elevated-start"));
    QCOMPARE(handed.at(1), m_env.packageDir());
    // Polls for up to 10 seconds, because the started program may write its file only after
    // runUpdate has returned.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 10000);
    QFile result(ran);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(result.readAll()).trimmed().split('\n');
    // Compared with the canonical path, so a package folder reached through a symbolic link still
    // matches what pwd printed.
    QCOMPARE(lines.value(0), QDir(m_env.packageDir()).canonicalPath());
    if (deb)
        QCOMPARE(lines.mid(1), (QStringList{"install", "-y", "./" + fileName}));
    // The package has been given owner execute permission on the way to its start.
    QVERIFY(QFile::permissions(main.packagePath()) & QFile::ExeOwner);
    QVERIFY(m_env.exits.isEmpty()); // not administrator: the program stays
}

void TestUpdateInstaller::checkedPackageStartsLikeRunUpdate_data()
{
    QTest::addColumn<bool>("administrator");
    QTest::newRow("user: elevated, the program stays") << false;
    QTest::newRow("administrator: plain start, the program ends") << true;
}

// Shows that a passed MD5 check starts the downloaded package the same way runUpdate does:
// elevated for a user, plain for an administrator, with an exit of 0 only in the plain case.
void TestUpdateInstaller::checkedPackageStartsLikeRunUpdate()
{
    QFETCH(bool, administrator);
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    main.setConfigDir(m_env.appDir());
    m_env.offerPackage("/dl/setup.bin", packageBytes(20000));
    QVERIFY(UpdateTestEnv::check(main));
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    main.onStartDown();
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.at(0).at(0).toBool());
    m_env.elevation->setAdministrator(administrator);

    // The MD5 check passed: the package starts the way runUpdate starts it.
    main.onCheckedFinished(true);
    const QList<QnFakeElevation::Call> calls = m_env.elevation->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).elevated, !administrator);
    QCOMPARE(calls.at(0).start.program, main.packagePath());
    QCOMPARE(m_env.exits, administrator ? QList<int>{0} : QList<int>());
    QVERIFY(QFile::permissions(main.packagePath()) & QFile::ExeOwner);

    // A failed check starts nothing.
    m_env.elevation->clear();
    main.onCheckedFinished(false);
    QVERIFY(m_env.elevation->calls().isEmpty());
}

void TestUpdateInstaller::stagedUpdateProgram_data()
{
    // "" stages nothing, "file" stages a regular file, and "link" stages a symbolic link to
    // another file.
    QTest::addColumn<QString>("staged"); // "", "file" or "link"
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<QnElevatedRun>("runResult");
    QTest::addColumn<UpdateInstaller::Handover>("handover");
    // Passes a Handover value through unchanged, so each row streams it as that enum type.
    const auto H = [](UpdateInstaller::Handover h) { return h; };
    QTest::newRow("nothing staged") << "" << false << QnElevatedRun::Done
                                    << H(UpdateInstaller::Handover::NothingStaged);
    QTest::newRow("administrator moves it")
        << "file" << true << QnElevatedRun::Done << H(UpdateInstaller::Handover::Moved);
    QTest::newRow("user: elevated move")
        << "file" << false << QnElevatedRun::Done << H(UpdateInstaller::Handover::MovedElevated);
    QTest::newRow("user: move refused")
        << "file" << false << QnElevatedRun::Refused << H(UpdateInstaller::Handover::ElevatedMoveFailed);
    QTest::newRow("user: move failed")
        << "file" << false << QnElevatedRun::Failed << H(UpdateInstaller::Handover::ElevatedMoveFailed);
    // A staged link is never moved: a user gets ElevatedMoveFailed without any elevated call, and
    // an administrator gets MoveFailed.
    QTest::newRow("user: staged link not taken")
        << "link" << false << QnElevatedRun::Done << H(UpdateInstaller::Handover::ElevatedMoveFailed);
    QTest::newRow("administrator: staged link not taken")
        << "link" << true << QnElevatedRun::Done << H(UpdateInstaller::Handover::MoveFailed);
}

void TestUpdateInstaller::stagedUpdateProgram()
{
    QFETCH(QString, staged);
    QFETCH(bool, administrator);
    QFETCH(QnElevatedRun, runResult);
    QFETCH(UpdateInstaller::Handover, handover);

    // Where UpdateFiles stages the new update program inside appDir; the target it replaces is
    // appDir/update.
    const QString stagedPath = UpdateFiles::stagedUpdateProgram(m_env.appDir());
    const QString target = m_env.appDir() + "/update";
    // Clears anything staged before, and writes "old update" to the target, so the row's outcome
    // shows in the target's content.
    QFile::remove(stagedPath);
    writeFile(target, "old update");
    if (staged == "file")
        writeFile(stagedPath, "new update");
    if (staged == "link") {
        QVERIFY(QDir().mkpath(QFileInfo(stagedPath).absolutePath()));
        writeFile(m_env.appDir() + "/elsewhere", "not an update");
        // The link's own target holds "not an update", so taking the link would show up in
        // appDir/update.
        QVERIFY(QFile::link(m_env.appDir() + "/elsewhere", stagedPath));
    }
    m_env.elevation->setAdministrator(administrator);
    m_env.elevation->setRunResult(runResult);
    UpdateInstaller installer(*m_env.elevation);
    QCOMPARE(installer.takeStagedUpdateProgram(m_env.appDir()), handover);

    QFile current(target);
    QVERIFY(current.open(QIODevice::ReadOnly));
    // Only the Moved row expects the new content; in every other row, MovedElevated included, the
    // target still reads "old update".
    QCOMPARE(current.readAll(), handover == UpdateInstaller::Handover::Moved ? QByteArray("new update")
                                                                             : QByteArray("old update"));
    // A user's copy asks for the rights of the move alone, waiting for it; never runs a program
    // elevated that the user would see.
    const QList<QnFakeElevation::Call> calls = m_env.elevation->calls();
    // Only a regular staged file with no administrator leads to a call; the call is elevated and
    // waited for, and runs mv with -T, so the target is never treated as a folder, and with --, so
    // neither path is taken as an option.
    const bool elevatedMove = staged == "file" && !administrator;
    QCOMPARE(calls.size(), elevatedMove ? 1 : 0);
    if (elevatedMove) {
        QVERIFY(calls.at(0).elevated);
        QVERIFY(calls.at(0).waited);
        QCOMPARE(calls.at(0).start.program, QStringLiteral("mv"));
        QCOMPARE(calls.at(0).start.arguments, (QStringList{"-f", "-T", "--", stagedPath, target}));
    }
    // Removes the staged path so that the next row starts with nothing staged.
    QFile::remove(stagedPath);
}

void TestUpdateInstaller::stagedUpdateProgramThroughPkexec_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<UpdateInstaller::Handover>("handover");
    QTest::newRow("authorised") << "run" << UpdateInstaller::Handover::MovedElevated;
    // Mode "126" is the row for a dismissed prompt, which must come back as ElevatedMoveFailed.
    QTest::newRow("prompt dismissed") << "126" << UpdateInstaller::Handover::ElevatedMoveFailed;
}

void TestUpdateInstaller::stagedUpdateProgramThroughPkexec()
{
    QFETCH(QString, mode);
    QFETCH(UpdateInstaller::Handover, handover);
    const QString stagedPath = UpdateFiles::stagedUpdateProgram(m_env.appDir());
    const QString target = m_env.appDir() + "/update";
    writeFile(target, "old update");
    writeFile(stagedPath, "new update");

    FakePkexecOnPath pkexec(mode);
    // The real pkexec backend, used directly rather than through an UpdateEnvironment.
    UserPkexecElevation elevation;
    UpdateInstaller installer(elevation);
    QCOMPARE(installer.takeStagedUpdateProgram(m_env.appDir()), handover);

    // pkexec ran the move and nothing else: not the program, not the launcher.
    const QStringList handed = pkexec.arguments();
    // Six arguments: the path to mv followed by its five, so the launcher is not involved in this
    // move.
    QCOMPARE(handed.size(), 6);
    QVERIFY(handed.at(0).endsWith("/mv"));
    QCOMPARE(handed.mid(1), (QStringList{"-f", "-T", "--", stagedPath, target}));
    const bool moved = handover == UpdateInstaller::Handover::MovedElevated;
    QFile current(target);
    QVERIFY(current.open(QIODevice::ReadOnly));
    QCOMPARE(current.readAll(), moved ? QByteArray("new update") : QByteArray("old update"));
    // The staged file remains exactly when the move did not happen.
    QCOMPARE(QFile::exists(stagedPath), !moved);
    QFile::remove(stagedPath);
}

QTEST_MAIN(TestUpdateInstaller)
#include "tst_updateinstaller.moc"
