/*
 * Exercises the updater's check path with Qt Test. The pure helpers (UpdateCheck::evaluateState
 * and sizeValue, UpdateFiles::folderId, isPackageUrl and packageFileName, QnMd5::isHexDigest) are
 * driven by data rows. UpdateMain is run end to end against the loopback cloud held by the shared
 * UpdateTestEnv. Each cloud test installs its getupdate answer, builds a fresh UpdateMain with
 * m_env.environment() and calls checkNewUpdate. It then waits in checksSettled until no request is
 * left before reading the signal spies and getUpdateInfo.
 */
#include "common/hash/QnMd5.h"
#include "tests/update/UpdateTestEnv.h"
#include "update/src/UpdateCheck.h"
#include "update/src/UpdateFiles.h"

#include <QNetworkReply>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

// The update check: the version rule, the reply format, the folder id, and UpdateMain against a
// loopback cloud.
class TestUpdateCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void versionRule_data();
    void versionRule();
    void folderId_data();
    void folderId();
    void updateFolders();
    void sizeValue_data();
    void sizeValue();
    void packageUrl_data();
    void packageUrl();
    void packageFileName_data();
    void packageFileName();
    void md5Text();
    void checkThroughCloud_data();
    void checkThroughCloud();
    void repeatedKeyRefused_data();
    void repeatedKeyRefused();
    void requestAndExeName();
    void fiveGiBReportedExactly();
    void failedCheckKeepsLastResult();
    void unansweredCheckEndsQuietly();

private:
    // Shared by every test and started once; this class has no init(), so routes set by one test
    // stay for the next, and each cloud test sets its own getupdate answer first.
    UpdateTestEnv m_env;
};

namespace {

// Waits until every check request of main has been answered and handled.
bool checksSettled(UpdateMain &main)
{
    // Treats main as settled once it has no QNetworkReply child left, so it counts on each check
    // reply being parented to main and removed after it is handled; qWaitFor gives up after 10000
    // ms and returns false, which the callers' QVERIFY turns into a failure instead of a hang.
    return QTest::qWaitFor([&] { return main.findChildren<QNetworkReply *>().isEmpty(); }, 10000);
}

} // namespace

void TestUpdateCheck::initTestCase()
{
    // Every later test needs the loopback cloud and the redirected home folder, so a failed start
    // stops the whole run here.
    QVERIFY(m_env.start());
}

void TestUpdateCheck::versionRule_data()
{
    // state is the expected evaluateState result for a server version against the running 1.0.6: 0
    // no newer version, 1 newer, 2 newer and forced, -1 as the existing note below says.
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("force");
    QTest::addColumn<int>("state");
    // Running version 1.0.6; -1: fewer than three parts, the state stays.
    QTest::newRow("1.0.7") << "1.0.7" << 0 << 1;
    QTest::newRow("1.1.0") << "1.1.0" << 0 << 1;
    QTest::newRow("2.0.0") << "2.0.0" << 0 << 1;
    QTest::newRow("1.0.6") << "1.0.6" << 0 << 0;
    QTest::newRow("1.0.6.9: fourth part ignored") << "1.0.6.9" << 0 << 0;
    QTest::newRow("0.9.9") << "0.9.9" << 0 << 0;
    // Forcing only matters for a newer version: 1.0.7 with force 1 gives 2, 1.0.6 with force 1
    // stays 0, and the last row shows force 2 is treated as not forced.
    QTest::newRow("1.0.7 forced") << "1.0.7" << 1 << 2;
    QTest::newRow("1.0.6 forced") << "1.0.6" << 1 << 0;
    // "1..7" splits into "1", "" and "7"; the empty part converts to 0, so it compares as 1.0.7
    // and is newer.
    QTest::newRow("1..7: empty part counts 0") << "1..7" << 0 << 1;
    // Dropping the one-space part leaves only two parts, which is the too-short case that yields
    // -1.
    QTest::newRow("1. .7: one-space part dropped") << "1. .7" << 0 << -1;
    QTest::newRow("1.0") << "1.0" << 0 << -1;
    // Parts compare as integers, so 10 beats 6 even though "10" sorts before "6" as text.
    QTest::newRow("numbers, not text: 1.0.10") << "1.0.10" << 0 << 1;
    QTest::newRow("not numbers count 0") << "a.b.c" << 0 << 0;
    QTest::newRow("force other than 1") << "1.0.7" << 2 << 1;
}

