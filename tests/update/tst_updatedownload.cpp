/*
 * Runs UpdateMain's download side against the loopback HTTP fixture in UpdateTestEnv. A single
 * package offered by a check, or a list set with setFileList, is fetched by onStartDown and judged
 * by downloadFinished, downloadFailure, the files left behind and update.ini. init resets the
 * package folder, the ini, the recorded elevations and exits, the dialog counters and the cloud's
 * requests and routes before each test, so every test installs its own routes. After a failed
 * download, runUpdate is expected to start nothing. removeFolderTree, getFileMd5 and the Md5Check
 * thread are checked separately in temporary folders.
 */
#include "tests/update/UpdateTestEnv.h"
#include "update/src/Md5Check.h"
#include "update/src/UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QSettings>

// Registers UpdateFailure with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(UpdateFailure)

// The package download, the file-list route, update.ini, and the folder and MD5 helpers, against
// the loopback HTTP fixture.
class TestUpdateDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void packageDownloaded_data();
    void packageDownloaded();
    void failedDownloadLeavesNothing_data();
    void failedDownloadLeavesNothing();
    void acceptBeforeAnyOfferFails();
    void progressIs64Bit();
    void fileListRoute();
    void fileListMd5Mismatch();
    void fileListPathOutsideRefused();
    void removeFolderTree();
    void removeFolderTreeOnLinkedFolder();
    void fileMd5_data();
    void fileMd5();
    void md5CheckThread_data();
    void md5CheckThread();

private:
    // Gives "<missing>" for an unreadable file so a missing file can never compare equal to
    // expected content, not even to an empty one.
    QByteArray read(const QString &path) const;
    // Creates the parent folders first, so callers can write into nested paths that do not yet
    // exist.
    void writeFile(const QString &path, const QByteArray &bytes) const;

    UpdateTestEnv m_env;
};

void TestUpdateDownload::initTestCase()
{
    QVERIFY(m_env.start());
}

void TestUpdateDownload::init()
{
    // Clearing the routes here means a test that forgets to install one gets no answer from the
    // cloud rather than a leftover one from an earlier test.
    QDir(m_env.packageDir()).removeRecursively();
    QFile::remove(m_env.iniPath());
    m_env.elevation->clear();
    m_env.exits.clear();
    m_env.upgradeFailedShown = 0;
    m_env.administratorNeededShown = 0;
    m_env.cloud.clearRequests();
    m_env.cloud.clearRoutes();
}

