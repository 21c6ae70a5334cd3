// A QR sign-in and the next start: the application controller and its root window are built over a
// settings file and a keyring of their own (a private Secret Service), on a private LAN (the PC has
// an address, so a start may sign in) against the cloud fixture. The teacher signs in by scanning
// the code on the login dialog's QR tab; then the controller is destroyed and a fresh one is built
// over the same settings, as a restart does. The next start is signed in only when it can sign in.
// A start whose remembered sign-in does not go through (the password changed on the service, the
// service unreachable, the keyring without the password) is signed out, and stays so in the
// settings, with the account still offered for the next sign-in.
#include "client/app/QnMainControl.h"
#include "client/ui/QnFonts.h"
#include "client/ui/account/QnLoginCredentials.h"
#include "client/ui/account/QnLynLoginWidget.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/QnLynSettingWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "common/settings/COption.h"
#include "platform/keychain/QnCredentialStore.h"
#include "qnloginbase/src/Interface/AccountConfig.h"
#include "qnloginbase/src/Interface/HttpSession.h"
#include "qnloginbase/src/UI/LoginMain.h"
#include "tests/fixtures/cloud/QnCloudFixture.h"
#include "tests/fixtures/netns/QnNetnsTestMain.h"
#include "tests/fixtures/support/QnPrivateHome.h"
#include "tests/fixtures/support/QnPrivateKeyring.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {
const QString kPhone = QStringLiteral("13800000001"); // scans the code
const QString kPassword = QStringLiteral("qr-user-pw-1");
const QString kOther = QStringLiteral("13900000002"); // signed in by password on an earlier day
const QString kOtherPassword = QStringLiteral("other-pw-2");
const QString kUser = QStringLiteral("user");
const QString kChanging = QStringLiteral("13700000003"); // changes the password between two starts
const QString kOldPassword = QStringLiteral("old-pw-3");
const QString kNewPassword = QStringLiteral("new-pw-3");
const QString kChangingName = QStringLiteral("改密老师");
} // namespace

class TstSignInRestart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void qrSignInThenRestart_data();
    void qrSignInThenRestart();
    void storedStateWithoutPasswordSignedOut();
    void failedSilentSignInSignsOut_data();
    void failedSilentSignInSignsOut();

private:
    /// Builds a controller and lets it come up (root window made, remembered sign-in looked up).
    std::unique_ptr<QnMainControl> start();
    static bool signedInMenuShown(QnMainWidget *root);
    /// The name entry of the person menu: "登录" while signed out, the user's name while signed in.
    static QString menuName(QnMainWidget *root);
    static bool storedLoginStatus();
    /// Opens the login dialog as the teacher does: the person button, then the menu's name entry
    /// (signed out: the dialog opens). Null when it did not open.
    static LoginMain *openLoginDialog(QnMainWidget *root);
    /// Types the password (and the account unless empty: the one the dialog offers) with remember
    /// on and presses the login button. False when the form was not ready for it.
    static bool signInByHand(LoginMain *dialog, const QString &account, const QString &password);
    /// Waits until the keyring writes of a sign-in (the program's and the login dialog's) have been
    /// answered.
    static bool credentialsSettled(QnMainWidget *root);
    bool writeSecret(const QString &secret);

    QnCloudFixture m_cloud;
    QString m_a, m_b;
};