void TestUpdateCheck::versionRule()
{
    QFETCH(QString, server);
    QFETCH(int, force);
    QFETCH(int, state);
    // The running version is passed as three separate part strings, with the force flag last as an
    // int.
    QCOMPARE(UpdateCheck::evaluateState(server, "1", "0", "6", force), state);
}

void TestUpdateCheck::folderId_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("id");
    // Expected ids are the Base64 of the path with no padding, and as the row names say, Base64
    // '/' and '+' characters are removed rather than replaced.
    QTest::newRow("C:/a") << "C:/a"
                          << "QzovYQ";
    QTest::newRow("Linux folder") << "/opt/qnlyn"
                                  << "L29wdC9xbmx5bg";
    QTest::newRow("slash in Base64 removed") << "?>?"
                                             << "Pz4";
    QTest::newRow("plus in Base64 removed") << "~~~"
                                            << "fn5";
    // The path is taken as UTF-8 bytes before encoding, so non-ASCII folder names still give a
    // stable id.
    QTest::newRow("UTF-8 text") << QString::fromUtf8("/home/\xe8\x80\x81\xe5\xb8\x88") << "L2hvbWUv6ICB5biI";
}

void TestUpdateCheck::folderId()
{
    QFETCH(QString, appDir);
    QFETCH(QString, id);
    QCOMPARE(UpdateFiles::folderId(appDir), id);
}

void TestUpdateCheck::updateFolders()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // AppDataLocation must sit under the fixture's temporary home, so the folders made below never
    // land in the real user profile.
    QVERIFY(data.startsWith(m_env.home.path()));
    // The update folder is the app data location plus "/update/" plus the folder id of the
    // application folder, and the staged program sits inside it as "update".
    QCOMPARE(UpdateFiles::updateDir("C:/a"), data + "/update/QzovYQ");
    QCOMPARE(UpdateFiles::stagedUpdateProgram("C:/a"), data + "/update/QzovYQ/update");
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    // UpdateMain derives its folder from the environment's appDir, giving the same result as the
    // static helper.
    QCOMPARE(main.updateDir(), UpdateFiles::updateDir(m_env.appDir()));
    QVERIFY(QFileInfo(data + "/update").isDir()); // the parent is made at construction
}

void TestUpdateCheck::sizeValue_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("size");
    // sizeValue accepts a JSON number or a string of plain digits; the 5 GiB rows (5368709120)
    // exceed 32 bits and must come back whole as qint64.
    QTest::newRow("number") << QJsonValue(1048576) << qint64(1048576);
    QTest::newRow("5 GiB") << QJsonValue(5368709120.0) << qint64(5368709120);
    // Fractions are rounded to the nearest integer: 1.6 gives 2.
    QTest::newRow("rounded") << QJsonValue(1.6) << qint64(2);
    QTest::newRow("digits") << QJsonValue("1048576") << qint64(1048576);
    QTest::newRow("5 GiB digits") << QJsonValue("5368709120") << qint64(5368709120);
    // Every value that is negative, signed, not only digits, missing or beyond qint64 range
    // (1e300) gives 0.
    QTest::newRow("negative") << QJsonValue(-5) << qint64(0);
    QTest::newRow("signed text") << QJsonValue("-1") << qint64(0);
    QTest::newRow("text") << QJsonValue("12MB") << qint64(0);
    QTest::newRow("missing") << QJsonValue() << qint64(0);
    QTest::newRow("huge") << QJsonValue(1e300) << qint64(0);
}

void TestUpdateCheck::sizeValue()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, size);
    QCOMPARE(UpdateCheck::sizeValue(value), size);
}

