// The login dialog against the account-service fixture and an in-memory credential store: sign-in
// with and without remember, the 15-day rule, choosing and deleting remembered accounts, a
// hand-edited account.ini, silent sign-in, the page switches, Escape and the close button.

#include "platform/keychain/QnFakeCredentialStore.h"
#include "qnloginbase/src/Interface/AccountConfig.h"
#include "qnloginbase/src/Interface/HttpSession.h"
#include "qnloginbase/src/UI/BannerWidget.h"
#include "qnloginbase/src/UI/LoginMain.h"
#include "qnloginbase/src/UI/LoginWidget.h"
#include "qnloginbase/src/UI/PhoneCodePage.h"
#include "tests/fixtures/cloud/QnCloudFixture.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// The one account added to the fixture in init(); kPassword is its password.
const QString kPhone = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("Pw_unique_7e3f");
// Milliseconds in a day, typed as qint64 so that multiples such as 15 * kDay stay 64-bit.
const qint64 kDay = 24LL * 3600 * 1000;
} // namespace

class TestLoginMain : public QObject
{
    Q_OBJECT
private:
    // Holds the data location for the whole run, because XDG_DATA_HOME is pointed into it in
    // initTestCase.
    QTemporaryDir m_home;
    // Each of the following is recreated in init() and destroyed in cleanup(), so every test
    // starts with a new server, session, store and config file.
    std::unique_ptr<QTemporaryDir> m_configDir;
    std::unique_ptr<QnCloudFixture> m_cloud;
    std::unique_ptr<HttpSession> m_session;
    std::unique_ptr<QnFakeCredentialStore> m_store;
    std::unique_ptr<AccountConfig> m_config;
    std::unique_ptr<LoginMain> m_dialog;

