// The user record: parsing, the head-image address, and the head-image cache.

#include "qnloginbase/src/Interface/QnBoardUser.h"
#include "tests/fixtures/cloud/QnCloudFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using QnBoard::User;

// Every slot shares one temporary home, whose data folder becomes XDG_DATA_HOME, and one local
// cloud fixture. Files, faults, delays and request counts set by one slot stay until cleared,
// which is why the slots call clearScripts and clearRequests.
class TestQnBoardUser : public QObject
{
    Q_OBJECT
private:
    // Removed with the test object, so nothing written under its data folder outlives the run.
    QTemporaryDir m_home;
    QnCloudFixture m_cloud;

    // Downloads user's head image; returns the failure reason ("" on success).
    static QString download(User &user)
    {
        // The spies are made before downloadAvatar, so a finish emitted during the call itself is
        // still caught. The wait is skipped when that finish has already arrived.
        QSignalSpy finish(&user, &User::finish);
        QSignalSpy failed(&user, &User::downloadFailed);
        user.downloadAvatar();
        if (finish.isEmpty() && !finish.wait(5000))
            return "no finish";
        // A pass needs exactly one finish, and its first argument must be this user's uuid. A
        // second finish or another uuid is reported as "wrong finish".
        if (finish.size() != 1 || finish.first().first().toString() != user.uuid)
            return "wrong finish";
        // The reason is the second argument of the first downloadFailed. An empty QString means
        // the download succeeded.
        return failed.isEmpty() ? QString() : failed.first().at(1).toString();
    }

private Q_SLOTS:
    void initTestCase();
    void fromJson();
    void copies();
    void avatarUrl_data();
    void avatarUrl();
    void cachesHeadImage_data();
    void cachesHeadImage();
    void refusesUnsafeNames_data();
    void refusesUnsafeNames();
    void failedDownloadKeepsOldFile();
    void destroyedDuringDownload();
};

void TestQnBoardUser::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before any slot runs, so every path built from XDG_DATA_HOME points into the temporary
    // home.
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    QVERIFY(m_cloud.listen());
}

void TestQnBoardUser::fromJson()
{
    // Unknown keys such as "extra" are ignored, and localHeadPath is never filled from JSON.
    const User u = User::fromJson(R"({"uuid":"ab-12","role":3,"name":"N","username":"138","nickname":"nn",)"
                                  R"("headPath":"/h.png","extra":1})");
    QCOMPARE(u.uuid, QString("ab-12"));
    QCOMPARE(u.role, 3);
    QCOMPARE(u.name, QString("N"));
    QCOMPARE(u.username, QString("138"));
    QCOMPARE(u.nickname, QString("nn"));
    QCOMPARE(u.headPath, QString("/h.png"));
    QVERIFY(u.localHeadPath.isEmpty());

    // Malformed JSON gives no error, only a user with empty strings and role 0.
    const User bad = User::fromJson("{not json");
    QVERIFY(bad.uuid.isEmpty() && bad.name.isEmpty() && bad.username.isEmpty() && bad.nickname.isEmpty() &&
            bad.headPath.isEmpty());
    QCOMPARE(bad.role, 0);
}

void TestQnBoardUser::copies()
{
    User a = User::fromJson(R"({"uuid":"x1","name":"A"})");
    a.localHeadPath = "/tmp/x1.png";
    QObject parent;
    a.setParent(&parent);
    // The copy takes the data fields, including localHeadPath, but not the QObject parent.
    const User b(a);
    QCOMPARE(b.uuid, QString("x1"));
    QCOMPARE(b.localHeadPath, QString("/tmp/x1.png"));
    QCOMPARE(b.parent(), nullptr);
    User c;
    c = a;
    QCOMPARE(c.name, QString("A"));
    // a is a stack object declared before parent, so parent is destroyed first. Without this
    // reset, parent's destructor would delete a, and a would be destroyed again at the end of the
    // scope.
    a.setParent(nullptr);
}