void TestUpdateCheck::packageUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    // Only http and https are accepted, in any letter case, and only with a host and without user
    // information; relative and empty addresses are refused.
    QTest::newRow("http") << "http://cdn.example/setup.deb" << true;
    QTest::newRow("https") << "https://cdn.example/a/setup.bin?x=1" << true;
    QTest::newRow("HTTPS upper case") << "HTTPS://cdn.example/setup.deb" << true;
    QTest::newRow("ftp") << "ftp://cdn.example/setup.deb" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("no host") << "http:///setup.deb" << false;
    QTest::newRow("user information") << "http://user:pw@cdn.example/setup.deb" << false;
    QTest::newRow("relative") << "/setup.deb" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUpdateCheck::packageUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QCOMPARE(UpdateFiles::isPackageUrl(QUrl(url)), accepted);
}

void TestUpdateCheck::packageFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    // The name is the last path segment, with the query never considered.
    QTest::newRow("plain") << "http://h/dl/setup.exe"
                           << "setup.exe";
    QTest::newRow("query left out") << "http://h/dl/setup.deb?token=a/b&x=../../y"
                                    << "setup.deb";
    // Percent-decoding happens before the last segment is taken: "..%2F..%2Fbashrc" becomes
    // "../../bashrc", whose last segment is "bashrc".
    QTest::newRow("encoded separators") << "http://h/dl/..%2F..%2Fbashrc"
                                        << "bashrc";
    // A segment of ".." or an empty one falls back to "package", and a leading dot is stripped, so
    // ".profile" becomes "profile".
    QTest::newRow("dot-dot") << "http://h/dl/.."
                             << "package";
    QTest::newRow("hidden name") << "http://h/dl/.profile"
                                 << "profile";
    QTest::newRow("folder") << "http://h/dl/"
                            << "package";
    // After decoding, the space, the '$' and the backslash each become '_', giving "a_b__.deb".
    QTest::newRow("odd characters") << "http://h/dl/a%20b$%5C.deb"
                                    << "a_b__.deb";
    // A 300-character stem is cut to 124 characters while ".deb" is kept, 128 characters in all.
    QTest::newRow("long name keeps its suffix")
        << "http://h/" + QString(300, 'a') + ".deb" << QString(124, 'a') + ".deb";
}

void TestUpdateCheck::packageFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(UpdateFiles::packageFileName(QUrl(url)), name);
}

void TestUpdateCheck::md5Text()
{
    // Exactly 32 hex digits in either case are accepted; 31 or 33 characters, a non-hex letter, or
    // an empty string are refused.
    QVERIFY(QnMd5::isHexDigest("d41d8cd98f00b204e9800998ecf8427e"));
    QVERIFY(QnMd5::isHexDigest("D41D8CD98F00B204E9800998ECF8427E"));
    QVERIFY(!QnMd5::isHexDigest("d41d8cd98f00b204e9800998ecf8427"));
    QVERIFY(!QnMd5::isHexDigest("g41d8cd98f00b204e9800998ecf8427e"));
    QVERIFY(!QnMd5::isHexDigest("d41d8cd98f00b204e9800998ecf8427e0"));
    QVERIFY(!QnMd5::isHexDigest(""));
}