    template<typename T> T *child(const char *name)
    {
        // qFatal stops the run at once when a named child is missing, instead of handing a null
        // pointer to the caller.
        T *widget = m_dialog->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    QLineEdit *phone() { return child<QLineEdit>("lineEditPhone"); }
    QLineEdit *pwd() { return child<QLineEdit>("lineEditPwd"); }
    QCheckBox *remember() { return child<QCheckBox>("checkBox"); }
    void type(QLineEdit *edit, const QString &text)
    {
        // Replaces any existing text: select all, delete with Backspace, then type key by key so
        // the edit gets real key events.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void makeDialog()
    {
        // The dialog keeps the session and config pointers. cleanup() resets it before either of
        // them.
        m_dialog = std::make_unique<LoginMain>(nullptr, m_session.get(), m_config.get());
        m_dialog->show();
    }
    /// Waits until every remembered-password load of the dialog has answered.
    bool settle()
    {
        // Gives up after 3 s and returns false, so QVERIFY(settle()) fails instead of hanging.
        return QTest::qWaitFor([this] { return m_dialog->pendingPasswordLoads() == 0; }, 3000);
    }
    /// Signs in through the form; returns loginFinished's arguments.
    QList<QVariant> signIn(const QString &account, const QString &password, bool keep)
    {
        type(phone(), account);
        type(pwd(), password);
        // Clicks the remember box only when its state differs from keep, near its left edge at
        // mid-height.
        if (remember()->isChecked() != keep)
            QTest::mouseClick(remember(), Qt::LeftButton, {}, QPoint(7, remember()->height() / 2));
        QSignalSpy finished(m_dialog.get(), &LoginMain::loginFinished);
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        // An empty list on timeout makes the caller's size and value checks fail.
        if (!finished.wait(8000))
            return {};
        return finished.takeFirst();
    }
    /// Saves accounts (oldest first) as remembered logins with their passwords.
    void remembered(const QStringList &accounts)
    {
        for (const QString &account : accounts)
            m_config->saveAccount(account, QStringLiteral("pw_") + account, QStringLiteral("true"),
                                  QString());
        // Waits until the store has received every password before the dialog is built and reads
        // them back.
        QTRY_COMPARE(m_config->pendingCredentialJobs(), 0);
    }
    QStringList rowTexts()
    {
        QStringList texts;
        for (int i = 0; i < m_dialog->listWidget()->count(); ++i) {
            QWidget *row = m_dialog->listWidget()->itemWidget(m_dialog->listWidget()->item(i));
            // Each row's tlAccount label shows the masked account.
            texts << row->findChild<QLabel *>(QStringLiteral("tlAccount"))->text();
        }
        return texts;
    }
    QPushButton *deleteButton(int row)
    {
        QWidget *widget = m_dialog->listWidget()->itemWidget(m_dialog->listWidget()->item(row));
        // The delete button is the last push button in the row's widget.
        return widget->findChildren<QPushButton *>().last();
    }
    void clickRow(int row)
    {
        QListWidget *list = m_dialog->listWidget();
        const QRect rect = list->visualItemRect(list->item(row));
        // Clicks on the viewport, where the list receives its mouse events, 20 px in and at the
        // row's vertical centre.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, rect.center().y()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QnWindowTest::guardResources();
        QVERIFY(m_home.isValid());
        // Standard locations under the data directory now resolve into the temporary home, so
        // nothing is written to the real user's data.
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    }
    void init()
    {
        m_configDir = std::make_unique<QTemporaryDir>();
        m_cloud = std::make_unique<QnCloudFixture>();
        // Each test gets a fresh fixture that knows only kPhone. The session is pointed at it with
        // a 2 s transfer timeout.
        QVERIFY(m_cloud->listen());
        m_cloud->addAccount(kPhone, kPassword);
        m_session = std::make_unique<HttpSession>();
        m_session->setGatewayBaseUrl(m_cloud->gatewayUrl());
        m_session->setTransferTimeout(2000);
        m_store = std::make_unique<QnFakeCredentialStore>();
        // The config file lives in this test's own directory; its passwords go to the in-memory
        // store.
        m_config = std::make_unique<AccountConfig>(m_configDir->path(), m_store.get());
    }
    void cleanup()
    {
        // Reverse order of construction: first the dialog, which holds the session and config,
        // then the config, which was built on the store.
        m_dialog.reset();
        m_config.reset();
        m_store.reset();
        m_session.reset();
        m_cloud.reset();
        m_configDir.reset();
    }

    void emptyStore()
    {
        makeDialog();
        QCOMPARE(m_dialog->listWidget()->count(), 0);
        QVERIFY(phone()->text().isEmpty());
        QVERIFY(pwd()->text().isEmpty());
        QVERIFY(!remember()->isChecked());
        QCOMPARE(m_dialog->size(), QSize(937, 612));
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("quenlo classroom"));
        QVERIFY(!m_dialog->banner()->isVisible());
        QCOMPARE(m_dialog->banner()->imageCount(), 3);
        auto *close = child<QPushButton>("loginCloseBtn");
        // x = 937 - 28 - 14 = 895.
        QCOMPARE(close->pos(), QPoint(937 - 28 - 14, 24));
    }

    void signIn_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("remembered") << true;
        QTest::newRow("not remembered") << false;
    }
    void signIn()
    {
        QFETCH(bool, keep);
        makeDialog();
        const QList<QVariant> args = signIn(kPhone, kPassword, keep);
        // loginFinished carries three arguments, the first two being the account and the password.
        QCOMPARE(args.size(), 3);
        QCOMPARE(args.at(0).toString(), kPhone);
        QCOMPARE(args.at(1).toString(), kPassword);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QTRY_COMPARE(m_config->pendingCredentialJobs(), 0);
        // The account is listed whether or not it is remembered.
        QCOMPARE(m_config->accounts, QStringList{kPhone});
        // Nothing in plaintext (nor Base64) in the file; the password only in the credential store.
        QFile file(m_config->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains(kPassword.toUtf8()));
        QVERIFY(!bytes.contains(kPassword.toUtf8().toBase64()));
        // The store holds the password only when remember was checked.
        QCOMPARE(m_store->entries().values().contains(kPassword), keep);

        // Rebuilds the list from the saved config and shows the dialog again, as a later launch
        // would.
        m_dialog->refreshHistoryList();
        m_dialog->show();
        QVERIFY(settle());
        QCOMPARE(rowTexts(), QStringList{QStringLiteral("138*****0001")});
        QCOMPARE(phone()->text(), kPhone);
        // The password is filled back in only for a remembered account.
        QCOMPARE(pwd()->text(), keep ? kPassword : QString());
        QCOMPARE(remember()->isChecked(), keep);
    }

