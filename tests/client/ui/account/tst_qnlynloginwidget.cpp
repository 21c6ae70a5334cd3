// The client sign-in page driven with key and mouse events against the cloud fixture: field rules,
// the format / registration / sign-in chain, what is remembered where, the head picture download,
// silent sign-in from the credential store, and the signals the root window relies on.
#include "tests/client/ui/account/AccountTestEnv.h"

#include "client/ui/account/QnLoginCredentials.h"
#include "client/ui/account/QnLynLoginWidget.h"
#include "common/settings/COption.h"
#include "platform/keychain/QnFakeCredentialStore.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
// The one account that initTestCase registers with the fixture; tests type these values or pass
// them to the silent sign-in calls.
const QString kPhone = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("secret-pw");
} // namespace

// All slots share one cloud fixture, one settings directory and one fake credential store. init
// resets the fixture's scripts and requests, the store's failure mode and the settings file, but
// not the store's entries, so each test that depends on the "quenlo" entry writes or removes it
// itself first.
class TestLoginWidget : public QObject
{
    Q_OBJECT

private:
    // Listens once for the whole run; requests are recorded per route and cleared in init, so the
    // counts a test checks are its own.
    QnCloudFixture m_cloud;
    // Holds the settings file; noPasswordInFiles also scans it.
    QTemporaryDir m_dir;
    QnFakeCredentialStore m_store;
    // Filled in initTestCase; its uuid is compared with the signed-in user info and with the head
    // picture's file name.
    QnCloudFixture::Account m_account;

    // Every page gets this path through setSettingsPath and every COption in the tests opens it,
    // so what a page writes can be read back here.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("setting.ini")); }