void TstSignInRestart::initTestCase()
{
    QVERIFY2(QnSimNetns::onlyOwnInterfaces(), "not in a private namespace");
    const qint64 pid = ::getpid();
    m_a = QStringLiteral("qs%1a").arg(pid);
    m_b = QStringLiteral("qs%1b").arg(pid);
    QVERIFY(QnSimNetns::addUplink(m_a, m_b)); // 10.99.0.1 with a default route
    QnWindowTest::guardResources();
    QnFonts::install();
    // The program's own catalogue, as main() installs it: the menu reads "登录" / "退出登录".
    static QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/trans/QnLynClient_zh_CN")));
    QCoreApplication::installTranslator(&translator);
    QVERIFY(m_cloud.listen());
    m_cloud.addAccount(kPhone, kPassword, QStringLiteral("扫码老师"));
    m_cloud.addAccount(kOther, kOtherPassword);
    m_cloud.addAccount(kChanging, kOldPassword, kChangingName);
    // Before anything reads it: the cloud service is the fixture; the internet check of the person
    // menu looks up a name that resolves here.
    COption option(COption::configPath());
    option.setValue(QStringLiteral("system"), QStringLiteral("cloudUrl"), m_cloud.siteUrl());
    option.setValue(QStringLiteral("system"), QStringLiteral("onlineCheckHost"), QStringLiteral("localhost"));
}

void TstSignInRestart::cleanupTestCase()
{
    QnSimNetns::run(QStringLiteral("ip"), {"link", "del", m_a});
}

std::unique_ptr<QnMainControl> TstSignInRestart::start()
{
    auto control = std::make_unique<QnMainControl>();
    control->setStartDelay(0);
    if (!QTest::qWaitFor([&control] { return control->isMainReady(); }, 20000))
        return nullptr;
    QnLoginCredentials *credentials = control->mainWidget()->loginPage()->credentials();
    // The keyring's answer (or the queued empty one) has reached the root window.
    if (!QTest::qWaitFor([credentials] { return credentials->pending() == 0; }, 10000))
        return nullptr;
    QCoreApplication::processEvents();
    return control;
}

bool TstSignInRestart::signedInMenuShown(QnMainWidget *root)
{
    QnLynSettingWidget *menu = root->connectWidget()->settingWidget();
    auto *logOut = menu->findChild<QPushButton *>(QStringLiteral("loginOutButton"));
    return logOut && logOut->isVisibleTo(menu);
}

QString TstSignInRestart::menuName(QnMainWidget *root)
{
    QnLynSettingWidget *menu = root->connectWidget()->settingWidget();
    auto *name = menu->findChild<QPushButton *>(QStringLiteral("personBtn2"));
    return name ? name->text() : QString();
}

bool TstSignInRestart::storedLoginStatus()
{
    return COption(COption::configPath()).value(kUser, QStringLiteral("loginstatus"), false).toBool();
}

LoginMain *TstSignInRestart::openLoginDialog(QnMainWidget *root)
{
    QnLynConnectWidget *window = root->connectWidget();
    auto *person = window->findChild<QPushButton *>(QStringLiteral("personBtn"));
    QnLynSettingWidget *menu = window->settingWidget();
    if (!person || !menu)
        return nullptr;
    if (!menu->isVisible())
        QTest::mouseClick(person, Qt::LeftButton);
    auto *name = menu->findChild<QPushButton *>(QStringLiteral("personBtn2"));
    if (!name || !QTest::qWaitForWindowExposed(menu, 10000))
        return nullptr;
    QTest::mouseClick(name, Qt::LeftButton);
    LoginMain *dialog = root->loginDialog();
    // The internet check answers first; the dialog then fills its form from the keyring.
    if (!QTest::qWaitFor([dialog] { return dialog->isVisible() && dialog->pendingPasswordLoads() == 0; },
                         20000))
        return nullptr;
    return dialog;
}

bool TstSignInRestart::signInByHand(LoginMain *dialog, const QString &account, const QString &password)
{
    auto *phone = dialog->findChild<QLineEdit *>(QStringLiteral("lineEditPhone"));
    auto *pwd = dialog->findChild<QLineEdit *>(QStringLiteral("lineEditPwd"));
    auto *remember = dialog->findChild<QCheckBox *>(QStringLiteral("checkBox"));
    auto *login = dialog->findChild<QPushButton *>(QStringLiteral("btnLogin"));
    if (!phone || !pwd || !remember || !login)
        return false;
    if (!account.isEmpty()) {
        phone->clear();
        QTest::keyClicks(phone, account);
    }
    pwd->clear();
    QTest::keyClicks(pwd, password);
    if (!remember->isChecked())
        QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(7, remember->height() / 2));
    if (!remember->isChecked() || !login->isEnabled())
        return false;
    QTest::mouseClick(login, Qt::LeftButton);
    return true;
}

