// The sign-in page driven with keys and clicks against the account-service fixture: field rules,
// checks before sending, password and QR sign-in, failures, the offline state and the links.

#include "qnloginbase/src/Interface/HttpSession.h"
#include "qnloginbase/src/UI/LoginLibraryWidgets.h"
#include "qnloginbase/src/UI/LoginWidget.h"
#include "qnloginbase/src/UI/LoginWindowKit.h"
#include "tests/fixtures/cloud/QnCloudFixture.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QString kPhone = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("secret_pw1");
} // namespace

// The account that init() registers with the fixture, together with kPassword. It has 11 digits,
// which is the most the phone field keeps (fieldRules cuts 13 typed digits down to 11).
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the sink, in arrival order. links() checks both how many arrived and the
    // first one.
    QList<QUrl> urls;
public Q_SLOTS:
    // setUrlHandler in links() names this slot by the string "open". It must therefore stay a slot
    // that takes a QUrl.
    void open(const QUrl &url) { urls << url; }
};

// init() gives each test slot a new fixture, session and page, and cleanup() destroys them. No
// state carries over between tests except the environment set in initTestCase().
class TestLoginWidget : public QObject
{
    Q_OBJECT
private:
    // XDG_DATA_HOME points into this throwaway directory for the whole run, so data written
    // through the XDG data location stays out of the real home.
    QTemporaryDir m_home;
    std::unique_ptr<QnCloudFixture> m_cloud;
    std::unique_ptr<HttpSession> m_session;
    // The page keeps a raw pointer to m_session. cleanup() therefore destroys the page first, then
    // the session, then the fixture.
    std::unique_ptr<LoginWidget> m_page;

    // Looks up a widget of the page by object name. If none is found, qFatal aborts the whole run,
    // so a renamed widget fails loudly instead of causing a null dereference later.
    template<typename T> T *child(const char *name)
    {
        T *widget = m_page->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    QLineEdit *phone() { return child<QLineEdit>("lineEditPhone"); }
    QLineEdit *pwd() { return child<QLineEdit>("lineEditPwd"); }
    QPushButton *loginButton() { return child<QPushButton>("btnLogin"); }
    QLabel *phoneErr() { return child<QLabel>("labelPhoneErr"); }
    // Clears the field with select-all and Backspace, then types key by key. This way the field's
    // input rules, maxLength and change handlers see real key events, which setText would bypass.
    // With empty text the field simply ends up empty.
    void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QnWindowTest::guardResources();
        QVERIFY(m_home.isValid());
        // Set once, before any page or session exists, so every test sees the same data location.
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    }
    void init()
    {
        m_cloud = std::make_unique<QnCloudFixture>();
        // If the fixture cannot listen, the test stops here. The gateway URL below would point
        // nowhere.
        QVERIFY(m_cloud->listen());
        m_cloud->addAccount(kPhone, kPassword);
        m_session = std::make_unique<HttpSession>();
        m_session->setGatewayBaseUrl(m_cloud->gatewayUrl());
        // 2000 lies well below the 5000 to 8000 that the tests wait for results, so a stalled
        // request ends before those waits give up.
        m_session->setTransferTimeout(2000);
        // The page has no parent, so the unique_ptr alone owns it. The session is shared, not
        // owned.
        m_page = std::make_unique<LoginWidget>(nullptr, m_session.get());
        m_page->show();
    }
    void cleanup()
    {
        m_page.reset();
        m_session.reset();
        m_cloud.reset();
    }