QByteArray TestUpdateDownload::read(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestUpdateDownload::writeFile(const QString &path, const QByteArray &bytes) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TestUpdateDownload::packageDownloaded_data()
{
    QTest::addColumn<QString>("urlPath");
    QTest::addColumn<QString>("servedPath");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("upperCaseMd5");
    // Qt's reply reports a stale total last: after a redirect answered at once, Qt 5.15 sometimes
    // sends the first request a second time, on a second connection, and that answer's
    // "Content-Length: 0" is merged into the final answer's, so the reply's last progress reads
    // (size, 0). That depends on thread timing, so this row has the reply say it on purpose.
    QTest::addColumn<bool>("staleTotalLast");
    QTest::newRow("plain") << "/dl/setup.bin"
                           << "/dl/setup.bin"
                           << "setup.bin" << false << false;
    // The query holds an encoded slash, yet only the path decides the file name.
    QTest::newRow("query not in the name") << "/dl/setup.deb?token=a%2Fb"
                                           << "/dl/setup.deb"
                                           << "setup.deb" << false << false;
    // After a redirect the file keeps the name from the offered address, old.bin, not the served
    // one.
    QTest::newRow("redirect followed") << "/dl/old.bin"
                                       << "/dl/new.bin"
                                       << "old.bin" << false << false;
    QTest::newRow("redirect followed, stale total reported last") << "/dl/old.bin"
                                                                  << "/dl/new.bin"
                                                                  << "old.bin" << false << true;
    // The server is expected to see the decoded path; only the last segment, evil.deb, is used as
    // the name inside the package folder.
    QTest::newRow("encoded separators") << "/dl/..%2F..%2Fevil.deb"
                                        << "/dl/../../evil.deb"
                                        << "evil.deb" << false << false;
    QTest::newRow("upper-case MD5 offered") << "/dl/setup.bin"
                                            << "/dl/setup.bin"
                                            << "setup.bin" << true << false;
}

void TestUpdateDownload::packageDownloaded()
{
    QFETCH(QString, urlPath);
    QFETCH(QString, servedPath);
    QFETCH(QString, fileName);
    QFETCH(bool, upperCaseMd5);
    QFETCH(bool, staleTotalLast);

    // 300000 bytes, and the offer's size and MD5 are computed from the same bytes so verification
    // passes.
    const QByteArray bytes = packageBytes(300000);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    m_env.offerPackage(urlPath, bytes, bytes.size(), upperCaseMd5 ? md5.toUpper() : md5);
    // A redirect route is set only when the served path differs and the address has no encoded
    // slash; the encoded-separator row is instead routed directly under its decoded path.
    if (servedPath != urlPath.section('?', 0, 0) && !urlPath.contains("%2F")) {
        m_env.cloud.setRoute("GET", urlPath,
                             QnHttpResponse::redirect((m_env.cloud.baseUrl() + servedPath).toUtf8()));
        m_env.cloud.setRoute("GET", servedPath, QnHttpResponse::raw(200, bytes));
    } else {
        m_env.cloud.setRoute("GET", servedPath, QnHttpResponse::raw(200, bytes));
    }
    // An older package of the same name is replaced.
    writeFile(m_env.packageDir() + "/" + fileName, "old");

    UpdateMain main;
    main.setEnvironment(m_env.environment());
    main.setConfigDir(m_env.appDir());
    QVERIFY(UpdateTestEnv::check(main));
    QSignalSpy percent(&main, &UpdateMain::downloadPercent);
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    main.onStartDown();
    if (staleTotalLast) {
        // The package's reply (the same object across the redirect) reports a total of 0 right
        // after each progress report of its own.
        QNetworkReply *reply = nullptr;
        // Picks the package reply by its offered path right after onStartDown, before any redirect
        // has been followed.
        for (QNetworkReply *r : main.findChildren<QNetworkReply *>()) {
            if (r->url().path() == urlPath)
                reply = r;
        }
        QVERIFY(reply);
        // UpdateMain connected first, so it sees each real report before this extra one; the
        // re-emitted report has total 0, which the guard skips, so the slot does not recurse, and
        // the last percent below must still be the full size.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
            if (total != 0)
                emit reply->downloadProgress(received, 0);
        });
    }
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(main.downloadFailure(), UpdateFailure::None);
    QVERIFY(!percent.isEmpty());
    // Both received and total of the final progress report must equal the package size, never a
    // stale total of 0.
    QCOMPARE(percent.last().at(0).toLongLong(), qlonglong(bytes.size()));
    QCOMPARE(percent.last().at(1).toLongLong(), qlonglong(bytes.size()));
    QCOMPARE(main.packagePath(), m_env.packageDir() + "/" + fileName);
    QCOMPARE(read(main.packagePath()), bytes);
    QCOMPARE(QDir(m_env.packageDir()).entryList(QDir::Files), QStringList{fileName}); // no temporary left
    // The package folder must grant no read to group or others and no write to others.
    QCOMPARE(QFile::permissions(m_env.packageDir()) &
                 (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
             QFile::Permissions());
    QSettings ini(m_env.iniPath(), QSettings::IniFormat);
    // The single-package route records need 0 with move and back false, unlike the file-list
    // route's need 1 and move true.
    QCOMPARE(ini.value("update/need").toString(), QStringLiteral("0"));
    QCOMPARE(ini.value("update/move").toString(), QStringLiteral("false"));
    QCOMPARE(ini.value("update/back").toString(), QStringLiteral("false"));
}

void TestUpdateDownload::failedDownloadLeavesNothing_data()
{
    QTest::addColumn<QString>("fault");
    // fetched tells whether any request for the package may reach the cloud.
    QTest::addColumn<bool>("fetched"); // the package address was asked for
    // A package that is not what the offer says (or an offer that gives nothing to check it by) is
    // a verification failure, told apart from the network's.
    QTest::addColumn<UpdateFailure>("failure");
    const auto N = UpdateFailure::Network;
    const auto V = UpdateFailure::Verification;
    QTest::newRow("404") << "404" << true << N;
    QTest::newRow("size mismatch") << "size" << true << V;
    QTest::newRow("MD5 mismatch") << "md5" << true << V;
    QTest::newRow("connection dropped") << "drop" << true << N;
    QTest::newRow("ftp address") << "ftp" << false << V;
    QTest::newRow("file address") << "file" << false << V;
    QTest::newRow("no MD5 offered") << "nomd5" << false << V;
    QTest::newRow("no size offered") << "nosize" << false << V;
}