bool TstSignInRestart::credentialsSettled(QnMainWidget *root)
{
    QnLoginCredentials *credentials = root->loginPage()->credentials();
    AccountConfig *accounts = AccountConfig::instance(); // the login dialog's
    return QTest::qWaitFor(
        [credentials, accounts] {
            return credentials->pending() == 0 && accounts->pendingCredentialJobs() == 0;
        },
        10000);
}

bool TstSignInRestart::writeSecret(const QString &secret)
{
    std::unique_ptr<QnCredentialStore> store =
        QnCredentialStore::create(QLatin1String(QnLoginCredentials::kService));
    bool done = false;
    QnCredentialStore::Error result = QnCredentialStore::Error::Other;
    auto finished = [&](QnCredentialStore::Error e) {
        result = e;
        done = true;
    };
    if (secret.isEmpty())
        store->removeSecret(QLatin1String(QnLoginCredentials::kKey), this, finished);
    else
        store->writeSecret(QLatin1String(QnLoginCredentials::kKey), secret, this, finished);
    return QTest::qWaitFor([&done] { return done; }, 10000) &&
           (result == QnCredentialStore::Error::None || result == QnCredentialStore::Error::NotFound);
}

void TstSignInRestart::qrSignInThenRestart_data()
{
    // What an earlier password sign-in left remembered: the account in the settings, its password
    // in the keyring (remember on).
    QTest::addColumn<QString>("rememberedAccount");
    QTest::addColumn<QString>("rememberedPassword");
    QTest::addColumn<bool>("signedInAfterRestart");
    QTest::newRow("nothing remembered") << QString() << QString() << false;
    QTest::newRow("another account remembered") << kOther << kOtherPassword << false;
    QTest::newRow("the same account remembered") << kPhone << kPassword << true;
}