    void initialState()
    {
        QVERIFY(child<QPushButton>("btnAccount")->isChecked());
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("pageAccount"));
        QVERIFY(!loginButton()->isEnabled());
        // On the page, registration is only reachable through btnRegisterH5, whose link links()
        // checks. label_2 and btnRegister stay hidden.
        QVERIFY(!child<QLabel>("label_2")->isVisible());
        QVERIFY(!child<QPushButton>("btnRegister")->isVisible());
        QVERIFY(child<QPushButton>("btnRegisterH5")->isVisible());
        QVERIFY(!m_page->loadingWidget()->isVisible());
        QVERIFY(m_page->isOnline());
        QCOMPARE(pwd()->echoMode(), QLineEdit::Password);
        // 16 is also the upper case that passwordLength sends, so no longer password can be typed.
        QCOMPARE(pwd()->maxLength(), 16);
    }

    // The phone field keeps digits only, up to 11: "13a8-0 0" leaves "13800", and 13 digits keep
    // the first 11. The login button only needs both fields non-empty, so one digit and one
    // character enable it. Length checks happen only on click.
    void fieldRules()
    {
        type(phone(), QStringLiteral("13a8-0 0"));
        QCOMPARE(phone()->text(), QStringLiteral("13800"));
        type(phone(), QStringLiteral("1380000000123"));
        QCOMPARE(phone()->text(), QStringLiteral("13800000001"));
        QVERIFY(!loginButton()->isEnabled());
        type(pwd(), QStringLiteral("x"));
        QVERIFY(loginButton()->isEnabled());
        // An old error text is planted so the test can prove that emptying the phone field clears
        // it.
        phoneErr()->setText(QStringLiteral("old"));
        type(phone(), QString());
        QVERIFY(!loginButton()->isEnabled());
        QVERIFY(phoneErr()->text().isEmpty());
        type(phone(), QStringLiteral("1"));
        QVERIFY(loginButton()->isEnabled());
        type(pwd(), QString());
        QVERIFY(!loginButton()->isEnabled());
    }

    // While a sign-in runs, the loading ring shows on the disabled login button without covering
    // its text.
    void loadingRingBesideButtonText()
    {
        // Delaying kIsUse by 3000 keeps the sign-in running while the geometry is measured. The
        // final 8000 wait covers that delay.
        m_cloud->setDelay(QnCloudRoute::kIsUse, 3000);
        // mapTo and fontMetrics only reflect the laid-out position once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        type(phone(), kPhone);
        type(pwd(), kPassword);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QVERIFY(!loginButton()->isEnabled());
        LoginLoadingWidget *ring = m_page->loadingWidget();
        QVERIFY(ring->isVisible());
        const QRect ringRect(ring->mapTo(m_page.get(), QPoint(0, 0)), ring->size());
        const QRect button(loginButton()->mapTo(m_page.get(), QPoint(0, 0)), loginButton()->size());
        const QFontMetrics fm = loginButton()->fontMetrics();
        // Approximates the drawn label: the text's advance width by the font height, centred on
        // the button. For example, a 60-wide, 20-high text on a button centred at (150,40) spans x
        // 120..180 and y 30..50.
        QRect text(0, 0, fm.horizontalAdvance(loginButton()->text()), fm.height());
        text.moveCenter(button.center());
        QVERIFY2(!ringRect.intersects(text), "the ring covers the button's text");
        QVERIFY(m_page->rect().contains(ringRect));
        QTRY_VERIFY_WITH_TIMEOUT(!ring->isVisible(), 8000);
    }

    // Ten digits pass the enabling rule but are refused on click. handLogin still fires once, the
    // format message appears under the phone field, and nothing reaches the fixture.
    void tenDigitsRefused()
    {
        type(phone(), QStringLiteral("1380000000"));
        type(pwd(), QStringLiteral("whatever1"));
        QSignalSpy hand(m_page.get(), &LoginWidget::handLogin);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QCOMPARE(hand.size(), 1);
        QCOMPARE(phoneErr()->text(), QStringLiteral("The format of the mobile phone number is not correct"));
        // Gives a wrongly sent request time to reach the fixture before its count is checked.
        QTest::qWait(50);
        QCOMPARE(m_cloud->requests().size(), 0);
        type(phone(), QStringLiteral("13800000001"));
        // Editing the number clears the format message.
        QVERIFY(phoneErr()->text().isEmpty());
    }

    // Lengths 5, 6 and 16 bound the accepted range: 5 is refused on the page, 6 and 16 are sent. A
    // 17th character cannot be typed because of maxLength.
    void passwordLength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        QTest::newRow("5 characters") << QStringLiteral("abcde") << false;
        QTest::newRow("6 characters") << QStringLiteral("abcdef") << true;
        QTest::newRow("16 characters") << QStringLiteral("abcdefghijklmnop") << true;
    }
    void passwordLength()
    {
        QFETCH(QString, password);
        QFETCH(bool, sent);
        type(phone(), kPhone);
        type(pwd(), password);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        // A refused length shows the same toast text as a wrong-password reply. The button stays
        // enabled and no request is made.
        if (!sent) {
            QVERIFY(m_page->toast()->isVisible());
            QCOMPARE(m_page->toast()->text(), QStringLiteral("Account password error"));
            QVERIFY(loginButton()->isEnabled());
            QTest::qWait(50);
            QCOMPARE(m_cloud->requests().size(), 0);
            return;
        }
        // A sent password disables the button and runs the ring until the reply arrives. The
        // fixture sees exactly one kIsUse request, and the password is not the account's, so the
        // sign-in fails.
        QVERIFY(!loginButton()->isEnabled());
        QVERIFY(m_page->loadingWidget()->isVisible());
        QVERIFY(m_page->loadingWidget()->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud->requestCount(QnCloudRoute::kIsUse), 1, 5000);
        // A wrong password: the session's text in the toast, the button enabled again.
        QTRY_VERIFY_WITH_TIMEOUT(loginButton()->isEnabled(), 5000);
        QVERIFY(!m_page->loadingWidget()->isVisible());
        QCOMPARE(m_page->toast()->text(), QStringLiteral("Account password error"));
    }

    void signIn_data()
    {
        QTest::addColumn<bool>("remember");
        // Delaying the kFiles route in the third row makes the head picture download end after the
        // sign-in has finished.
        QTest::addColumn<int>("headDelayMs"); // the head picture's download held up this long
        QTest::newRow("remembered") << true << 0;
        QTest::newRow("not remembered") << false << 0;
        QTest::newRow("head picture after the sign-in") << false << 1000;
    }
    void signIn()
    {
        QFETCH(bool, remember);
        QFETCH(int, headDelayMs);
        // The first two rows pass 0, so only the third row holds the download back.
        m_cloud->setDelay(QString::fromLatin1(QnCloudRoute::kFiles), headDelayMs);
        type(phone(), kPhone);
        type(pwd(), kPassword);
        if (remember)
            QTest::mouseClick(child<QCheckBox>("checkBox"), Qt::LeftButton, {}, QPoint(7, 10));
        // The checkbox starts unticked, so in the unremembered rows it is left alone.
        QCOMPARE(child<QCheckBox>("checkBox")->isChecked(), remember);
        QSignalSpy finished(m_page.get(), &LoginWidget::loginFinished);
        QSignalSpy heads(m_page.get(), &LoginWidget::updateHeadIcon);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QVERIFY(finished.wait(8000));
        const QList<QVariant> args = finished.takeFirst();
        QCOMPARE(args.at(0).toString(), kPhone);
        QCOMPARE(args.at(1).toString(), kPassword);
        // The remember flag arrives as the string "true" or "false", not as a bool.
        QCOMPARE(args.at(2).toString(), remember ? QStringLiteral("true") : QStringLiteral("false"));
        // The head picture the session had at sign-in. Its download runs beside the sign-in: when
        // it had not ended yet, the default head goes with the sign-in and the page passes the
        // session's picture on once the download has ended (saved or not).
        const QString head = args.at(3).toString();
        // The default head path marks the case where the download had not ended. Then the later
        // updateHeadIcon call carries the session's own path as its second argument.
        if (head == QStringLiteral(":/RiDovud/res/icon/default_head.png")) {
            QTRY_VERIFY_WITH_TIMEOUT(!heads.isEmpty(), 8000);
            QCOMPARE(heads.last().at(1).toString(), m_session->user().localHeadPath);
        } else {
            QCOMPARE(head, m_session->user().localHeadPath);
            QVERIFY(QFile::exists(head));
        }
        QVERIFY(!m_page->loadingWidget()->isVisible());
        QVERIFY(!loginButton()->isEnabled()); // stays disabled until a field changes
    }

    void unregisteredUnderPhone()
    {
        type(phone(), QStringLiteral("13900000009"));
        type(pwd(), QStringLiteral("abcdef"));
        // The session's loginResult is spied on so that its error text, the second argument, can
        // be compared with what the page shows.
        QSignalSpy results(m_session.get(), &HttpSession::loginResult);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        // An unregistered number's error goes under the phone field, not into the toast.
        QVERIFY(results.wait(5000));
        const QString err = results.takeFirst().at(1).toString();
        QVERIFY(!err.isEmpty());
        QCOMPARE(phoneErr()->text(), err);
        QVERIFY(!m_page->toast()->isVisible());
        // The session judges each check by itself: a later failure for a registered number goes
        // to the toast.
        m_cloud->setFault(QnCloudRoute::kLogin, QnCloudFixture::Fault::Code500, 1);
        type(phone(), kPhone);
        type(pwd(), QStringLiteral("abcdefg"));
        QVERIFY(phoneErr()->text().isEmpty());
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QVERIFY(results.wait(5000));
        const QString second = results.takeFirst().at(1).toString();
        // accountNotRegistered() is 0 again for this attempt, so the earlier unregistered result
        // did not carry over.
        QCOMPARE(m_session->accountNotRegistered(), 0);
        QVERIFY(phoneErr()->text().isEmpty());
        QCOMPARE(m_page->toast()->text(), second);
    }

    void serviceTextsArePlain()
    {
        // All three labels show service texts as plain text, so markup in a reply is never
        // rendered.
        QCOMPARE(phoneErr()->textFormat(), Qt::PlainText);
        QCOMPARE(child<QLabel>("labelPwdErr")->textFormat(), Qt::PlainText);
        QCOMPARE(m_page->toast()->label()->textFormat(), Qt::PlainText);
    }

    // slientLogin shows no loading ring. When it fails, the login button is enabled even though
    // the phone field stays empty.
    void silentFailureEnablesButton()
    {
        QVERIFY(!loginButton()->isEnabled());
        QSignalSpy results(m_session.get(), &HttpSession::loginResult);
        m_page->slientLogin(kPhone, QStringLiteral("wrong-password"));
        QVERIFY(!m_page->loadingWidget()->isVisible());
        QVERIFY(results.wait(5000));
        QVERIFY(loginButton()->isEnabled());
        QVERIFY(phone()->text().isEmpty());
    }

    void qrSignIn()
    {
        m_session->setQrIntervals(1000, 20);
        type(phone(), QStringLiteral("139"));
        type(pwd(), QStringLiteral("typed-pw"));
        QSignalSpy hand(m_page.get(), &LoginWidget::handLogin);
        QSignalSpy finished(m_page.get(), &LoginWidget::loginFinished);
        QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
        // A press alone switches to pageQR and emits handLogin. The release follows only after
        // these checks.
        QTest::mousePress(child<QPushButton>("btnQR"), Qt::LeftButton);
        QCOMPARE(hand.size(), 1);
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("pageQR"));
        QTest::mouseRelease(child<QPushButton>("btnQR"), Qt::LeftButton);
        QVERIFY(ids.wait(5000));
        auto *qr = child<QLabel>("labelQR");
        QVERIFY(!qr->pixmap(Qt::ReturnByValue).isNull());
        // The generated code picture is 176 by 176.
        QCOMPARE(qr->pixmap(Qt::ReturnByValue).size(), QSize(176, 176));
        QVERIFY(child<QLabel>("label_3")->isVisible());
        // Confirming the first id that loginQRRs emitted stands for a scan by kPhone.
        m_cloud->confirmQr(ids.first().first().toString(), kPhone);
        QVERIFY(finished.wait(8000));
        const QList<QVariant> args = finished.takeFirst();
        QCOMPARE(args.at(0).toString(), kPhone);
        QCOMPARE(args.at(1).toString(), QString());
        // Account tab: polling stops.
        QTest::mousePress(child<QPushButton>("btnAccount"), Qt::LeftButton);
        QVERIFY(!m_session->isQrPolling());
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("pageAccount"));
    }

    void qrExpiryRenewsPicture()
    {
        // With these intervals the code is renewed within the test's waits. Each renewal emits a
        // new id through loginQRRs.
        m_session->setQrIntervals(2, 1000);
        QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
        QTest::mousePress(child<QPushButton>("btnQR"), Qt::LeftButton);
        QVERIFY(ids.wait(5000));
        const QImage first = child<QLabel>("labelQR")->pixmap(Qt::ReturnByValue).toImage();
        QTRY_VERIFY_WITH_TIMEOUT(ids.size() >= 2, 5000);
        QVERIFY(ids.at(0).first() != ids.at(1).first());
        // The label must show a different picture for the new code. It uses QTRY_VERIFY's default
        // timeout.
        QTRY_VERIFY(child<QLabel>("labelQR")->pixmap(Qt::ReturnByValue).toImage() != first);
        QTRY_VERIFY_WITH_TIMEOUT(m_session->isQrPolling(), 5000);
        // showAccountPage ends both polling and the countdown, just as pressing the tab does.
        m_page->showAccountPage();
        QVERIFY(!m_session->isQrPolling()); // leaving the QR tab ends the QR login
        QVERIFY(!m_session->isQrCountingDown());
    }

    // Makes kPersonalInfo fail once after a scan. The page reports a failure, a new code replaces
    // the spent one, no token is kept and loginFinished does not fire. The second scan succeeds
    // because the fault count is used up.
    void qrFailedLastStepRenewsCode()
    {
        m_session->setQrIntervals(1000, 20);
        QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
        QSignalSpy finished(m_page.get(), &LoginWidget::loginFinished);
        QTest::mousePress(child<QPushButton>("btnQR"), Qt::LeftButton);
        QVERIFY(ids.wait(5000));
        auto *qr = child<QLabel>("labelQR");
        const QImage scanned = qr->pixmap(Qt::ReturnByValue).toImage();
        // The code is scanned, but the last step of the sign-in fails.
        m_cloud->setFault(QnCloudRoute::kPersonalInfo, QnCloudFixture::Fault::Code500, 1);
        m_cloud->confirmQr(ids.first().first().toString(), kPhone);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->toast()->isVisible(), 8000);
        // The last step's failure reuses the wrong-password text.
        QCOMPARE(m_page->toast()->text(), QStringLiteral("Account password error"));
        // A new code replaces the spent one and is counted down and polled as before.
        QTRY_COMPARE_WITH_TIMEOUT(ids.size(), 2, 5000);
        QVERIFY(ids.at(1).first() != ids.at(0).first());
        QVERIFY(qr->pixmap(Qt::ReturnByValue).toImage() != scanned);
        QVERIFY(m_session->isQrPolling());
        QVERIFY(m_session->isQrCountingDown());
        QVERIFY(m_session->token().isEmpty());
        QCOMPARE(finished.size(), 0);
        // Scanning the new code signs in.
        m_cloud->confirmQr(ids.at(1).first().toString(), kPhone);
        QVERIFY(finished.wait(8000));
        QCOMPARE(finished.first().at(0).toString(), kPhone);
    }

    // Going offline on the QR page stops polling, removes the picture in favour of the
    // stylesheet's network image, shows "label" and hides "label_3".
    void offlineOnQrPage()
    {
        m_session->setQrIntervals(1000, 20);
        QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
        QTest::mousePress(child<QPushButton>("btnQR"), Qt::LeftButton);
        QVERIFY(ids.wait(5000));
        m_page->setNetworkState(false);
        QVERIFY(!m_session->isQrPolling());
        auto *qr = child<QLabel>("labelQR");
        QVERIFY(qr->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(qr->styleSheet().contains(QStringLiteral(":/RiDovud/res/image/networkdisable.svg")));
        QVERIFY(child<QLabel>("label")->isVisible());
        QVERIFY(!child<QLabel>("label_3")->isVisible());
        // One poll already in flight may still arrive, so the count may grow by at most one during
        // the 150 wait.
        const int polls = m_cloud->requestCount(QnCloudRoute::kQrLoginStatus);
        QTest::qWait(150);
        QVERIFY(m_cloud->requestCount(QnCloudRoute::kQrLoginStatus) <= polls + 1);
        // While offline, a click on the picture explains the network state in the toast.
        QTest::mouseClick(qr, Qt::LeftButton);
        QVERIFY(m_page->toast()->isVisible());
        QCOMPARE(m_page->toast()->text(), QStringLiteral("Network abnormal, please check network Settings"));
        const int before = ids.size();
        // Coming back online restarts polling and fetches a new code (a new id), and the picture
        // returns.
        m_page->setNetworkState(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_session->isQrPolling(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ids.size() > before, 5000);
        QVERIFY(child<QLabel>("label_3")->isVisible());
        QVERIFY(!child<QLabel>("label")->isVisible());
        QVERIFY(!qr->pixmap(Qt::ReturnByValue).isNull());
        // Polling is ended here so that it is not still running when cleanup destroys the session.
        m_session->stopQR();
    }

    // Going offline on the account page stops nothing visible. Pressing the QR tab then still
    // starts polling, while the page keeps reporting offline on a click of the picture.
    void offlineOnAccountPage()
    {
        m_session->setQrIntervals(1000, 50);
        m_page->setNetworkState(false);
        QVERIFY(!m_page->isOnline());
        QVERIFY(!m_session->isQrPolling());
        QTest::mousePress(child<QPushButton>("btnQR"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_session->isQrPolling(), 5000);
        QVERIFY(child<QLabel>("label_3")->isVisible());
        QTest::mouseClick(child<QLabel>("labelQR"), Qt::LeftButton);
        QCOMPARE(m_page->toast()->text(), QStringLiteral("Network abnormal, please check network Settings"));
        m_session->stopQR();
    }

    void qrClickOnlineDoesNothing()
    {
        // While online, a click on the picture does nothing visible.
        QTest::mouseClick(child<QLabel>("labelQR"), Qt::LeftButton);
        QVERIFY(!m_page->toast()->isVisible());
    }

    void links()
    {
        UrlSink sink;
        // The sink stands in for the system browser for http URLs.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
        m_page->setWebBaseUrl(QStringLiteral("http://web.example.invalid"));
        QTest::mouseClick(child<QPushButton>("btnRegisterH5"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("btnRegisterH51"), Qt::LeftButton);
        // The handler is removed before the checks. A failing QCOMPARE returns early and would
        // otherwise leave a handler pointing at the destroyed local sink.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(sink.urls.size(), 2);
        // The register URL is the web base followed by the register path and query.
        QCOMPARE(
            sink.urls.first(),
            QUrl(QStringLiteral("http://web.example.invalid/skorra/#/register?source=1&platformCode=203"),
                 QUrl::TolerantMode));
        QSignalSpy jumps(m_page.get(), &LoginWidget::jumpPage);
        // "Forget password" opens no URL. It emits jumpPage with 2.
        QTest::mouseClick(child<QPushButton>("btnForgetPwd"), Qt::LeftButton);
        QCOMPARE(jumps.size(), 1);
        QCOMPARE(jumps.first().first().toInt(), 2);
    }

    void accountInfoFillsForm()
    {
        // setAccountInfo fills both fields and ticks remember. Both fields being non-empty is
        // enough to enable login.
        m_page->setAccountInfo(kPhone, QStringLiteral("stored"), true);
        QCOMPARE(phone()->text(), kPhone);
        QCOMPARE(pwd()->text(), QStringLiteral("stored"));
        QVERIFY(child<QCheckBox>("checkBox")->isChecked());
        QVERIFY(loginButton()->isEnabled());
    }
};

QTEST_MAIN(TestLoginWidget)
#include "tst_loginwidget.moc"