void TestUpdateDownload::failedDownloadLeavesNothing()
{
    QFETCH(QString, fault);
    QFETCH(bool, fetched);
    QFETCH(UpdateFailure, failure);

    const QByteArray bytes = packageBytes(200000);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    // The size is offered one byte too large or as 0, and the MD5 as 32 wrong digits or empty,
    // depending on the row.
    m_env.offerPackage("/dl/setup.bin", bytes,
                       fault == "size"     ? bytes.size() + 1
                       : fault == "nosize" ? 0
                                           : bytes.size(),
                       fault == "md5"     ? QString(32, 'a')
                       : fault == "nomd5" ? QString("")
                                          : md5);
    if (fault == "404")
        m_env.cloud.setRoute("GET", "/dl/setup.bin", QnHttpResponse::raw(404, "no such file"));
    if (fault == "drop")
        m_env.cloud.setRoute("GET", "/dl/setup.bin", QnHttpResponse::dropped());
    if (fault == "ftp" || fault == "file") {
        // These rows replace the offer with one whose address is not http or https, so the
        // download must be refused before any request.
        m_env.offer(
            QJsonObject{{"app_url", fault == "ftp" ? "ftp://127.0.0.1/dl/setup.bin" : "file:///etc/passwd"},
                        {"app_version", "1.0.7"},
                        {"app_size", bytes.size()},
                        {"md5", md5}});
    }
    // A previous file of the same name is in place: when the package was fetched it must be gone
    // afterwards, otherwise it may remain.
    writeFile(m_env.packageDir() + "/setup.bin", "older download");

    UpdateMain main;
    main.setEnvironment(m_env.environment());
    main.setConfigDir(m_env.appDir());
    QVERIFY(UpdateTestEnv::check(main));
    // Requests are cleared after the check so only download requests are counted.
    m_env.cloud.clearRequests();
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    main.onStartDown();
    // Refused downloads may report before returning from onStartDown, so an already filled spy is
    // accepted without waiting.
    QVERIFY(!finished.isEmpty() || finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(main.downloadFailure(), failure);
    // A dropped connection is asked again once by Qt's network access.
    QCOMPARE(m_env.cloud.requests().isEmpty(), !fetched);
    QVERIFY(!QFile::exists(m_env.packageDir() + "/setup.bin") || !fetched);
    if (QDir(m_env.packageDir()).exists())
        QVERIFY(QDir(m_env.packageDir()).entryList(QDir::Files).size() <= (fetched ? 0 : 1));
    QSettings ini(m_env.iniPath(), QSettings::IniFormat);
    // A failed download must not write the update group, which would mark an update as ready.
    QVERIFY(!ini.childGroups().contains("update"));
    QCOMPARE(m_env.upgradeFailedShown, 0); // the package route only logs

    // Nothing can be started afterwards.
    main.runUpdate();
    QVERIFY(m_env.elevation->calls().isEmpty());
    QVERIFY(m_env.exits.isEmpty());
}

void TestUpdateDownload::acceptBeforeAnyOfferFails()
{
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    main.setConfigDir(m_env.appDir());
    // A file already in the update folder must survive, because with no offer there is nothing to
    // replace it with.
    writeFile(main.updateDir() + "/kept.txt", "kept");
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    main.onStartDown();
    // With no offer, failure is reported during onStartDown itself and nothing is requested.
    QCOMPARE(finished.size(), 1); // at once
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(read(main.updateDir() + "/kept.txt"), QByteArray("kept"));
    QSettings ini(m_env.iniPath(), QSettings::IniFormat);
    QVERIFY(!ini.childGroups().contains("update"));
    main.runUpdate();
    QVERIFY(m_env.elevation->calls().isEmpty());
    QVERIFY(m_env.exits.isEmpty());
    QCOMPARE(m_env.cloud.requests().size(), 0);
}

void TestUpdateDownload::progressIs64Bit()
{
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    QSignalSpy percent(&main, &UpdateMain::downloadPercent);
    // A download report passes through unchanged, even beyond 32 bits.
    main.onDownloadProgress(Q_INT64_C(5368709119), Q_INT64_C(5368709120));
    main.onCheckProgress(Q_INT64_C(2684354560), Q_INT64_C(5368709120));
    QCOMPARE(percent.size(), 2);
    QCOMPARE(percent.at(0).at(0).toLongLong(), Q_INT64_C(5368709119));
    QCOMPARE(percent.at(0).at(1).toLongLong(), Q_INT64_C(5368709120));
    // The check runs the bar from 90 % to 100 %: total x 0.9 + checked x 0.1.
    QCOMPARE(percent.at(1).at(0).toLongLong(), Q_INT64_C(5100273664));
    QCOMPARE(percent.at(1).at(1).toLongLong(), Q_INT64_C(5368709120));
}

void TestUpdateDownload::fileListRoute()
{
    const QByteArray a = packageBytes(5000);
    // Dropping the first 7 bytes gives 69993 bytes whose content differs from the start of a.
    const QByteArray b = packageBytes(70000).mid(7);
    m_env.cloud.setRoute("GET", "/files/a.bin", QnHttpResponse::raw(200, a));
    m_env.cloud.setRoute("GET", "/files/b.so", QnHttpResponse::raw(200, b));
    const auto md5 = [](const QByteArray &x) {
        return QString::fromLatin1(QCryptographicHash::hash(x, QCryptographicHash::Md5).toHex());
    };
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    main.setConfigDir(m_env.appDir());
    writeFile(main.updateDir() + "/stale.txt", "stale");
    // Each entry gives an address, a path relative to the update folder, an MD5 and a size;
    // "lib/b.so" needs a subfolder created.
    main.setFileList({QVariantMap{{"url", m_env.cloud.baseUrl() + "/files/a.bin"},
                                  {"path", "a.bin"},
                                  {"md5", md5(a)},
                                  {"size", a.size()}},
                      QVariantMap{{"url", m_env.cloud.baseUrl() + "/files/b.so"},
                                  {"path", "lib/b.so"},
                                  {"md5", md5(b)},
                                  {"size", b.size()}}});
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    QSignalSpy percent(&main, &UpdateMain::downloadPercent);
    main.onStartDown();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!percent.isEmpty());
    QCOMPARE(read(main.updateDir() + "/a.bin"), a);
    QCOMPARE(read(main.updateDir() + "/lib/b.so"), b);
    QVERIFY(!QFile::exists(main.updateDir() + "/stale.txt")); // the folder is emptied first
    // checkUpdateFiles confirms the files on disk against the list after the download.
    QVERIFY(main.checkUpdateFiles());
    QSettings ini(m_env.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("update/need").toString(), QStringLiteral("1"));
    QCOMPARE(ini.value("update/move").toString(), QStringLiteral("true"));
    QCOMPARE(ini.value("update/back").toString(), QStringLiteral("false"));
    QCOMPARE(m_env.upgradeFailedShown, 0);
}