void TestUpdateCheck::checkThroughCloud_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("packageMode");
    const QJsonObject info{{"app_url", "http://h/setup.deb"},
                           {"app_version", "1.0.7"},
                           {"app_update_desc", "n"},
                           {"app_size", 3145728},
                           {"md5", "d41d8cd98f00b204e9800998ecf8427e"}};
    // Builds the cloud envelope: a "code", then "data" holding "has_update" and "update_info".
    const auto reply = [](const QJsonObject &updateInfo, int code = 200, bool has = true) {
        return QJsonObject{{"code", code},
                           {"data", QJsonObject{{"has_update", has}, {"update_info", updateInfo}}}};
    };
    QJsonObject forced = info;
    forced["app_force_update"] = 1;
    QJsonObject spaced = info;
    spaced["app_version"] = "1. .7";
    // A result is signalled, and package mode entered, only when HTTP status, "code" and
    // "has_update" all agree (200, 200, true) and the reply is a full object.
    QTest::newRow("newer") << reply(info) << 200 << true << 1 << true;
    QTest::newRow("forced") << reply(forced) << 200 << true << 2 << true;
    // The version here has too few parts, so evaluateState yields -1, the previous state 0 stays,
    // yet the offer is still signalled and package mode is still set.
    QTest::newRow("fewer parts: old state, still signalled") << reply(spaced) << 200 << true << 0 << true;
    QTest::newRow("code 500") << reply(info, 500) << 200 << false << 0 << false;
    QTest::newRow("has_update false") << reply(info, 200, false) << 200 << false << 0 << false;
    QTest::newRow("HTTP 404") << reply(info) << 404 << false << 0 << false;
    QTest::newRow("not an object") << QJsonObject() << 200 << false << 0 << false;
}

void TestUpdateCheck::checkThroughCloud()
{
    QFETCH(QJsonObject, reply);
    QFETCH(int, httpStatus);
    QFETCH(bool, signalled);
    QFETCH(int, state);
    QFETCH(bool, packageMode);

    m_env.cloud.setRoute("GET", "/classroom/v1/appmanager/getupdate",
                         QnHttpResponse::json(reply, httpStatus));
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    QSignalSpy checkState(&main, &UpdateMain::checkState);
    QSignalSpy updateInfo(&main, &UpdateMain::updateInfo);
    // checkNewUpdate returns 0 at once; the answer arrives asynchronously, hence the wait for
    // settling before any check.
    QCOMPARE(main.checkNewUpdate("1", "0", "6", "id"), 0);
    QVERIFY(checksSettled(main));
    QCOMPARE(checkState.size(), signalled ? 1 : 0);
    QCOMPARE(updateInfo.size(), signalled ? 1 : 0);
    QCOMPARE(main.packageMode(), packageMode);
    QCOMPARE(main.getUpdateInfo().value("state").toInt(), state);
    // The force flag follows the state alone: only state 2 counts as a forced update.
    QCOMPARE(main.isForceUpdate(), state == 2);
    if (signalled) {
        // checkState carries the state first and the update description third; updateInfo carries
        // the offered size, here 3145728, first.
        QCOMPARE(checkState.at(0).at(0).toInt(), state);
        QCOMPARE(checkState.at(0).at(2).toString(), QStringLiteral("n"));
        QCOMPARE(updateInfo.at(0).at(0).toLongLong(), 3145728);
        QCOMPARE(
            main.getUpdateInfo().value("ver").toString(),
            reply.value("data").toObject().value("update_info").toObject().value("app_version").toString());
    }
}

void TestUpdateCheck::repeatedKeyRefused_data()
{
    // Each body would offer 1.0.7 if the last of the repeated values counted.
    QTest::addColumn<QByteArray>("body");
    const QByteArray info =
        R"({"app_url":"http://h/setup.deb","app_version":"1.0.7","app_size":3,"md5":"x"})";
    QTest::newRow("update_info repeated")
        << QByteArray(R"({"code":200,"data":{"has_update":true,"update_info":{},)"
                      R"("update_info":)" +
                      info + "}}");
    QTest::newRow("app_version repeated, first nested")
        << QByteArray(R"({"code":200,"data":{"has_update":true,"update_info":{"app_version":{"a":[1]},)" +
                      info.mid(1) + "}}");
    // Here the first "code" is 500 and the second 200, so taking either copy alone would give a
    // different answer; refusal avoids both.
    QTest::newRow("data repeated") << QByteArray(
        R"({"code":500,"data":[],"code":200,"data":{"has_update":true,)"
        R"("update_info":)" +
        info + "}}");
}