    /// fixedProbe: the internet check looks up 127.0.0.1 whatever the settings say.
    QnLynLoginWidget *makePage(bool fixedProbe = true)
    {
        // The caller owns the returned page; tests hold it in a std::unique_ptr, or in a QPointer
        // when they delete it themselves.
        auto *page = new QnLynLoginWidget;
        page->setCredentialStore(&m_store);
        page->setSettingsPath(iniPath());
        if (fixedProbe)
            page->setProbeHost(QStringLiteral("127.0.0.1"));
        page->show();
        return page;
    }
    // Looks the widget up by object name; a missing name calls qFatal, which ends the whole run
    // rather than failing one test.
    template<typename T> static T *child(QWidget *page, const char *name)
    {
        T *w = page->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    // Both fields are cleared before typing so earlier text is replaced. keyClicks sends real key
    // events, so the fields' input filters and length limits apply as they would for a user.
    static void type(QWidget *page, const QString &phone, const QString &password)
    {
        child<QLineEdit>(page, "accountLineEdit")->clear();
        child<QLineEdit>(page, "passwordLineEdit")->clear();
        QTest::keyClicks(child<QLineEdit>(page, "accountLineEdit"), phone);
        QTest::keyClicks(child<QLineEdit>(page, "passwordLineEdit"), password);
    }
    // QTest clicks at the centre of the widget by default.
    static void click(QWidget *page, const char *name)
    {
        QTest::mouseClick(child<QWidget>(page, name), Qt::LeftButton);
    }
    // True only when no file under the temporary directory or the app's local data location holds
    // the password as UTF-8 bytes or as their Base64 form; for "secret-pw" the second form is
    // "c2VjcmV0LXB3".
    bool noPasswordInFiles(const QString &password)
    {
        const QByteArray plain = password.toUtf8();
        const QByteArray base64 = plain.toBase64();
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // Returns false at the first directory where either form is found.
        for (const QString &dir : {m_dir.path(), data}) {
            if (!AccountTestEnv::noFileHolds(dir, plain) || !AccountTestEnv::noFileHolds(dir, base64))
                return false;
        }
        return true;
    }

private slots:
    // Runs once before all tests: the fixture must be listening before useFixture points the
    // client at it, and the account added here serves every test.
    void initTestCase()
    {
        AccountTestEnv::initProgram();
        QVERIFY(m_cloud.listen());
        AccountTestEnv::useFixture(m_cloud);
        m_account = m_cloud.addAccount(kPhone, kPassword, QStringLiteral("王老师"));
    }
    void init()
    {
        // Each test starts from a fixture without requests of an earlier one: a page destroyed
        // with a request under way (an isUse answer arrived just before, so it asked for the
        // sign-in) leaves that request to reach the fixture later.
        QVERIFY2(AccountTestEnv::waitForClientIdle(), "a request of an earlier test is still under way");
        // Toasts from an earlier test are closed so that toasts() checks only see this test's
        // messages.
        AccountTestEnv::closeToasts();
        m_cloud.clearScripts();
        m_cloud.clearRequests();
        m_store.setFailure(QnCredentialStore::Error::None);
        // Removing the settings file drops the remembered username and remember flag, so no page
        // starts with values an earlier test left.
        QFile::remove(iniPath());
    }

    // The account field keeps only digits and at most eleven of them: "1a3b8-0000000123" loses its
    // letters and dash and is cut to "13800000001". The password field stops at 16 of the 19 typed
    // characters. The sign-in button is disabled with only the phone filled, enabled once both
    // fields have text, and disabled again once the phone is emptied.
    void fieldRules()
    {
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        auto *phone = child<QLineEdit>(page.get(), "accountLineEdit");
        auto *password = child<QLineEdit>(page.get(), "passwordLineEdit");
        auto *login = child<QPushButton>(page.get(), "loginBtn");
        QVERIFY(!login->isEnabled());
        QTest::keyClicks(phone, QStringLiteral("1a3b8-0000000123"));
        QCOMPARE(phone->text(), QStringLiteral("13800000001"));
        QVERIFY(!login->isEnabled());
        QTest::keyClicks(password, QStringLiteral("abcdefghijklmnopqrs"));
        QCOMPARE(password->text().size(), 16);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(login->isEnabled());
        // Ctrl+A then Delete empties the field through key events, so the page's text-change
        // handling runs.
        QTest::keyClick(phone, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(phone, Qt::Key_Delete);
        QVERIFY(!login->isEnabled());
    }

    // With an empty password a click on the eye changes nothing and its style has no image. Once
    // text is typed the eye shows hidepass; a click switches to plain echo with showpass, and
    // resetPasswordEcho goes back to Password with hidepass.
    void eyeToggle()
    {
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        auto *password = child<QLineEdit>(page.get(), "passwordLineEdit");
        auto *eye = child<QLabel>(page.get(), "passStatuslabel");
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(!eye->styleSheet().contains(QStringLiteral("image")));
        QTest::keyClicks(password, QStringLiteral("pw"));
        QVERIFY(eye->styleSheet().contains(QStringLiteral("hidepass")));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QVERIFY(eye->styleSheet().contains(QStringLiteral("showpass")));
        page->resetPasswordEcho();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(eye->styleSheet().contains(QStringLiteral("hidepass")));
    }

    // regisBtn1 and regisBtn2 both emit registerAccount, and pushButton emits forgotPassword; the
    // counts of 2 and 1 show that each click emits once.
    void navigationSignals()
    {
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        QSignalSpy reg(page.get(), &QnLynLoginWidget::registerAccount);
        QSignalSpy forgot(page.get(), &QnLynLoginWidget::forgotPassword);
        click(page.get(), "regisBtn1");
        click(page.get(), "regisBtn2");
        click(page.get(), "pushButton");
        QCOMPARE(reg.count(), 2);
        QCOMPARE(forgot.count(), 1);
    }

    // isUseRequests is how many isUse requests the fixture should see: a bad format is rejected on
    // the page with none, and an unregistered number reaches isUse once and stops there.
    void formatAndRegistrationChecks_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("isUseRequests");
        QTest::newRow("bad format") << "12012345678" << QString::fromUtf8("手机号码格式不正确") << 0;
        QTest::newRow("not registered") << "13900000009" << QString::fromUtf8("手机号码未注册") << 1;
    }
    void formatAndRegistrationChecks()
    {
        QFETCH(QString, phone);
        QFETCH(QString, message);
        QFETCH(int, isUseRequests);
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        type(page.get(), phone, kPassword);
        click(page.get(), "loginBtn");
        // QTRY because the not-registered message only appears after the isUse answer.
        QTRY_COMPARE(child<QLabel>(page.get(), "accountMsgLabel")->text(), message);
        // Waiting for the client to go idle first means a late request would still be counted.
        QVERIFY(AccountTestEnv::waitForClientIdle());
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kIsUse), isUseRequests);
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kLogin), 0);
    }

    // The host the internet check looks up comes from the onlineCheckHost key in the system
    // section. A name under the reserved .invalid domain never resolves, so the chain stops with
    // the network toast before isUse.
    void internetCheckHostFromSettings_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("isUseRequests");
        QTest::newRow("reachable") << "127.0.0.1" << 1;
        QTest::newRow("not resolvable") << "no-such-host.invalid" << 0;
    }
    void internetCheckHostFromSettings()
    {
        QFETCH(QString, host);
        QFETCH(int, isUseRequests);
        // Set once in the settings, as the sender window's check reads it.
        COption(iniPath()).setValue(QStringLiteral("system"), QStringLiteral("onlineCheckHost"), host);
        // false leaves the probe host unset, so the page must take it from the settings file.
        std::unique_ptr<QnLynLoginWidget> page(makePage(false));
        type(page.get(), kPhone, kPassword);
        click(page.get(), "loginBtn");
        if (isUseRequests) {
            QTRY_COMPARE_WITH_TIMEOUT(m_cloud.requestCount(QnCloudRoute::kIsUse), isUseRequests, 10000);
            QVERIFY(!AccountTestEnv::toasts().contains(QString::fromUtf8("网络异常，请检查网络设置")));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(
                AccountTestEnv::toasts().contains(QString::fromUtf8("网络异常，请检查网络设置")), 20000);
            QCOMPARE(m_cloud.requestCount(QnCloudRoute::kIsUse), 0);
        }
    }

    void signIn_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remember on") << true;
        QTest::newRow("remember off") << false;
    }
    // Runs once with remember on and once with it off, starting each time from an old password
    // already in the store.
    void signIn()
    {
        QFETCH(bool, remember);
        // A previous remembered password: remember off must delete it.
        m_store.writeSecret(QStringLiteral("quenlo"), QStringLiteral("old-pw"), nullptr, {});
        // QTRY because the fake store's entries may change after writeSecret returns.
        QTRY_VERIFY(m_store.entries().contains(QStringLiteral("quenlo")));

        std::unique_ptr<QnLynLoginWidget> page(makePage());
        QSignalSpy result(page.get(), &QnLynLoginWidget::loginSuccess);
        QSignalSpy head(page.get(), &QnLynLoginWidget::iconHeadDownFinished);
        QSignalSpy settled(page->credentials(), &QnLoginCredentials::settled);
        type(page.get(), kPhone, kPassword);
        if (remember)
            QTest::mouseClick(child<QCheckBox>(page.get(), "checkBox"), Qt::LeftButton, {}, QPoint(5, 10));
        QCOMPARE(child<QCheckBox>(page.get(), "checkBox")->isChecked(), remember);
        click(page.get(), "loginBtn");
        // loginSuccess carries the outcome as its first argument.
        QVERIFY(result.wait(5000));
        QCOMPARE(result.takeFirst().at(0).toBool(), true);
        // Everything the page asked for has been answered: a second request cannot come later.
        QVERIFY(AccountTestEnv::waitForClientIdle());

        // The chain: isUse, then the sign-in with the client's platform code and device type.
        const QList<QnHttpRecordedRequest> isUse = m_cloud.requests(QnCloudRoute::kIsUse);
        QCOMPARE(isUse.size(), 1);
        const QList<QnHttpRecordedRequest> login = m_cloud.requests(QnCloudRoute::kLogin);
        QCOMPARE(login.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(login.first().body).object();
        // The sign-in body carries platformCode "11" and the typed phone as username. The
        // device_type header is client, and no access_token header is sent because no token exists
        // yet.
        QCOMPARE(body.value(QStringLiteral("platformCode")).toString(), QStringLiteral("11"));
        QCOMPARE(body.value(QStringLiteral("username")).toString(), kPhone);
        QCOMPARE(login.first().header("device_type"), QByteArray("client"));
        QVERIFY(login.first().header("access_token").isEmpty());

        // The user info combines the fixture's reply (name, uuid, token) with the typed username
        // and password kept in memory.
        const LoginUserInfo info = page->getUserInfo();
        QCOMPARE(info.userName, kPhone);
        QCOMPARE(info.name, QString::fromUtf8("王老师"));
        QCOMPARE(info.uuid, m_account.uuid);
        QCOMPARE(info.token, m_cloud.tokenOf(kPhone));
        QCOMPARE(info.password, kPassword);
        QCOMPARE(info.displayName(), QString::fromUtf8("王老师"));

        // settled may have fired before this point, so the test waits only if the spy has not seen
        // it yet.
        if (!settled.count())
            QVERIFY(settled.wait());
        // The settings file keeps the username and the remember flag but never the password.
        QCOMPARE(COption(iniPath()).value(QStringLiteral("user"), QStringLiteral("username")).toString(),
                 kPhone);
        QCOMPARE(COption(iniPath()).value(QStringLiteral("user"), QStringLiteral("remember")).toBool(),
                 remember);
        QVERIFY(!COption(iniPath()).contains(QStringLiteral("user"), QStringLiteral("password")));
        // The password lives only in the store under "quenlo": written with remember on, and the
        // old entry deleted with it off.
        if (remember)
            QCOMPARE(m_store.entries().value(QStringLiteral("quenlo")), kPassword);
        else
            QVERIFY(!m_store.entries().contains(QStringLiteral("quenlo")));

        // The head picture download may finish before or after the sign-in signals, hence the
        // count-or-wait.
        QVERIFY(head.count() || head.wait(5000));
        const QString path = head.first().at(0).toString();
        // The picture is saved as head/<uuid>.png and must load as an image.
        QVERIFY(path.endsWith(QStringLiteral("/head/") + m_account.uuid + QStringLiteral(".png")));
        QVERIFY(!QImage(path).isNull());
        QVERIFY(noPasswordInFiles(kPassword));
    }

    // A wrong password, or a Code2008 fault on the next sign-in request, both end in
    // loginSuccess(false) with no token in the user info.
    void refusedSignIn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("code2008");
        QTest::newRow("wrong password") << "wrong-pw" << false;
        QTest::newRow("2008 no account") << kPassword << true;
    }
    void refusedSignIn()
    {
        QFETCH(QString, password);
        QFETCH(bool, code2008);
        if (code2008)
            m_cloud.setFault(QnCloudRoute::kLogin, QnCloudFixture::Fault::Code2008, 1);
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        QSignalSpy result(page.get(), &QnLynLoginWidget::loginSuccess);
        type(page.get(), kPhone, password);
        click(page.get(), "loginBtn");
        QVERIFY(result.wait(5000));
        QCOMPARE(result.takeFirst().at(0).toBool(), false);
        QVERIFY(page->getUserInfo().token.isEmpty());
    }

    // The status is used both as the HTTP status and as the reply's code field. With a msg the
    // toast shows that text; without one it shows the network message. In both cases loginSuccess
    // is never emitted.
    void failedRequestShowsAToast_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("toast");
        QTest::newRow("isUse HTTP 500 with msg")
            << QString::fromLatin1(QnCloudRoute::kIsUse) << 500 << QString::fromUtf8("服务维护中")
            << QString::fromUtf8("服务维护中");
        QTest::newRow("login HTTP 502 without msg")
            << QString::fromLatin1(QnCloudRoute::kLogin) << 502 << QString()
            << QString::fromUtf8("网络异常，请检查网络设置");
    }
    void failedRequestShowsAToast()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QString, msg);
        QFETCH(QString, toast);
        QJsonObject reply{{QStringLiteral("code"), status}};
        if (!msg.isEmpty())
            reply.insert(QStringLiteral("msg"), msg);
        // The scripted reply is used for one request on that route.
        m_cloud.setReply(route, QnHttpResponse::json(reply, status), 1);
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        QSignalSpy result(page.get(), &QnLynLoginWidget::loginSuccess);
        type(page.get(), kPhone, kPassword);
        click(page.get(), "loginBtn");
        QTRY_VERIFY_WITH_TIMEOUT(AccountTestEnv::toasts().contains(toast), 5000);
        QCOMPARE(result.count(), 0);
    }

    void offlineShowsAToast()
    {
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        // Set after makePage, so it replaces the reachable probe host; the toast with no isUse
        // request shows the later value is the one used.
        page->setProbeHost(QStringLiteral("no-such-host.invalid"));
        type(page.get(), kPhone, kPassword);
        click(page.get(), "loginBtn");
        QTRY_VERIFY_WITH_TIMEOUT(
            AccountTestEnv::toasts().contains(QString::fromUtf8("网络异常，请检查网络设置")), 10000);
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kIsUse), 0);
    }

    // A failed download of any of the three kinds must leave the earlier head picture in place.
    void headPictureReplacedOnlyWhenComplete_data()
    {
        QTest::addColumn<QnCloudFixture::Fault>("fault");
        QTest::newRow("404") << QnCloudFixture::Fault::NotFound;
        QTest::newRow("not a picture") << QnCloudFixture::Fault::NotJson;
        QTest::newRow("dropped") << QnCloudFixture::Fault::Drop;
    }
    void headPictureReplacedOnlyWhenComplete()
    {
        QFETCH(QnCloudFixture::Fault, fault);
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        QSignalSpy head(page.get(), &QnLynLoginWidget::iconHeadDownFinished);
        // The first silent sign-in downloads the picture normally, so there is a file to compare
        // against.
        page->slientLogin(kPhone, kPassword);
        QVERIFY(head.wait(5000));
        const QString path = head.first().at(0).toString();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        m_cloud.setFault(QString::fromLatin1(QnCloudRoute::kFiles), fault);
        QSignalSpy result(page.get(), &QnLynLoginWidget::loginSuccess);
        page->slientLogin(kPhone, kPassword);
        QVERIFY(result.wait(5000));
        // Two requests on the files route mean the second download was attempted; the 300 ms wait
        // gives a late iconHeadDownFinished time to arrive before the count is checked.
        QTRY_VERIFY_WITH_TIMEOUT(m_cloud.requestCount(QnCloudRoute::kFiles) >= 2, 5000);
        QTest::qWait(300);
        QCOMPARE(head.count(), 1);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file still holds the bytes from the first download, and no file named after the
        // picture with a .part- suffix is left in its directory.
        QCOMPARE(f.readAll(), before);
        const QStringList leftovers =
            QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + QStringLiteral(".part-*")});
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(',')));
    }

    void readPasswordFromTheStore_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remember on") << true;
        QTest::newRow("remember off") << false;
    }
    void readPasswordFromTheStore()
    {
        QFETCH(bool, remember);
        m_store.writeSecret(QStringLiteral("quenlo"), kPassword, nullptr, {});
        QTRY_VERIFY(m_store.entries().contains(QStringLiteral("quenlo")));
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        QSignalSpy settled(page->credentials(), &QnLoginCredentials::settled);
        // With remember on, the fields are filled from the store once settled fires, and the third
        // argument is not what ends up in the password field. With it off, both fields stay empty
        // and the box unchecked, and no settled is awaited, so a fixed 100 ms wait stands in for
        // it.
        page->readPassword(remember, kPhone, QStringLiteral("settings-copy-ignored"));
        if (remember)
            QVERIFY(settled.wait());
        else
            QTest::qWait(100);
        QCOMPARE(child<QCheckBox>(page.get(), "checkBox")->isChecked(), remember);
        QCOMPARE(child<QLineEdit>(page.get(), "accountLineEdit")->text(), remember ? kPhone : QString());
        QCOMPARE(child<QLineEdit>(page.get(), "passwordLineEdit")->text(), remember ? kPassword : QString());
    }

    // The store starts without a "quenlo" entry while the settings file holds a plain password.
    // readPassword fills the field and copies the password into the store, and afterwards no
    // scanned file still holds it, which includes the settings file.
    void legacySettingsPasswordMigratedAtStartUp()
    {
        m_store.removeSecret(QStringLiteral("quenlo"), nullptr, {});
        QTRY_VERIFY(!m_store.entries().contains(QStringLiteral("quenlo")));
        COption(iniPath()).setValue(QStringLiteral("user"), QStringLiteral("password"), kPassword);
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        page->readPassword(true, kPhone, kPassword);
        QTRY_COMPARE(child<QLineEdit>(page.get(), "passwordLineEdit")->text(), kPassword);
        QTRY_COMPARE(m_store.entries().value(QStringLiteral("quenlo")), kPassword);
        QVERIFY(noPasswordInFiles(kPassword));
    }

    void slientLoginReportsBoth_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::newRow("right") << kPassword << true;
        QTest::newRow("wrong") << "wrong-pw" << false;
    }
    // slientLogin emits loginSuccess and slientLoginSuccess with the same outcome, sends no isUse
    // request, and puts the phone into the account field.
    void slientLoginReportsBoth()
    {
        QFETCH(QString, password);
        QFETCH(bool, ok);
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        QSignalSpy result(page.get(), &QnLynLoginWidget::loginSuccess);
        QSignalSpy silent(page.get(), &QnLynLoginWidget::slientLoginSuccess);
        page->slientLogin(kPhone, password);
        QVERIFY(silent.wait(5000));
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.first().at(0).toBool(), ok);
        QCOMPARE(silent.first().at(0).toBool(), ok);
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kIsUse), 0);
        QCOMPARE(child<QLineEdit>(page.get(), "accountLineEdit")->text(), kPhone);
    }

    // slientLoginRemembered takes the password from the store; the box is checked first, as a user
    // who chose to be remembered would have it.
    void slientLoginWithTheRememberedPassword()
    {
        m_store.writeSecret(QStringLiteral("quenlo"), kPassword, nullptr, {});
        QTRY_VERIFY(m_store.entries().contains(QStringLiteral("quenlo")));
        std::unique_ptr<QnLynLoginWidget> page(makePage());
        child<QCheckBox>(page.get(), "checkBox")->setChecked(true);
        QSignalSpy silent(page.get(), &QnLynLoginWidget::slientLoginSuccess);
        page->slientLoginRemembered(kPhone);
        QVERIFY(silent.wait(5000));
        QCOMPARE(silent.first().at(0).toBool(), true);
        QCOMPARE(page->getUserInfo().userName, kPhone);

        // Nothing remembered: no request, a false result.
        m_store.removeSecret(QStringLiteral("quenlo"), nullptr, {});
        QTRY_VERIFY(!m_store.entries().contains(QStringLiteral("quenlo")));
        m_cloud.clearRequests();
        silent.clear();
        // With no stored entry the call reports false without sending any sign-in request.
        page->slientLoginRemembered(kPhone);
        QVERIFY(silent.wait(5000));
        QCOMPARE(silent.first().at(0).toBool(), false);
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kLogin), 0);
    }

    // The fixture holds the sign-in answer back 300 ms, so the page can be deleted while its
    // request is still under way.
    void replyAfterThePageIsGoneIsDropped()
    {
        m_cloud.setDelay(QnCloudRoute::kLogin, 300);
        QPointer<QnLynLoginWidget> page(makePage());
        page->slientLogin(kPhone, kPassword);
        QTRY_VERIFY(m_cloud.requestCount(QnCloudRoute::kLogin) == 1);
        delete page.data();
        // The request outlives its page (what the next test's set-up waits for); its answer,
        // held back 300 ms by the fixture, comes when the page is gone and is dropped.
        QVERIFY(!AccountTestEnv::clientIdle());
        QVERIFY(AccountTestEnv::waitForClientIdle());
        // The delay is reset here so later tests get undelayed sign-in answers.
        m_cloud.setDelay(QnCloudRoute::kLogin, 0);
    }
};

// QTEST_MAIN creates the application and runs every private slot in order; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestLoginWidget)
#include "tst_qnlynloginwidget.moc"