void TstSignInRestart::qrSignInThenRestart()
{
    QFETCH(QString, rememberedAccount);
    QFETCH(QString, rememberedPassword);
    QFETCH(bool, signedInAfterRestart);
    {
        COption option(COption::configPath());
        option.setValue(kUser, QStringLiteral("username"), rememberedAccount);
        option.setValue(kUser, QStringLiteral("remember"), !rememberedPassword.isEmpty());
        option.setValue(kUser, QStringLiteral("loginstatus"), false); // signed out when it started
    }
    QVERIFY(writeSecret(rememberedPassword));

    // First run: signed out; the teacher opens the login dialog and scans its code.
    std::unique_ptr<QnMainControl> control = start();
    QVERIFY(control);
    QnMainWidget *root = control->mainWidget();
    QVERIFY(!root->isLogin());
    LoginMain *dialog = root->loginDialog();
    dialog->refreshHistoryList();
    dialog->show();
    const QString before = m_cloud.lastQrId();
    auto *qrTab = dialog->findChild<QPushButton *>(QStringLiteral("btnQR"));
    QVERIFY(qrTab);
    QTest::mousePress(qrTab, Qt::LeftButton);
    QTest::mouseRelease(qrTab, Qt::LeftButton);
    auto *qr = dialog->findChild<QLabel *>(QStringLiteral("labelQR"));
    QTRY_VERIFY_WITH_TIMEOUT(m_cloud.lastQrId() != before && !qr->pixmap(Qt::ReturnByValue).isNull(), 10000);
    m_cloud.confirmQr(m_cloud.lastQrId(), kPhone);
    QTRY_VERIFY_WITH_TIMEOUT(root->isLogin(), 15000);
    QVERIFY(signedInMenuShown(root));
    QnLoginCredentials *credentials = root->loginPage()->credentials();
    QTRY_COMPARE_WITH_TIMEOUT(credentials->pending(), 0, 10000);

    // The program ends and starts again over the same settings and keyring.
    control.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_cloud.clearRequests();
    control = start();
    QVERIFY(control);
    root = control->mainWidget();

    if (signedInAfterRestart) {
        // The remembered password of this very account signs it in again.
        QTRY_VERIFY_WITH_TIMEOUT(root->isLogin(), 15000);
        QVERIFY(signedInMenuShown(root));
        const QList<QnHttpRecordedRequest> login = m_cloud.requests(QnCloudRoute::kLogin);
        QCOMPARE(login.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(login.first().body).object();
        QCOMPARE(body.value(QStringLiteral("username")).toString(), kPhone);
        QCOMPARE(body.value(QStringLiteral("password")).toString(), kPassword);
        return;
    }
    // Nothing to sign in with: signed out, the sign-in entry instead of "log out", and nothing
    // sent (a silent sign-in starts at once once the keyring has answered; give it time to show).
    QVERIFY(!signedInMenuShown(root));
    QVERIFY(!COption(COption::configPath()).value(kUser, QStringLiteral("loginstatus"), true).toBool());
    QTest::qWait(1000);
    QCOMPARE(m_cloud.requestCount(QnCloudRoute::kIsUse), 0);
    QCOMPARE(m_cloud.requestCount(QnCloudRoute::kLogin), 0);
    QVERIFY(!root->isLogin());
    control.reset();
}

void TstSignInRestart::storedStateWithoutPasswordSignedOut()
{
    // A settings file that claims a sign-in with no remembered password behind it (as earlier
    // versions left it after a QR sign-in): the start is signed out.
    {
        COption option(COption::configPath());
        option.setValue(kUser, QStringLiteral("username"), kPhone);
        option.setValue(kUser, QStringLiteral("remember"), false);
        option.setValue(kUser, QStringLiteral("loginstatus"), true);
    }
    QVERIFY(writeSecret(QString()));
    m_cloud.clearRequests();
    std::unique_ptr<QnMainControl> control = start();
    QVERIFY(control);
    QVERIFY(!signedInMenuShown(control->mainWidget()));
    QTest::qWait(1000);
    QCOMPARE(m_cloud.requestCount(QnCloudRoute::kIsUse), 0);
    QVERIFY(!control->mainWidget()->isLogin());
}

void TstSignInRestart::failedSilentSignInSignsOut_data()
{
    // What changed between the run that signed in (by hand, remember on) and the next start.
    QTest::addColumn<QString>("servicePassword"); // the account's password at the service
    QTest::addColumn<bool>("serviceReachable");
    QTest::addColumn<bool>("passwordInKeyring");
    QTest::newRow("password changed on the service") << kNewPassword << true << true;
    QTest::newRow("service unreachable") << kOldPassword << false << true;
    QTest::newRow("password gone from the keyring") << kOldPassword << true << false;
}

void TstSignInRestart::failedSilentSignInSignsOut()
{
    QFETCH(QString, servicePassword);
    QFETCH(bool, serviceReachable);
    QFETCH(bool, passwordInKeyring);
    QnCloudFixture::Account account = m_cloud.account(kChanging);
    account.password = kOldPassword;
    m_cloud.setAccount(account);
    m_cloud.clearScripts();
    {
        COption option(COption::configPath());
        option.setValue(kUser, QStringLiteral("username"), QString());
        option.setValue(kUser, QStringLiteral("remember"), false);
        option.setValue(kUser, QStringLiteral("loginstatus"), false);
    }
    QVERIFY(writeSecret(QString()));

    // First run: the teacher signs in by hand and asks to be remembered.
    std::unique_ptr<QnMainControl> control = start();
    QVERIFY(control);
    QnMainWidget *root = control->mainWidget();
    LoginMain *dialog = openLoginDialog(root);
    QVERIFY(dialog);
    QVERIFY(signInByHand(dialog, kChanging, kOldPassword));
    QTRY_VERIFY_WITH_TIMEOUT(root->isLogin(), 15000);
    QVERIFY(signedInMenuShown(root));
    QVERIFY(credentialsSettled(root));
    QVERIFY(storedLoginStatus());
    control.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Meanwhile the password changed at the service, or the service cannot be reached, or the
    // keyring lost the password.
    account.password = servicePassword;
    m_cloud.setAccount(account);
    if (!serviceReachable)
        m_cloud.setFault(QnCloudRoute::kIsUse, QnCloudFixture::Fault::Drop);
    if (!passwordInKeyring)
        QVERIFY(writeSecret(QString()));
    m_cloud.clearRequests();

    // The next start: the remembered sign-in does not go through, so the program is signed out,
    // and the settings say so (the start after it does not try again); the account stays.
    control = start();
    QVERIFY(control);
    root = control->mainWidget();
    QTRY_VERIFY_WITH_TIMEOUT(!signedInMenuShown(root) && !storedLoginStatus(), 20000);
    QCOMPARE(menuName(root), QString::fromUtf8("登录"));
    QVERIFY(!root->isLogin());
    QCOMPARE(COption(COption::configPath()).value(kUser, QStringLiteral("username")).toString(), kChanging);
    if (passwordInKeyring) {
        QVERIFY(m_cloud.requestCount(QnCloudRoute::kIsUse) > 0);
        if (serviceReachable) {
            const QList<QnHttpRecordedRequest> login = m_cloud.requests(QnCloudRoute::kLogin);
            QCOMPARE(login.size(), 1);
            const QJsonObject body = QJsonDocument::fromJson(login.first().body).object();
            QCOMPARE(body.value(QStringLiteral("password")).toString(), kOldPassword);
        }
    } else {
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kIsUse), 0);
    }

    // The teacher signs in again: the dialog offers the remembered account, the password is typed.
    m_cloud.clearScripts();
    dialog = openLoginDialog(root);
    QVERIFY(dialog);
    auto *phone = dialog->findChild<QLineEdit *>(QStringLiteral("lineEditPhone"));
    QVERIFY(phone);
    QCOMPARE(phone->text(), kChanging);
    QVERIFY(signInByHand(dialog, QString(), servicePassword));
    QTRY_VERIFY_WITH_TIMEOUT(root->isLogin(), 15000);
    QVERIFY(signedInMenuShown(root));
    QCOMPARE(menuName(root), kChangingName);
    QVERIFY(credentialsSettled(root));
    QVERIFY(storedLoginStatus());

    // And the start after that signs in by itself with the password typed last.
    control.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_cloud.clearRequests();
    control = start();
    QVERIFY(control);
    root = control->mainWidget();
    QTRY_VERIFY_WITH_TIMEOUT(root->isLogin(), 15000);
    QVERIFY(signedInMenuShown(root));
    const QList<QnHttpRecordedRequest> login = m_cloud.requests(QnCloudRoute::kLogin);
    QCOMPARE(login.size(), 1);
    QCOMPARE(
        QJsonDocument::fromJson(login.first().body).object().value(QStringLiteral("password")).toString(),
        servicePassword);
    control.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char **argv)
{
    static QTemporaryDir home;
    if (!home.isValid())
        return 1;
    return qnNetnsTestMain<TstSignInRestart, QApplication>(argc, argv, [] {
        qnUsePrivateHome(home);
        static QnPrivateKeyring keyring;
        if (!keyring.start()) {
            std::fprintf(stderr, "no private Secret Service could be started\n");
            std::exit(1);
        }
    });
}
#include "tst_signinrestart.moc"