void TestUpdateCheck::repeatedKeyRefused()
{
    QFETCH(QByteArray, body);
    m_env.cloud.setRoute("GET", "/classroom/v1/appmanager/getupdate",
                         QnHttpResponse::raw(200, body, "application/json"));
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    QSignalSpy checkState(&main, &UpdateMain::checkState);
    QCOMPARE(main.checkNewUpdate("1", "0", "6", "id"), 0);
    QVERIFY(checksSettled(main));
    QCOMPARE(checkState.size(), 0);
    QCOMPARE(main.getUpdateInfo().value("state").toInt(), 0);
    QVERIFY(!main.packageMode());
}

void TestUpdateCheck::requestAndExeName()
{
    // offer installs a getupdate answer; the recorded requests are cleared after it so only this
    // check's request is read back.
    m_env.offer(QJsonObject{{"app_version", "1.0.7"}});
    m_env.cloud.clearRequests();
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    // Setting the config folder is what makes the check write exe/exeName into the ini read back
    // below.
    main.setConfigDir(m_env.appDir());
    QVERIFY(UpdateTestEnv::check(main));
    const QnHttpRecordedRequest request = m_env.cloud.requests().value(0);
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/classroom/v1/appmanager/getupdate"));
    // The appid is sent in the query string of a GET, with a form content type header even though
    // no body is sent.
    QCOMPARE(request.query, QByteArray("appid=0c5a6b1e-2f3d-4a5b-8c7d-9e0f1a2b3c4d"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QSettings ini(m_env.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("exe/exeName").toString(), QCoreApplication::applicationName());
}

void TestUpdateCheck::fiveGiBReportedExactly()
{
    // The size is given as a JSON double of exactly 5 GiB, and both the updateInfo signal and the
    // "totalsize" entry must keep it without 32-bit truncation.
    m_env.offer(
        QJsonObject{{"app_version", "1.0.7"}, {"app_size", 5368709120.0}, {"app_update_desc", "big"}});
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    QSignalSpy updateInfo(&main, &UpdateMain::updateInfo);
    QVERIFY(UpdateTestEnv::check(main));
    QCOMPARE(updateInfo.at(0).at(0).toLongLong(), Q_INT64_C(5368709120));
    QCOMPARE(main.getUpdateInfo().value("totalsize").toLongLong(), Q_INT64_C(5368709120));
}

void TestUpdateCheck::failedCheckKeepsLastResult()
{
    m_env.offer(QJsonObject{{"app_version", "1.0.7"}, {"app_update_desc", "first"}, {"app_force_update", 1}});
    UpdateMain main;
    main.setEnvironment(m_env.environment());
    QVERIFY(UpdateTestEnv::check(main));
    // The second check gets code 500, a failed check, which must leave the first check's state 2,
    // version and description untouched.
    m_env.cloud.setRoute("GET", "/classroom/v1/appmanager/getupdate", QnHttpResponse::json({{"code", 500}}));
    main.checkNewUpdate("1", "0", "6", "id");
    QVERIFY(checksSettled(main));
    const QVariantMap info = main.getUpdateInfo();
    QCOMPARE(info.value("state").toInt(), 2);
    QCOMPARE(info.value("ver").toString(), QStringLiteral("1.0.7"));
    QCOMPARE(info.value("content").toString(), QStringLiteral("first"));
}

void TestUpdateCheck::unansweredCheckEndsQuietly()
{
    m_env.cloud.setRoute("GET", "/classroom/v1/appmanager/getupdate", QnHttpResponse::silent());
    UpdateMain main;
    UpdateEnvironment env = m_env.environment();
    // The route never answers; with a 300 ms check timeout UpdateMain must end the request itself,
    // well before checksSettled's 10000 ms limit, without emitting checkState.
    env.checkTimeoutMs = 300;
    main.setEnvironment(env);
    QSignalSpy checkState(&main, &UpdateMain::checkState);
    main.checkNewUpdate("1", "0", "6", "id");
    QVERIFY(checksSettled(main));
    QCOMPARE(checkState.size(), 0);
    QCOMPARE(main.getUpdateInfo().value("state").toInt(), 0);
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