void TestUpdateDownload::fileListMd5Mismatch()
{
    const QByteArray a = packageBytes(5000);
    m_env.cloud.setRoute("GET", "/files/a.bin", QnHttpResponse::raw(200, a));
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    main.setConfigDir(m_env.appDir());
    main.setFileList({QVariantMap{{"url", m_env.cloud.baseUrl() + "/files/a.bin"},
                                  {"path", "a.bin"},
                                  {"md5", QString(32, 'b')},
                                  {"size", a.size()}}});
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    main.onStartDown();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // Unlike the package route, a file-list verification failure shows the upgrade-failed dialog
    // once, and the bad file is deleted.
    QCOMPARE(m_env.upgradeFailedShown, 1);
    QCOMPARE(main.downloadFailure(), UpdateFailure::Verification);
    QVERIFY(!QFile::exists(main.updateDir() + "/a.bin"));
    QVERIFY(!main.checkUpdateFiles());
    QSettings ini(m_env.iniPath(), QSettings::IniFormat);
    QVERIFY(!ini.childGroups().contains("update"));
    main.runUpdate();
    QVERIFY(m_env.elevation->calls().isEmpty());
}

void TestUpdateDownload::fileListPathOutsideRefused()
{
    m_env.cloud.setRoute("GET", "/files/a.bin", QnHttpResponse::raw(200, "x"));
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    // The path leaves the update folder, so the whole list is refused during onStartDown, before
    // any request, with no config folder needed.
    main.setFileList({QVariantMap{{"url", m_env.cloud.baseUrl() + "/files/a.bin"},
                                  {"path", "../escaped.bin"},
                                  {"md5", "9dd4e461268c8034f5c8564e155c67a6"},
                                  {"size", 1}}});
    QSignalSpy finished(&main, &UpdateMain::downloadFinished);
    main.onStartDown();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!QFile::exists(QFileInfo(main.updateDir()).absolutePath() + "/escaped.bin"));
    QCOMPARE(m_env.cloud.requests().size(), 0);
}