void TestQnBoardUser::avatarUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("headPath");
    QTest::addColumn<QString>("url");
    const QString base = "http://127.0.0.1:8080/gateway";
    QTest::newRow("absolute path") << base << "/files/head/a.png" << base + "/files/head/a.png";
    QTest::newRow("relative path") << base << "files/head/a.jpg" << base + "/files/head/a.jpg";
    // A trailing slash on the base does not double the separator.
    QTest::newRow("base with slash") << base + "/"
                                     << "/a.png" << base + "/a.png";
    QTest::newRow("query kept") << base << "/a.png?v=2" << base + "/a.png?v=2";
    // A leading "@" must stay part of the path on the base host and must not be read as user-info
    // in front of another host.
    QTest::newRow("user-info trick stays a path")
        << base << "@evil.example/x.png" << base + "/@evil.example/x.png";
    // A headPath naming another host or another scheme, an empty headPath, or an empty base all
    // give an empty QUrl.
    QTest::newRow("other host") << base << "http://evil.example/x.png"
                                << "";
    QTest::newRow("scheme-relative host") << base << "//evil.example/x.png"
                                          << "";
    QTest::newRow("other scheme") << base << "file:///etc/passwd"
                                  << "";
    QTest::newRow("empty") << base << ""
                           << "";
    QTest::newRow("no base") << ""
                             << "/a.png"
                             << "";
}

void TestQnBoardUser::avatarUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, headPath);
    QFETCH(QString, url);
    const QUrl made = User::avatarUrl(base, headPath);
    // Compared in FullyEncoded form, so the query and any percent-encoding appear exactly as they
    // would be sent.
    QCOMPARE(made.toString(QUrl::FullyEncoded), url);
    if (!url.isEmpty())
        QCOMPARE(made.host(), QString("127.0.0.1"));
}

void TestQnBoardUser::cachesHeadImage_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "png" << QByteArray("\x89PNG");
    QTest::newRow("jpg") << "jpg" << QByteArray("\xFF\xD8\xFF");
    QTest::newRow("JPEG upper case") << "JPEG" << QByteArray("\xFF\xD8\xFF");
    QTest::newRow("bmp") << "bmp" << QByteArray("BM");
}

void TestQnBoardUser::cachesHeadImage()
{
    QFETCH(QString, extension);
    QFETCH(QByteArray, magic);
    // The fixture serves PNG data under every extension. The check on the leading bytes below
    // therefore shows that the saved file is encoded in the format its extension names.
    m_cloud.setFile("head/u-1." + extension, QnCloudFixture::pngImage(QSize(12, 10)));
    User user = User::fromJson(R"({"uuid":"0a1B-2c3d"})");
    // This placeholder must be replaced by a successful download.
    user.localHeadPath = ":/default.png";
    user.headPath = User::avatarUrl(m_cloud.gatewayUrl(), "/files/head/u-1." + extension).toString();
    QCOMPARE(download(user), QString());
    // For the "JPEG" row this is cacheDir() + "/0a1B-2c3d.jpeg": the uuid keeps its mixed case,
    // and only the extension is lowered.
    const QString file = User::cacheDir() + "/0a1B-2c3d." + extension.toLower();
    QCOMPARE(user.localHeadPath, file);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith(magic));
    // The decoded size proves that the whole image was saved, not only its header.
    QCOMPARE(QImage(file).size(), QSize(12, 10));
    // Nothing but the picture is left in the cache folder.
    QVERIFY(QDir(User::cacheDir()).entryList(QDir::Files).contains("0a1B-2c3d." + extension.toLower()));
    // No temporary or hidden file is left behind by the write.
    for (const QString &name : QDir(User::cacheDir()).entryList(QDir::Files))
        QVERIFY2(!name.contains(".tmp") && !name.startsWith("."), qPrintable(name));
}

void TestQnBoardUser::refusesUnsafeNames_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("headPath");
    QTest::addColumn<bool>("requested");
    // Rows marked false must be refused before any request reaches the files route. These cover
    // uuids that climb out, hold a slash or line feed, or are empty, and extensions that are not a
    // picture type, carry a path, or are missing.
    QTest::newRow("uuid climbs out") << "../../escape"
                                     << "/files/head/a.png" << false;
    QTest::newRow("uuid with slash") << "a/b"
                                     << "/files/head/a.png" << false;
    QTest::newRow("empty uuid") << ""
                                << "/files/head/a.png" << false;
    QTest::newRow("uuid with a trailing line feed") << "abc\n"
                                                    << "/files/head/a.png" << false;
    QTest::newRow("executable extension") << "abc"
                                          << "/files/head/a.exe" << false;
    QTest::newRow("extension with path") << "abc"
                                         << "/files/head/a.png/../x" << false;
    QTest::newRow("no extension") << "abc"
                                  << "/files/head/a" << false;
    // These rows send a request but still fail: the body is not a picture, or the file does not
    // exist.
    QTest::newRow("no picture in body") << "abc"
                                        << "/files/head/text.png" << true;
    QTest::newRow("missing file") << "abc"
                                  << "/files/head/none.png" << true;
}

