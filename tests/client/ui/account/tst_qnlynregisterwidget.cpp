// The client registration and password-reset page driven with key and mouse events against the
// cloud fixture: both flows end to end, the code countdown, the refusals, the password rules, and
// the agreement link that only opens http and https addresses.
#include "tests/client/ui/account/AccountTestEnv.h"

#include "client/ui/account/QnLynLoginWidget.h"
#include "client/ui/account/QnLynRegisterWidget.h"

#include <QCheckBox>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>

// Drives QnLynRegisterWidget with key and mouse events against one QnCloudFixture that lives for
// the whole run. Accounts added in initTestCase stay for every test function. Scripts, request
// logs and the opened addresses are cleared before each function by init().
class TestRegisterWidget : public QObject
{
    Q_OBJECT

private:
    // Shared by all test functions. The account 13800000001 added in initTestCase must keep its
    // password, which is why resetEndToEnd puts it back.
    QnCloudFixture m_cloud;
    // Every address the page asks to open is recorded here instead of being opened.
    QList<QUrl> m_opened;

    // Builds a shown page; the caller owns it. Type 1 gives the register page and type 0 the
    // password-reset page, as pageTypes checks. The short countdown interval lets the code button
    // come back within the test timeouts.
    QnLynRegisterWidget *makePage(int type)
    {
        auto *page = new QnLynRegisterWidget;
        page->setPageType(type);
        page->setProbeHost(QStringLiteral("127.0.0.1"));
        page->setCountdownInterval(10);
        // The opener only records the address and returns true, so the page takes the open as done
        // and no browser starts.
        page->setUrlOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
        page->show();
        return page;
    }
    // Looks a child up by object name. qFatal stops the whole run if the name is missing, so a
    // renamed widget fails at once instead of dereferencing null.
    template<typename T> static T *child(QWidget *page, const char *name)
    {
        T *w = page->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    static void click(QWidget *page, const char *name)
    {
        QTest::mouseClick(child<QWidget>(page, name), Qt::LeftButton);
    }
    static void typeInto(QWidget *page, const char *name, const QString &text)
    {
        // QTest::keyClicks appends to the current text, so clearing first makes typeInto replace
        // the field's text.
        child<QLineEdit>(page, name)->clear();
        QTest::keyClicks(child<QLineEdit>(page, name), text);
    }
    // Names the shown step by its object name: "VerificationCodeWidget" for the phone and code
    // step, "passwordWidget" for the password step.
    static QString step(QWidget *page)
    {
        return child<QStackedWidget>(page, "stackedWidget")->currentWidget()->objectName();
    }
    /// Step one: the phone gets a code and the page moves on to step two.
    void passStepOne(QWidget *page, const QString &phone)
    {
        // Both code routes are counted: the reset page asks kForgetPassCode and the register page
        // kRegisterPhoneCaptcha, so the helper serves either page type.
        const auto codeRequests = [this] {
            return m_cloud.requestCount(QnCloudRoute::kForgetPassCode) +
                   m_cloud.requestCount(QnCloudRoute::kRegisterPhoneCaptcha);
        };
        // Counting from the value before the click proves this click sent a request, not one left
        // from earlier in the function.
        const int before = codeRequests();
        typeInto(page, "regislineEdit", phone);
        click(page, "verCodeBtn");
        QTRY_VERIFY_WITH_TIMEOUT(codeRequests() > before, 5000);
        // The fixture keeps the code it issued for each phone; the test reads it back to type it
        // in as a user would.
        QTRY_VERIFY_WITH_TIMEOUT(!m_cloud.codeOf(phone).isEmpty(), 5000);
        typeInto(page, "regisCodelineEdit", m_cloud.codeOf(phone));
        click(page, "resnextBtn");
        QTRY_COMPARE_WITH_TIMEOUT(step(page), QStringLiteral("passwordWidget"), 5000);
    }

private slots:
    // Points the program at the fixture before any page exists. A code length of 4 matches the
    // four-digit limit that fieldRules checks. The account added here is the "in use" phone for
    // registration and the existing phone for reset.
    void initTestCase()
    {
        AccountTestEnv::initProgram();
        QVERIFY(m_cloud.listen());
        AccountTestEnv::useFixture(m_cloud);
        m_cloud.setCodeLength(4);
        m_cloud.addAccount(QStringLiteral("13800000001"), QStringLiteral("secret-pw"));
    }
    void init()
    {
        AccountTestEnv::closeToasts();
        m_cloud.clearScripts();
        m_cloud.clearRequests();
        m_opened.clear();
    }

    // The icon cells of the login page and of both steps of this page draw their picture at full
    // size: the glyph fills about half the 40 px cell (the picture's own margin), not a quarter.
    void iconCellsDrawFullSize_data()
    {
        QTest::addColumn<bool>("loginPage");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("cell");
        QTest::newRow("login phone") << true << 0 << QStringLiteral("accountLabel");
        QTest::newRow("login password") << true << 0 << QStringLiteral("passwordLabel");
        QTest::newRow("register phone") << false << 0 << QStringLiteral("resAccountLabel");
        QTest::newRow("register code") << false << 0 << QStringLiteral("resVercodelabel");
        QTest::newRow("register password") << false << 1 << QStringLiteral("respasswordLabel1");
        QTest::newRow("register password again") << false << 1 << QStringLiteral("respasswordlabel2");
    }
    // Finds the glyph's bounding box from the pixels whose grey level differs from the cell's
    // corner colour by more than 40. A full-size glyph is about 20 px in a 40 px cell and a
    // quarter-size one about 10 px, so requiring at least 14 high and 8 wide tells them apart.
    void iconCellsDrawFullSize()
    {
        QFETCH(bool, loginPage);
        QFETCH(int, step);
        QFETCH(QString, cell);
        std::unique_ptr<QWidget> page;
        if (loginPage) {
            page = std::make_unique<QnLynLoginWidget>();
            page->show();
        } else {
            page.reset(makePage(1));
            // Jumps straight to the wanted step so the password cells can be checked without
            // running step one.
            child<QStackedWidget>(page.get(), "stackedWidget")->setCurrentIndex(step);
        }
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto *label = page->findChild<QLabel *>(cell);
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->size(), QSize(40, 40));
        const QImage shot = label->grab().toImage();
        // Pixel (1,1) is taken as the cell's background colour.
        const QRgb cellColour = shot.pixel(1, 1);
        QRect glyph;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qAbs(qGray(shot.pixel(x, y)) - qGray(cellColour)) > 40)
                    glyph |= QRect(x, y, 1, 1);
        QVERIFY2(glyph.height() >= 14 && glyph.width() >= 8,
                 qPrintable(QStringLiteral("glyph %1 x %2").arg(glyph.width()).arg(glyph.height())));
    }

    // Type 1 shows the register title and the agreement box. Type 0 shows the reset title and the
    // finish text on resBtn, and hides the agreement box. Both pages start on the code step.
    void pageTypes()
    {
        std::unique_ptr<QnLynRegisterWidget> reg(makePage(1));
        std::unique_ptr<QnLynRegisterWidget> reset(makePage(0));
        QCOMPARE(child<QLabel>(reg.get(), "titlelabel")->text(), QString::fromUtf8("注册"));
        QCOMPARE(child<QLabel>(reset.get(), "titlelabel")->text(), QString::fromUtf8("忘记密码"));
        QCOMPARE(child<QPushButton>(reset.get(), "resBtn")->text(), QString::fromUtf8("完成"));
        QVERIFY(!child<QCheckBox>(reg.get(), "agreecheckBox")->isHidden());
        QVERIFY(child<QCheckBox>(reset.get(), "agreecheckBox")->isHidden());
        QCOMPARE(step(reg.get()), QStringLiteral("VerificationCodeWidget"));
    }

    void fieldRules()
    {
        std::unique_ptr<QnLynRegisterWidget> page(makePage(1));
        auto *phone = child<QLineEdit>(page.get(), "regislineEdit");
        auto *code = child<QLineEdit>(page.get(), "regisCodelineEdit");
        // Non-digits are dropped and input stops at 11 digits: "1x37000000021" loses the x and the
        // twelfth digit, leaving "13700000002". The code field keeps four digits, so "1a2345"
        // becomes "1234". resnextBtn stays disabled until the code is filled in.
        QTest::keyClicks(phone, QStringLiteral("1x37000000021"));
        QCOMPARE(phone->text(), QStringLiteral("13700000002"));
        QVERIFY(child<QPushButton>(page.get(), "verCodeBtn")->isEnabled());
        QVERIFY(!child<QPushButton>(page.get(), "resnextBtn")->isEnabled());
        QTest::keyClicks(code, QStringLiteral("1a2345"));
        QCOMPARE(code->text(), QStringLiteral("1234"));
        QVERIFY(child<QPushButton>(page.get(), "resnextBtn")->isEnabled());
    }

    void registerEndToEnd()
    {
        const QString phone = QStringLiteral("13700000002");
        std::unique_ptr<QnLynRegisterWidget> page(makePage(1));
        QSignalSpy loginIn(page.get(), &QnLynRegisterWidget::loginIn);
        QSignalSpy back(page.get(), &QnLynRegisterWidget::clickedLoginBtn);
        typeInto(page.get(), "regislineEdit", phone);
        click(page.get(), "verCodeBtn");
        QTRY_VERIFY_WITH_TIMEOUT(AccountTestEnv::toasts().contains(QString::fromUtf8("验证码发送成功")),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_cloud.codeOf(phone).isEmpty(), 5000);
        // The phone travels in the request path. The expected path is the gateway path relative to
        // the site address, then the route, then "/" and the phone.
        QCOMPARE(m_cloud.requests(QnCloudRoute::kRegisterPhoneCaptcha).first().path,
                 m_cloud.gatewayUrl().mid(m_cloud.siteUrl().size()) +
                     QLatin1String(QnCloudRoute::kRegisterPhoneCaptcha) + QLatin1Char('/') + phone);
        typeInto(page.get(), "regisCodelineEdit", m_cloud.codeOf(phone));
        click(page.get(), "resnextBtn");
        QTRY_COMPARE_WITH_TIMEOUT(step(page.get()), QStringLiteral("passwordWidget"), 5000);

        typeInto(page.get(), "settinglineEdit", QStringLiteral("new_pw1"));
        typeInto(page.get(), "settingAgainlineEdit", QStringLiteral("new_pw1"));
        // Closing toasts first makes sure the agreement toast checked next comes from this click.
        AccountTestEnv::closeToasts();
        click(page.get(), "resBtn");
        QTRY_VERIFY(AccountTestEnv::toasts().contains(QString::fromUtf8("请阅读并勾选用户协议")));
        // Without the agreement ticked, no registration request may leave the page.
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kRegisterPhone), 0);
        child<QCheckBox>(page.get(), "agreecheckBox")->setChecked(true);
        click(page.get(), "resBtn");
        // On success the page emits loginIn with the phone and the new password, and registration
        // does not emit clickedLoginBtn.
        QVERIFY(loginIn.wait(5000));
        QCOMPARE(loginIn.first().at(0).toString(), phone);
        QCOMPARE(loginIn.first().at(1).toString(), QStringLiteral("new_pw1"));
        QCOMPARE(back.count(), 0);
        QVERIFY(m_cloud.hasAccount(phone));
        const QJsonObject body =
            QJsonDocument::fromJson(m_cloud.requests(QnCloudRoute::kRegisterPhone).first().body).object();
        QCOMPARE(body.value(QStringLiteral("pfId")).toString(), QStringLiteral("11"));
    }

    void resetEndToEnd()
    {
        const QString phone = QStringLiteral("13800000001");
        std::unique_ptr<QnLynRegisterWidget> page(makePage(0));
        // Records the signal order. A successful reset must emit loginIn first and clickedLoginBtn
        // after it.
        QList<QString> order;
        connect(page.get(), &QnLynRegisterWidget::loginIn, this,
                [&order] { order << QStringLiteral("loginIn"); });
        connect(page.get(), &QnLynRegisterWidget::clickedLoginBtn, this,
                [&order] { order << QStringLiteral("back"); });
        passStepOne(page.get(), phone);
        typeInto(page.get(), "settinglineEdit", QStringLiteral("reset_pw2"));
        typeInto(page.get(), "settingAgainlineEdit", QStringLiteral("reset_pw2"));
        click(page.get(), "resBtn");
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 5000);
        QCOMPARE(order, (QList<QString>{QStringLiteral("loginIn"), QStringLiteral("back")}));
        QCOMPARE(m_cloud.account(phone).password, QStringLiteral("reset_pw2"));
        // Puts the shared account's password back to its initTestCase value so later functions see
        // the same account.
        m_cloud.setAccount([&] {
            QnCloudFixture::Account a = m_cloud.account(phone);
            a.password = QStringLiteral("secret-pw");
            return a;
        }());
    }

    void phoneChecks_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        // Each row is refused before any code request: a malformed number, a phone already
        // registered when registering, and an unknown phone when resetting.
        QTest::newRow("bad format") << 1 << "12012345678" << QString::fromUtf8("手机号码格式不正确");
        QTest::newRow("register, in use") << 1 << "13800000001" << QString::fromUtf8("手机号码已注册");
        QTest::newRow("reset, not registered") << 0 << "13700000099" << QString::fromUtf8("手机号码未注册");
    }
    void phoneChecks()
    {
        QFETCH(int, type);
        QFETCH(QString, phone);
        QFETCH(QString, message);
        std::unique_ptr<QnLynRegisterWidget> page(makePage(type));
        typeInto(page.get(), "regislineEdit", phone);
        click(page.get(), "verCodeBtn");
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(page.get(), "regisMsglabel1")->text(), message, 5000);
        // Gives a late code request time to reach the fixture before asserting that none arrived.
        QTest::qWait(100);
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kRegisterPhoneCaptcha), 0);
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kForgetPassCode), 0);
        // The button still shows its first text, so no countdown started.
        QCOMPARE(child<QPushButton>(page.get(), "verCodeBtn")->text(), QString::fromUtf8("获取验证码"));
    }

    void wrongCode()
    {
        std::unique_ptr<QnLynRegisterWidget> page(makePage(0));
        typeInto(page.get(), "regislineEdit", QStringLiteral("13800000001"));
        // No code was requested, so the fixture rejects "0000" and the page must stay on the code
        // step with the error under the code field.
        typeInto(page.get(), "regisCodelineEdit", QStringLiteral("0000"));
        click(page.get(), "resnextBtn");
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(page.get(), "regisMsglabel2")->text(),
                                  QString::fromUtf8("验证码错误"), 5000);
        QCOMPARE(step(page.get()), QStringLiteral("VerificationCodeWidget"));
    }

    void countdown()
    {
        std::unique_ptr<QnLynRegisterWidget> page(makePage(0));
        auto *button = child<QPushButton>(page.get(), "verCodeBtn");
        // A longer tick keeps the count on the button long enough to observe it on any machine.
        page->setCountdownInterval(40);
        typeInto(page.get(), "regislineEdit", QStringLiteral("13800000001"));
        click(page.get(), "verCodeBtn");
        // The count itself (60 down to 1) is checked tick by tick in tst_qnaccountrules; here the
        // button shows a count while it runs, whatever the machine's speed.
        const QRegularExpression counting(QString::fromUtf8("^([1-9]|[1-5][0-9]|60)s重新获取$"));
        QTRY_VERIFY_WITH_TIMEOUT(counting.match(button->text()).hasMatch(), 5000);
        QVERIFY(!button->isEnabled());
        // Editing the phone during the count leaves the button alone; a reset keeps the count.
        typeInto(page.get(), "regislineEdit", QStringLiteral("1380000000"));
        QVERIFY(!button->isEnabled());
        page->resetPage();
        QVERIFY(!button->isEnabled());
        // The count must run out by itself and restore the first text and the enabled button.
        QTRY_VERIFY_WITH_TIMEOUT(button->text() == QString::fromUtf8("获取验证码"), 10000);
        QVERIFY(button->isEnabled());
    }

    void passwordRules_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("mismatch");
        // "abc12" has five characters, below the six-character minimum, and "abc-123" has a
        // hyphen. Both break the format rule. "abc_123" against "Abc_123" passes the format but
        // differs only in case, which the page treats as a mismatch. An empty expected text means
        // that label must stay blank.
        QTest::newRow("five characters")
            << "abc12"
            << "abc12" << QString::fromUtf8("6-16位支持字母、数字、下划线") << "";
        QTest::newRow("hyphen") << "abc-123"
                                << "abc-123" << QString::fromUtf8("6-16位支持字母、数字、下划线") << "";
        QTest::newRow("case differs") << "abc_123"
                                      << "Abc_123"
                                      << "" << QString::fromUtf8("两次输入密码不一致");
    }
    void passwordRules()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, rule);
        QFETCH(QString, mismatch);
        std::unique_ptr<QnLynRegisterWidget> page(makePage(0));
        passStepOne(page.get(), QStringLiteral("13800000001"));
        typeInto(page.get(), "settinglineEdit", first);
        typeInto(page.get(), "settingAgainlineEdit", second);
        click(page.get(), "resBtn");
        // Read right after the click with no wait: the password checks run without a round trip.
        QCOMPARE(child<QLabel>(page.get(), "passMsgLabel1")->text(), rule);
        QCOMPARE(child<QLabel>(page.get(), "passMsgLabel2")->text(), mismatch);
        QTest::qWait(100);
        // A refused password must not send the update request.
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kForgetPassUpdate), 0);
    }

    void refusalsShowAToast_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("toast");
        // The first row is an HTTP 200 reply whose body carries code 500 and a msg, so the msg
        // becomes the toast. The second is an HTTP 500 with no msg, so the page falls back to its
        // generic failure toast.
        QTest::newRow("code 500 with msg")
            << 200 << QString::fromUtf8("验证码已过期") << QString::fromUtf8("验证码已过期");
        QTest::newRow("HTTP 500 without msg")
            << 500 << QString() << QString::fromUtf8("请求失败，请重新尝试");
    }
    void refusalsShowAToast()
    {
        QFETCH(int, status);
        QFETCH(QString, msg);
        QFETCH(QString, toast);
        std::unique_ptr<QnLynRegisterWidget> page(makePage(0));
        QSignalSpy loginIn(page.get(), &QnLynRegisterWidget::loginIn);
        passStepOne(page.get(), QStringLiteral("13800000001"));
        // Every row's body carries code 500; only rows with a msg get that field.
        QJsonObject reply{{QStringLiteral("code"), 500}};
        if (!msg.isEmpty())
            reply.insert(QStringLiteral("msg"), msg);
        m_cloud.setReply(QnCloudRoute::kForgetPassUpdate, QnHttpResponse::json(reply, status), 1);
        typeInto(page.get(), "settinglineEdit", QStringLiteral("reset_pw3"));
        typeInto(page.get(), "settingAgainlineEdit", QStringLiteral("reset_pw3"));
        AccountTestEnv::closeToasts();
        click(page.get(), "resBtn");
        // A refused update shows the toast and must not log in.
        QTRY_VERIFY_WITH_TIMEOUT(AccountTestEnv::toasts().contains(toast), 5000);
        QCOMPARE(loginIn.count(), 0);
    }

    void agreementLink_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        // An empty address keeps the fixture's own agreement reply, which is an http address.
        QTest::newRow("fixture http") << "" << true;
        QTest::newRow("https") << "https://agreement.example.invalid/a.html" << true;
        // Only http and https addresses are opened. A file path, a javascript address, a relative
        // path and a program path must each end in a toast with nothing opened.
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "/files/agreement.html" << false;
        QTest::newRow("program") << "/usr/bin/xterm" << false;
    }
    void agreementLink()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        if (!address.isEmpty())
            m_cloud.setReply(QnCloudRoute::kUserAgreement,
                             QnHttpResponse::json(QnCloudFixture::envelope(200, address)), 1);
        std::unique_ptr<QnLynRegisterWidget> page(makePage(1));
        passStepOne(page.get(), QStringLiteral("13700000005"));
        click(page.get(), "agreeBtn");
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.requestCount(QnCloudRoute::kUserAgreement), 1, 5000);
        const QJsonObject body =
            QJsonDocument::fromJson(m_cloud.requests(QnCloudRoute::kUserAgreement).first().body).object();
        // The agreement request body must hold exactly pfid "11" and type "2", as strings.
        QCOMPARE(body, (QJsonObject{{QStringLiteral("pfid"), QStringLiteral("11")},
                                    {QStringLiteral("type"), QStringLiteral("2")}}));
        if (opened) {
            QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 5000);
            // The prefix "http" covers both http and https.
            QVERIFY(m_opened.first().scheme().startsWith(QLatin1String("http")));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!AccountTestEnv::toasts().isEmpty(), 5000);
            QCOMPARE(m_opened.size(), 0);
        }
    }

    // loginBtn1 and loginBtn2 on the code step clear the phone field. loginBtn3 and loginBtn4 on
    // the password step emit too but leave the step as it is. That makes four clickedLoginBtn
    // signals, and only resetPage goes back to the code step.
    void backToLoginClears()
    {
        std::unique_ptr<QnLynRegisterWidget> page(makePage(1));
        QSignalSpy back(page.get(), &QnLynRegisterWidget::clickedLoginBtn);
        // The phone is typed again before each button so the emptiness check is about that
        // button's click.
        for (const char *name : {"loginBtn1", "loginBtn2"}) {
            typeInto(page.get(), "regislineEdit", QStringLiteral("13700000002"));
            click(page.get(), name);
            QVERIFY(child<QLineEdit>(page.get(), "regislineEdit")->text().isEmpty());
        }
        passStepOne(page.get(), QStringLiteral("13700000006"));
        click(page.get(), "loginBtn3");
        click(page.get(), "loginBtn4");
        QCOMPARE(back.count(), 4);
        QCOMPARE(step(page.get()), QStringLiteral("passwordWidget"));
        page->resetPage();
        QCOMPARE(step(page.get()), QStringLiteral("VerificationCodeWidget"));
    }

    void replyAfterThePageIsGoneIsDropped()
    {
        // The delay holds the code-check reply back so it arrives after the page is deleted.
        m_cloud.setDelay(QnCloudRoute::kCheckForgetPasswordCode, 300);
        QPointer<QnLynRegisterWidget> page(makePage(0));
        typeInto(page, "regislineEdit", QStringLiteral("13800000001"));
        typeInto(page, "regisCodelineEdit", QStringLiteral("1234"));
        click(page, "resnextBtn");
        QTRY_COMPARE(m_cloud.requestCount(QnCloudRoute::kCheckForgetPasswordCode), 1);
        delete page.data();
        // Waiting twice the delay lets the held reply arrive with no page to receive it. The test
        // passes if nothing touches the deleted page.
        QTest::qWait(600);
        // Removes the delay so later functions get prompt replies from the shared fixture.
        m_cloud.setDelay(QnCloudRoute::kCheckForgetPasswordCode, 0);
    }
};

QTEST_MAIN(TestRegisterWidget)
#include "tst_qnlynregisterwidget.moc"