void TestUpdateDownload::removeFolderTree()
{
    QTemporaryDir dir;
    const QString top = dir.filePath("update");
    // A folder that does not exist counts as removed.
    QVERIFY(UpdateMain::removeFolderTree(dir.filePath("missing")));

    const QString outside = dir.filePath("outside");
    writeFile(outside + "/keep.txt", "keep");
    writeFile(top + "/a.txt", "a");
    writeFile(top + "/sub/.hidden", "h");
    writeFile(top + "/sub/deeper/readonly.txt", "r");
    // The read-only file, the hidden file and the three kinds of link must all be removed along
    // with the tree.
    QVERIFY(QFile::setPermissions(top + "/sub/deeper/readonly.txt", QFile::ReadOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(outside, top + "/sub/linked-folder"));
    QVERIFY(QFile::link(outside + "/keep.txt", top + "/linked-file"));
    QVERIFY(QFile::link(dir.filePath("nowhere"), top + "/dangling"));

    QVERIFY(UpdateMain::removeFolderTree(top));
    QVERIFY(!QFileInfo::exists(top));
    // Links are removed as links: the target folder and file outside the tree keep their content
    // and no new entries.
    QCOMPARE(read(outside + "/keep.txt"), QByteArray("keep"));
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
}

void TestUpdateDownload::removeFolderTreeOnLinkedFolder()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("outside/keep.txt"), "keep");
    // Here the top folder itself is a link; it is removed while the folder it points to keeps its
    // file.
    QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("update")));
    QVERIFY(UpdateMain::removeFolderTree(dir.filePath("update")));
    QVERIFY(!QFileInfo(dir.filePath("update")).isSymLink());
    QCOMPARE(read(dir.filePath("outside/keep.txt")), QByteArray("keep"));
}

void TestUpdateDownload::fileMd5_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("md5");
    // RFC 1321, appendix A.5.
    QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest")
                                    << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("numbers")
        << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
        << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
    // 12305 bytes: three full 4096-byte pieces plus 17, so a piece-by-piece hash must handle the
    // rest.
    const QByteArray big = packageBytes(3 * 4096 + 17); // several 4096-byte pieces and a rest
    QTest::newRow("several pieces") << big << QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex();
}

void TestUpdateDownload::fileMd5()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, md5);
    QTemporaryDir dir;
    writeFile(dir.filePath("f"), content);
    QCOMPARE(UpdateMain::getFileMd5(dir.filePath("f")), md5);
    // A missing file gives an empty result rather than a digest.
    QCOMPARE(UpdateMain::getFileMd5(dir.filePath("missing")), QByteArray());
}

void TestUpdateDownload::md5CheckThread_data()
{
    QTest::addColumn<bool>("rightMd5");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("result");
    QTest::newRow("match") << true << true << true;
    QTest::newRow("mismatch") << false << true << false;
    QTest::newRow("missing file") << true << false << false;
}

void TestUpdateDownload::md5CheckThread()
{
    QFETCH(bool, rightMd5);
    QFETCH(bool, exists);
    QFETCH(bool, result);
    QTemporaryDir dir;
    // 2097157 bytes: two full 1048576-byte pieces and 5 more, so three progress reports are
    // expected: 1048576, 2097152 and 2097157.
    const QByteArray bytes = packageBytes(2 * 1048576 + 5); // three pieces
    if (exists)
        writeFile(dir.filePath("f"), bytes);
    Md5Check check;
    check.setFile(dir.filePath("f"),
                  rightMd5
                      ? QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
                      : QString(32, 'c'));
    // The check reports from its own thread: taken here queued, as UpdateMain takes them.
    QList<QPair<qlonglong, qlonglong>> progress;
    QList<bool> finished;
    // The lambdas capture locals by reference; they run only inside the QTRY loop below, which
    // spins the event loop for the queued calls.
    connect(
        &check, &Md5Check::checkProgress, this,
        [&](qlonglong done, qlonglong total) { progress.append(qMakePair(done, total)); },
        Qt::QueuedConnection);
    connect(
        &check, &Md5Check::checkedFinished, this, [&](bool r) { finished.append(r); }, Qt::QueuedConnection);
    check.start();
    // Waits for the queued result first, then joins the thread so it has ended before the locals
    // go out of scope.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(check.wait(5000));
    QCOMPARE(finished.at(0), result);
    // A missing file reports no progress at all, only a false result.
    QCOMPARE(progress.size(), exists ? 3 : 0);
    if (exists) {
        QCOMPARE(progress.at(0).first, qlonglong(1048576));
        QCOMPARE(progress.last().first, qlonglong(bytes.size()));
        QCOMPARE(progress.last().second, qlonglong(bytes.size()));
    }
}

QTEST_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