    void fifteenDayRule_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("filled");
        // Just under 15 days still fills the password, exactly 15 days does not, and a timestamp
        // from the future still fills it.
        QTest::newRow("14 days 23 hours") << (15 * kDay - 3600 * 1000) << true;
        QTest::newRow("15 days") << 15 * kDay << false;
        QTest::newRow("clock set back") << -kDay << true;
    }
    void fifteenDayRule()
    {
        QFETCH(qint64, age);
        QFETCH(bool, filled);
        remembered({kPhone});
        {
            QSettings ini(m_config->filePath(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("config/timestamp"),
                         QStringList{QString::number(QDateTime::currentMSecsSinceEpoch() - age)});
        }
        makeDialog();
        QVERIFY(settle());
        QCOMPARE(phone()->text(), kPhone);
        QCOMPARE(pwd()->text(), filled ? QStringLiteral("pw_") + kPhone : QString());
        // The remember box stays checked even when the password is too old to fill.
        QVERIFY(remember()->isChecked());
    }

    void chooseAndDelete()
    {
        // Saved oldest first, so 13800000001 is the newest and becomes the first row.
        const QStringList accounts{"13800000003", "13800000002", "13800000001"};
        remembered(accounts);
        {
            // The middle account is not remembered.
            QSettings ini(m_config->filePath(), QSettings::IniFormat);
            // The flags follow the account order in the file, so the middle entry, 13800000002, is
            // marked as not remembered.
            ini.setValue(QStringLiteral("config/isrembered"), QStringList{"true", "false", "true"});
        }
        makeDialog();
        QVERIFY(settle());
        QCOMPARE(rowTexts(), (QStringList{"138*****0001", "138*****0002", "138*****0003"}));
        QCOMPARE(phone()->text(), QStringLiteral("13800000001"));
        // Only the current row shows its delete button.
        QVERIFY(deleteButton(0)->isVisible());
        QVERIFY(!deleteButton(1)->isVisible());

        clickRow(2);
        QVERIFY(settle());
        QCOMPARE(phone()->text(), QStringLiteral("13800000003"));
        QCOMPARE(pwd()->text(), QStringLiteral("pw_13800000003"));
        QVERIFY(deleteButton(2)->isVisible());
        QVERIFY(!deleteButton(0)->isVisible());

        clickRow(1);
        QVERIFY(settle());
        QCOMPARE(phone()->text(), QStringLiteral("13800000002"));
        QVERIFY(pwd()->text().isEmpty());
        // An account saved without remember gives an empty password and an unchecked box.
        QVERIFY(!remember()->isChecked());

        // Delete the last row while it is current: the form shows the row above it.
        clickRow(2);
        QVERIFY(settle());
        QTest::mouseClick(deleteButton(2), Qt::LeftButton);
        QVERIFY(settle());
        // The deleted account leaves the account list, and its password leaves the store below.
        QCOMPARE(m_config->accounts, (QStringList{"13800000001", "13800000002"}));
        QCOMPARE(m_dialog->listWidget()->count(), 2);
        QCOMPARE(phone()->text(), QStringLiteral("13800000002"));
        QTRY_COMPARE(m_config->pendingCredentialJobs(), 0);
        QVERIFY(!m_store->entries().values().contains(QStringLiteral("pw_13800000003")));

        // A delete button whose name is not in the store does nothing.
        deleteButton(0)->setObjectName(QStringLiteral("19999999999"));
        QTest::mouseClick(deleteButton(0), Qt::LeftButton);
        QCOMPARE(m_config->accounts.size(), 2);

        // Deleting the only account empties the form.
        m_dialog->refreshHistoryList();
        QVERIFY(settle());
        QTest::mouseClick(deleteButton(0), Qt::LeftButton);
        QVERIFY(settle());
        m_dialog->refreshHistoryList();
        QVERIFY(settle());
        // One account is left after the first delete; deleting it empties both the list and the
        // form.
        QCOMPARE(m_dialog->listWidget()->count(), 1);
        QTest::mouseClick(deleteButton(0), Qt::LeftButton);
        QVERIFY(settle());
        QCOMPARE(m_dialog->listWidget()->count(), 0);
        QVERIFY(m_config->accounts.isEmpty());
        QVERIFY(phone()->text().isEmpty());
        QVERIFY(pwd()->text().isEmpty());
    }

    void handEditedFile_data()
    {
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("images");
        // The flag, time and image lists are shorter than the account list, and the image path
        // does not load.
        QTest::newRow("short lists") << QStringList{"13800000001", "13800000002", "1"} << QStringList{"true"}
                                     << QStringList{} << QStringList{"/nonexistent.png"};
        // An empty account, an account holding markup, an unknown flag, and times that are empty
        // or not numbers.
        QTest::newRow("garbage") << QStringList{"", "x<b>y</b>", "13800000002"}
                                 << QStringList{"true", "maybe", "true", "true"}
                                 << QStringList{"soon", "", "-5"} << QStringList{"", "", "", ""};
    }
    void handEditedFile()
    {
        QFETCH(QStringList, accounts);
        QFETCH(QStringList, flags);
        QFETCH(QStringList, times);
        QFETCH(QStringList, images);
        {
            QSettings ini(m_config->filePath(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("config/account"), accounts);
            ini.setValue(QStringLiteral("config/isrembered"), flags);
            ini.setValue(QStringLiteral("config/timestamp"), times);
            ini.setValue(QStringLiteral("config/imagepath"), images);
        }
        makeDialog();
        QVERIFY(settle());
        // The dialog keeps one row per saved account, even an empty or malformed one, and each row
        // can be clicked.
        QCOMPARE(m_dialog->listWidget()->count(), accounts.size());
        for (int i = 0; i < accounts.size(); ++i) {
            clickRow(i);
            QVERIFY(settle());
        }
        QCOMPARE(m_dialog->listWidget()
                     ->itemWidget(m_dialog->listWidget()->item(1))
                     ->findChild<QLabel *>(QStringLiteral("tlAccount"))
                     ->textFormat(),
                 Qt::PlainText);
        // Deleting the last row removes exactly one row.
        QTest::mouseClick(deleteButton(accounts.size() - 1), Qt::LeftButton);
        QVERIFY(settle());
        QCOMPARE(m_dialog->listWidget()->count(), accounts.size() - 1);
    }

    void silentLoginCarriesStoredStrings()
    {
        makeDialog();
        // The form holds a different account from the one signed in silently.
        type(phone(), QStringLiteral("13900000005"));
        QSignalSpy finished(m_dialog.get(), &LoginMain::loginFinished);
        m_dialog->slientLogin(kPhone, kPassword);
        QVERIFY(finished.wait(8000));
        const QList<QVariant> args = finished.takeFirst();
        // The result carries the strings passed to slientLogin, not the form's text.
        QCOMPARE(args.at(0).toString(), kPhone);
        QCOMPARE(args.at(1).toString(), kPassword);
        // A sign-in by hand afterwards reports the form's values.
        m_dialog->show();
        const QList<QVariant> manual = signIn(kPhone, kPassword, false);
        QCOMPARE(manual.value(0).toString(), kPhone);
        QCOMPARE(manual.value(1).toString(), kPassword);
    }

    void escapeAndClose()
    {
        makeDialog();
        // Escape does not dismiss the login dialog.
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        QVERIFY(m_dialog->isVisible());
        QSignalSpy closed(m_dialog.get(), &LoginMain::closeLoginWidget);
        QTest::mouseClick(child<QPushButton>("loginCloseBtn"), Qt::LeftButton);
        // The close button emits closeLoginWidget once, then hides the dialog and rejects it.
        QCOMPARE(closed.size(), 1);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    }

    void qrEndsWhenDialogLeft_data()
    {
        QTest::addColumn<bool>("closeButton"); // else hidden by its owner
        // A route answered late: the dialog goes while that answer is on its way.
        QTest::addColumn<QString>("lateRoute");
        QTest::newRow("closed, then scanned") << true << QString();
        QTest::newRow("closed while the confirmation is on its way")
            << true << QString::fromLatin1(QnCloudRoute::kQrLoginStatus);
        QTest::newRow("closed while the last step runs")
            << true << QString::fromLatin1(QnCloudRoute::kPersonalInfo);
        QTest::newRow("hidden by its owner, then scanned") << false << QString();
    }
    void qrEndsWhenDialogLeft()
    {
        QFETCH(bool, closeButton);
        QFETCH(QString, lateRoute);
        // The code's own note below puts the QR status poll at 20 ms.
        m_session->setQrIntervals(1000, 20);
        makeDialog();
        QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
        QSignalSpy results(m_session.get(), &HttpSession::loginResult);
        QSignalSpy finished(m_dialog.get(), &LoginMain::loginFinished);
        QTest::mousePress(child<QPushButton>("btnQR"), Qt::LeftButton);
        QTest::mouseRelease(child<QPushButton>("btnQR"), Qt::LeftButton);
        // A QR id arrives once the QR tab is opened, and polling and the countdown are then both
        // running.
        QVERIFY(ids.wait(5000));
        QVERIFY(m_session->isQrPolling());
        QVERIFY(m_session->isQrCountingDown());
        const QString id = ids.first().first().toString();
        if (!lateRoute.isEmpty()) {
            // Delays this route's answer by 800 ms, confirms the scan, then waits until a new
            // request to that route is sent, so the answer is still on its way when the dialog
            // goes.
            m_cloud->setDelay(lateRoute, 800);
            m_cloud->confirmQr(id, kPhone);
            const int seen = m_cloud->requestCount(lateRoute);
            QTRY_VERIFY_WITH_TIMEOUT(m_cloud->requestCount(lateRoute) > seen, 5000);
        }

        if (closeButton)
            QTest::mouseClick(child<QPushButton>("loginCloseBtn"), Qt::LeftButton);
        else
            m_dialog->hide();
        QVERIFY(!m_dialog->isVisible());
        // Leaving the dialog, by either path, stops both the polling and the countdown.
        QVERIFY(!m_session->isQrPolling());
        QVERIFY(!m_session->isQrCountingDown());
        auto *tabs = m_dialog->loginPage()->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        // The login page is back on its account tab.
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("pageAccount"));
        if (lateRoute.isEmpty())
            m_cloud->confirmQr(id, kPhone); // the code is scanned after the dialog went
        // Polls (every 20 ms) and late answers (0.8 s) would have signed in by now.
        QTest::qWait(2000);
        // Neither a later scan nor a late answer signs in: no loginFinished, no successful
        // loginResult, and no token in the session.
        QCOMPARE(finished.size(), 0);
        for (const QList<QVariant> &result : results)
            QVERIFY(!result.first().toBool());
        QVERIFY(m_session->token().isEmpty());
    }

    void pageSwitches()
    {
        remembered({kPhone});
        makeDialog();
        QTest::mouseClick(child<QPushButton>("btnForgetPwd"), Qt::LeftButton);
        // The forget-password page exists once its button has been clicked.
        QVERIFY(m_dialog->forgetPage());
        QCOMPARE(m_dialog->pageStack()->currentWidget(), m_dialog->forgetPage());
        QCOMPARE(m_dialog->forgetPage()->findChild<QLabel *>(QStringLiteral("titlelabel"))->text(),
                 QStringLiteral("Forget Password"));
        QTest::mouseClick(m_dialog->forgetPage()->findChild<QPushButton *>(QStringLiteral("loginBtn")),
                          Qt::LeftButton);
        QCOMPARE(m_dialog->pageStack()->currentWidget(), m_dialog->loginPage());
        // The registration page is not built until it is first asked for.
        QVERIFY(!m_dialog->registerPage());
        // The registration page: built on the first request, reset on each.
        emit m_dialog->loginPage()->jumpPage(1);
        QVERIFY(m_dialog->registerPage());
        QCOMPARE(m_dialog->pageStack()->currentWidget(), m_dialog->registerPage());
        RegisterWidget *reg = m_dialog->registerPage();
        // Fills a field and clicks btnLogin, so the next request for the page must find that field
        // reset.
        reg->findChild<QLineEdit *>(QStringLiteral("regislineEdit"))->setText(QStringLiteral("123"));
        QTest::mouseClick(reg->findChild<QPushButton *>(QStringLiteral("btnLogin")), Qt::LeftButton);
        emit m_dialog->loginPage()->jumpPage(1);
        // The second request reuses the same page with its field cleared.
        QCOMPARE(m_dialog->registerPage(), reg);
        QVERIFY(reg->findChild<QLineEdit *>(QStringLiteral("regislineEdit"))->text().isEmpty());
        // An index no page answers to leaves the current page as it is.
        emit m_dialog->loginPage()->jumpPage(7);
        QCOMPARE(m_dialog->pageStack()->currentWidget(), reg);
    }

    void maskedAccount_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("masked");
        // The first three characters, then five stars, then everything from index 7 on:
        // 13812345678 gives 138, five stars and 5678.
        QTest::newRow("11 digits") << "13812345678"
                                   << "138*****5678";
        // Nothing lies at index 7 or beyond here, so the fourth character is dropped.
        QTest::newRow("short") << "1381"
                               << "138*****";
        // The nine characters keep 56, from index 7 onward.
        QTest::newRow("9") << "138123456"
                           << "138*****56";
        // Even an empty account shows the five stars.
        QTest::newRow("empty") << ""
                               << "*****";
    }
    void maskedAccount()
    {
        QFETCH(QString, account);
        QFETCH(QString, masked);
        QCOMPARE(LoginMain::maskedAccount(account), masked);
    }
};

QTEST_MAIN(TestLoginMain)
#include "tst_loginmain.moc"