void TestQnBoardUser::refusesUnsafeNames()
{
    QFETCH(QString, uuid);
    QFETCH(QString, headPath);
    QFETCH(bool, requested);
    // The body is declared as image/png but is plain text, so the content type alone does not pass
    // the check.
    m_cloud.setFile("head/text.png", "this is not a picture", "image/png");
    m_cloud.clearRequests();
    User user;
    user.uuid = uuid;
    user.localHeadPath = ":/default.png";
    user.headPath = m_cloud.gatewayUrl() + headPath;
    // Every row fails with some reason and leaves localHeadPath at its placeholder.
    QVERIFY(!download(user).isEmpty());
    QCOMPARE(user.localHeadPath, QString(":/default.png"));
    QCOMPARE(m_cloud.requestCount(QnCloudRoute::kFiles) > 0, requested);
    // The "../../escape" uuid must not have written escape.png into the temporary data folder.
    QVERIFY(!QFile::exists(m_home.filePath("data/escape.png")));
}

void TestQnBoardUser::failedDownloadKeepsOldFile()
{
    m_cloud.setFile("head/good.png", QnCloudFixture::pngImage(QSize(20, 20), Qt::green));
    // The header is valid, but the image data is cut short.
    m_cloud.setFile("head/broken.png", QByteArray("\x89PNG\r\n\x1a\n truncated"));
    User user;
    user.uuid = "keep-1";
    user.headPath = m_cloud.gatewayUrl() + "/files/head/good.png";
    QCOMPARE(download(user), QString());
    // Each later failure must keep both this path and the picture stored at it.
    const QString file = user.localHeadPath;
    QCOMPARE(QImage(file).size(), QSize(20, 20));

    user.headPath = m_cloud.gatewayUrl() + "/files/head/broken.png";
    // The truncated body is rejected, and the old file still decodes at 20x20. Bytes that fail to
    // decode therefore never replace the cached picture.
    QCOMPARE(download(user), QString("not a picture"));
    QCOMPARE(user.localHeadPath, file);
    QCOMPARE(QImage(file).size(), QSize(20, 20)); // the old picture is intact

    // Drop makes the files route fail below HTTP, so the reason begins with "network error".
    m_cloud.setFault(QnCloudRoute::kFiles, QnCloudFixture::Fault::Drop);
    user.headPath = m_cloud.gatewayUrl() + "/files/head/good.png";
    QVERIFY(download(user).startsWith("network error"));
    // Clears the fault so the next requests reach the files route again.
    m_cloud.clearScripts();
    QCOMPARE(QImage(file).size(), QSize(20, 20));

    m_cloud.setFault(QnCloudRoute::kFiles, QnCloudFixture::Fault::Redirect);
    QCOMPARE(download(user), QString("HTTP status 302")); // not followed: it could change the host
    m_cloud.clearScripts();

    // A complete new picture replaces the old one at the same path.
    m_cloud.setFile("head/good.png", QnCloudFixture::pngImage(QSize(30, 30), Qt::green));
    QCOMPARE(download(user), QString());
    QCOMPARE(QImage(file).size(), QSize(30, 30)); // replaced once complete
}

void TestQnBoardUser::destroyedDuringDownload()
{
    // The 200 ms delay keeps the reply pending long enough for the user to be destroyed first.
    m_cloud.setDelay(QnCloudRoute::kFiles, 200);
    m_cloud.clearRequests();
    int finished = 0;
    QObject observer;
    {
        // The inner scope destroys the user after the server has seen the request but before the
        // delayed reply.
        auto user = std::make_unique<User>();
        user->uuid = "gone-1";
        user->headPath = m_cloud.gatewayUrl() + "/files/head/good.png";
        connect(user.get(), &User::finish, &observer, [&] { ++finished; });
        user->downloadAvatar();
        // Waiting for the server to see the request ensures that the download is really in flight
        // when the user dies.
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.requestCount(QnCloudRoute::kFiles), 1, 3000);
    }
    // The wait outlasts the 200 ms delay so a late reply can arrive. No finish may reach the
    // observer, and no file may be written for a user that is gone.
    QTest::qWait(400);
    QCOMPARE(finished, 0);
    QVERIFY(!QFile::exists(User::cacheDir() + "/gone-1.png"));
    m_cloud.clearScripts();
}

QTEST_GUILESS_MAIN(TestQnBoardUser)
#include "tst_qnboarduser.moc"
