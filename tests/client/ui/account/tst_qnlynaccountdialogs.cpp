// The personal centre's edit dialogs driven with key and mouse events against the cloud fixture:
// the name dialog's field rules, the password dialog's and the phone dialog's request and reply
// tables with their countdown, and replies that arrive after a dialog is gone (dropped; this test
// runs under ASan in the asan configuration).
#include "tests/client/ui/account/AccountTestEnv.h"

#include "client/ui/account/QnLynModifyNameDialog.h"
#include "client/ui/account/QnLynModifyPasswordDialog.h"
#include "client/ui/account/QnLynModifyPhoneNum.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {
// Phone and password of the account that initTestCase creates in the fixture. Slots that move the
// number or change the password put these values back themselves before returning.
const QString kPhone = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("secret-pw");
} // namespace

class TestAccountDialogs : public QObject
{
    Q_OBJECT

private:
    // The fixture is shared by every slot. m_token comes from signIn and m_uuid from addAccount;
    // both reach the dialogs through setAccountInfo.
    QnCloudFixture m_cloud;
    QString m_token;
    QString m_uuid;

    // qFatal ends the whole program and names the missing object, so a renamed widget fails loudly
    // here rather than as a null pointer later.
    template<typename T> static T *child(QWidget *page, const char *name)
    {
        T *w = page->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    static void click(QWidget *page, const char *name)
    {
        // QTest clicks at the widget's centre, and a disabled widget ignores the click.
        QTest::mouseClick(child<QWidget>(page, name), Qt::LeftButton);
    }
    /// Types text into the field; a text with a line feed (no key types one) is pasted instead.
    static void typeInto(QWidget *page, const char *name, const QString &text)
    {
        auto *edit = child<QLineEdit>(page, name);
        // Clearing first makes a second call replace the earlier text instead of appending to it.
        edit->clear();
        if (!text.contains(QLatin1Char('\n'))) {
            QTest::keyClicks(edit, text);
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // Confirms the field kept the line feed, so rows that rely on it really carry it.
        QCOMPARE(edit->text(), text);
    }
    void signIn()
    {
        // A token the fixture knows: sign in through the service's own route.
        QnLynInterNetWorkManager::instance()->httpPost(
            QLatin1String(QnCloudRoute::kLogin),
            QJsonObject{{QStringLiteral("username"), kPhone},
                        {QStringLiteral("password"), kPassword},
                        {QStringLiteral("platformCode"), QStringLiteral("11")}},
            [this](HttpResultInfo &r) {
                // The token sits at data.token of the login reply. Any other shape leaves m_token
                // empty, and the wait below fails after 5 s.
                m_token = r.replyObject.value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("token"))
                              .toString();
            });
        // The QTRY macro spins the event loop, which is what delivers the reply to the callback
        // above.
        QTRY_VERIFY_WITH_TIMEOUT(!m_token.isEmpty(), 5000);
    }

private slots:
    void initTestCase()
    {
        // Runs first, so the data folders are in test mode and the Chinese catalogue is installed
        // before any dialog is built; the expected label texts below are its texts.
        AccountTestEnv::initProgram();
        QVERIFY(m_cloud.listen());
        AccountTestEnv::useFixture(m_cloud);
        // Four-character codes, the same length as the wrong code "zzzz" typed in
        // phoneDialogEndToEnd.
        m_cloud.setCodeLength(4);
        m_uuid = m_cloud.addAccount(kPhone, kPassword).uuid;
        signIn();
    }
    void init()
    {
        // Runs before each test function: a leftover toast would satisfy a later toasts().contains
        // check, and old requests or scripted replies would skew the counts.
        AccountTestEnv::closeToasts();
        m_cloud.clearScripts();
        m_cloud.clearRequests();
    }

    // Name dialog ---------------------------------------------------------------------------------

    void nameDialogField()
    {
        QnLynModifyNameDialog dialog;
        dialog.show();
        auto *done = child<QPushButton>(&dialog, "closeBtn");
        auto *clear = child<QLabel>(&dialog, "clearlabel");
        // With an empty name, done is disabled and the clear icon lacks clearBtn; clicking it then
        // changes nothing.
        dialog.setName(QString());
        QVERIFY(!done->isEnabled());
        QVERIFY(!clear->styleSheet().contains(QStringLiteral("clearBtn")));
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(dialog.getName().isEmpty());
        // setName cuts fourteen characters to eleven, and a key typed at eleven adds nothing, so
        // the field holds at most eleven characters.
        dialog.setName(QString::fromUtf8("一二三四五六七八九十十一十二"));
        QCOMPARE(dialog.getName().size(), 11);
        QVERIFY(done->isEnabled());
        QVERIFY(clear->styleSheet().contains(QStringLiteral("clearBtn")));
        QTest::keyClick(child<QLineEdit>(&dialog, "lineEdit"), Qt::Key_X);
        QCOMPARE(dialog.getName().size(), 11);
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(dialog.getName().isEmpty());
        QVERIFY(!done->isEnabled());
        // Blanks alone count as a name: done becomes enabled and the text is kept untrimmed.
        QTest::keyClicks(child<QLineEdit>(&dialog, "lineEdit"), QStringLiteral("  "));
        QVERIFY(done->isEnabled());
        QCOMPARE(dialog.getName(), QStringLiteral("  "));
    }

    void nameDialogResult_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        // closeBtn is the done button and ends exec with 1 (Accepted); cancelBtn ends it with 0.
        QTest::newRow("done") << "closeBtn" << 1;
        QTest::newRow("close icon") << "cancelBtn" << 0;
    }
    void nameDialogResult()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        QnLynModifyNameDialog dialog;
        dialog.setName(QStringLiteral("Li"));
        // exec runs its own event loop and returns only once the dialog closes, so the click is
        // queued on a zero timer to run inside that loop.
        QTimer::singleShot(0, &dialog, [&] {
            QTest::mouseClick(child<QWidget>(&dialog, qPrintable(button)), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), result);
    }

    // Password dialog -----------------------------------------------------------------------------

    void passwordDialogOkEnabling()
    {
        QnLynModifyPasswordDialog dialog;
        dialog.show();
        auto *ok = child<QPushButton>(&dialog, "okBtn");
        // OK is enabled only while all three fields have text. Two filled fields are not enough,
        // and one backspace that empties the new password disables it again.
        QVERIFY(!ok->isEnabled());
        typeInto(&dialog, "opasswordLineEdit", QStringLiteral("a"));
        typeInto(&dialog, "npasswordLineEdit", QStringLiteral("b"));
        QVERIFY(!ok->isEnabled());
        typeInto(&dialog, "cpasswordLineEdit", QStringLiteral("c"));
        QVERIFY(ok->isEnabled());
        QTest::keyClick(child<QLineEdit>(&dialog, "npasswordLineEdit"), Qt::Key_Backspace);
        QVERIFY(!ok->isEnabled());
        auto *eye = child<QLabel>(&dialog, "npassStatuslabel");
        // One click on each eye leaves the new password hidden and the old one shown.
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(child<QLineEdit>(&dialog, "npasswordLineEdit")->echoMode(), QLineEdit::Password);
        auto *oEye = child<QLabel>(&dialog, "opassStatuslabel");
        QTest::mouseClick(oEye, Qt::LeftButton);
        QCOMPARE(child<QLineEdit>(&dialog, "opasswordLineEdit")->echoMode(), QLineEdit::Normal);
    }

    void passwordDialogTable_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("msg1");
        QTest::addColumn<QString>("msg2");
        QTest::addColumn<QString>("msg3");
        QTest::addColumn<int>("updates");
        // Each row expects text in exactly one label: msg1 under the old password, msg2 under the
        // new one, msg3 under the confirmation. Only the wrong old password is refused by the
        // service; every row still sends one check-password request and no update.
        QTest::newRow("old wrong") << "wrong"
                                   << "new_pw9"
                                   << "new_pw9" << QString::fromUtf8("密码错误") << ""
                                   << "" << 0;
        QTest::newRow("rule broken") << kPassword << "a-b"
                                     << "a-b"
                                     << "" << QString::fromUtf8("6-16位支持字母、数字、下划线") << "" << 0;
        // The same trailing line feed rule as in the passwordRule test, reached here through a
        // paste.
        QTest::newRow("rule broken by a pasted line feed")
            << kPassword << "new_pw9\n"
            << "new_pw9\n"
            << "" << QString::fromUtf8("6-16位支持字母、数字、下划线") << "" << 0;
        // The two entries differ only in the case of one letter, so the comparison is
        // case-sensitive.
        QTest::newRow("mismatch") << kPassword << "new_pw9"
                                  << "New_pw9"
                                  << ""
                                  << "" << QString::fromUtf8("两次密码输入不一致") << 0;
    }
    void passwordDialogTable()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirm);
        QFETCH(QString, msg1);
        QFETCH(QString, msg2);
        QFETCH(QString, msg3);
        QFETCH(int, updates);
        QnLynModifyPasswordDialog dialog;
        dialog.setAccountInfo(m_token, m_uuid);
        dialog.show();
        typeInto(&dialog, "opasswordLineEdit", oldPassword);
        typeInto(&dialog, "npasswordLineEdit", newPassword);
        typeInto(&dialog, "cpasswordLineEdit", confirm);
        click(&dialog, "okBtn");
        // The check-password request must carry the signed-in token in its access_token header.
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.requestCount(QnCloudRoute::kCheckPassword), 1, 5000);
        QCOMPARE(m_cloud.requests(QnCloudRoute::kCheckPassword).first().header("access_token"),
                 m_token.toLatin1());
        // Waits until any label has text, then compares all three exactly, so the other two must
        // stay empty.
        QTRY_VERIFY_WITH_TIMEOUT(!(child<QLabel>(&dialog, "msglabel1")->text() +
                                   child<QLabel>(&dialog, "msglabel2")->text() +
                                   child<QLabel>(&dialog, "msglabel3")->text())
                                      .isEmpty(),
                                 5000);
        QCOMPARE(child<QLabel>(&dialog, "msglabel1")->text(), msg1);
        QCOMPARE(child<QLabel>(&dialog, "msglabel2")->text(), msg2);
        QCOMPARE(child<QLabel>(&dialog, "msglabel3")->text(), msg3);
        // Gives a late update request 100 ms to reach the fixture before it is counted as absent.
        QTest::qWait(100);
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kUpdatePassword), updates);
        QVERIFY(dialog.isVisible());
    }

    void passwordDialogSuccessAndRefusal()
    {
        QnLynModifyPasswordDialog dialog;
        dialog.setAccountInfo(m_token, m_uuid);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        typeInto(&dialog, "opasswordLineEdit", kPassword);
        typeInto(&dialog, "npasswordLineEdit", QStringLiteral("new_pw9"));
        typeInto(&dialog, "cpasswordLineEdit", QStringLiteral("new_pw9"));
        // Refused first: a toast with the service's message, the dialog stays.
        m_cloud.setReply(
            QnCloudRoute::kUpdatePassword,
            QnHttpResponse::json(QnCloudFixture::envelope(500, {}, QString::fromUtf8("密码修改过于频繁"))),
            1);
        // The scripted reply answers only the next update request (count 1), with code 500 and a
        // msg. The dialog must show that msg as a toast, stay open and emit no finished.
        click(&dialog, "okBtn");
        QTRY_VERIFY_WITH_TIMEOUT(AccountTestEnv::toasts().contains(QString::fromUtf8("密码修改过于频繁")),
                                 5000);
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.count(), 0);
        // Closing the refusal toast leaves the next check seeing only what the second click
        // produces.
        AccountTestEnv::closeToasts();
        // The script is used up, so this request gets the fixture's normal handling: the stored
        // password changes and the dialog finishes.
        click(&dialog, "okBtn");
        QVERIFY(finished.wait(5000));
        QVERIFY(AccountTestEnv::toasts().contains(QString::fromUtf8("修改成功")));
        QCOMPARE(m_cloud.account(kPhone).password, QStringLiteral("new_pw9"));
        // The update body carries the uuid from setAccountInfo and the old password as typed.
        const QJsonObject body =
            QJsonDocument::fromJson(m_cloud.requests(QnCloudRoute::kUpdatePassword).last().body).object();
        QCOMPARE(body.value(QStringLiteral("uuid")).toString(), m_uuid);
        QCOMPARE(body.value(QStringLiteral("oldPassword")).toString(), kPassword);
        // Restores kPassword for the slots that follow, which type it as the current password.
        QnCloudFixture::Account a = m_cloud.account(kPhone);
        a.password = kPassword;
        m_cloud.setAccount(a);
    }

    void passwordReplyAfterTheDialogIsGone()
    {
        // The 300 ms delay keeps the check-password reply in flight while the dialog is closed and
        // deleted. Waiting 700 ms lets that reply arrive with no dialog left. No update request
        // may follow, and under ASan any use of the deleted dialog fails the run.
        m_cloud.setDelay(QnCloudRoute::kCheckPassword, 300);
        auto *dialog = new QnLynModifyPasswordDialog;
        dialog->setAccountInfo(m_token, m_uuid);
        dialog->show();
        typeInto(dialog, "opasswordLineEdit", kPassword);
        typeInto(dialog, "npasswordLineEdit", QStringLiteral("new_pw9"));
        typeInto(dialog, "cpasswordLineEdit", QStringLiteral("new_pw9"));
        click(dialog, "okBtn");
        QTRY_COMPARE(m_cloud.requestCount(QnCloudRoute::kCheckPassword), 1);
        click(dialog, "closeBtn");
        delete dialog;
        QTest::qWait(700);
        QCOMPARE(m_cloud.requestCount(QnCloudRoute::kUpdatePassword), 0);
        // Reset here so the later slots get prompt replies.
        m_cloud.setDelay(QnCloudRoute::kCheckPassword, 0);
    }

    // Phone dialog --------------------------------------------------------------------------------

    void phoneDialogEndToEnd()
    {
        const QString newPhone = QStringLiteral("13600000003");
        QnLynModifyPhoneNum dialog;
        dialog.setAccountInfo(m_token, m_uuid);
        // Shortens the countdown step so the button gets its idle text back within the 10 s wait
        // near the end.
        dialog.setCountdownInterval(20);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QCOMPARE(child<QStackedWidget>(&dialog, "stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("inputPasswordpage"));
        // Next stays disabled while the password field is empty.
        QVERIFY(!child<QPushButton>(&dialog, "nextBtn")->isEnabled());
        typeInto(&dialog, "passwordLineEdit", QStringLiteral("wrong"));
        click(&dialog, "nextBtn");
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&dialog, "msglabel")->text(), QString::fromUtf8("密码错误"),
                                  5000);
        typeInto(&dialog, "passwordLineEdit", kPassword);
        click(&dialog, "nextBtn");
        QTRY_COMPARE_WITH_TIMEOUT(
            child<QStackedWidget>(&dialog, "stackedWidget")->currentWidget()->objectName(),
            QStringLiteral("inputNumPage"), 5000);

        // 120 is not an accepted start, and the message is checked without waiting, so the dialog
        // sets it at once.
        typeInto(&dialog, "regislineEdit", QStringLiteral("12000000000"));
        click(&dialog, "verCodeBtn");
        QCOMPARE(child<QLabel>(&dialog, "msgLabel1")->text(), QString::fromUtf8("手机号码格式不正确"));
        // The fixture already holds kPhone, so the service reports the number as registered.
        typeInto(&dialog, "regislineEdit", kPhone);
        click(&dialog, "verCodeBtn");
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&dialog, "msgLabel1")->text(),
                                  QString::fromUtf8("手机号码已注册"), 5000);
        typeInto(&dialog, "regislineEdit", newPhone);
        click(&dialog, "verCodeBtn");
        // A valid new number makes the fixture issue a code. The button then shows the seconds
        // left and stays disabled.
        QTRY_VERIFY_WITH_TIMEOUT(!m_cloud.codeOf(newPhone).isEmpty(), 5000);
        auto *button = child<QPushButton>(&dialog, "verCodeBtn");
        QTRY_VERIFY_WITH_TIMEOUT(button->text().endsWith(QString::fromUtf8("s重新获取")), 5000);
        QVERIFY(!button->isEnabled());

        // A wrong code gives a toast and leaves the dialog open.
        typeInto(&dialog, "regisCodelineEdit", QStringLiteral("zzzz"));
        click(&dialog, "okBtn");
        QTRY_VERIFY_WITH_TIMEOUT(AccountTestEnv::toasts().contains(QString::fromUtf8("验证码错误")), 5000);
        QCOMPARE(finished.count(), 0);
        typeInto(&dialog, "regisCodelineEdit", m_cloud.codeOf(newPhone));
        click(&dialog, "okBtn");
        QVERIFY(finished.wait(5000));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.newPhoneNumber(), newPhone);
        // The account now lives under the new number, and kPhone is gone until it is put back
        // below.
        QVERIFY(m_cloud.hasAccount(newPhone));
        // Back to the original number for the other tests.
        QnCloudFixture::Account moved = m_cloud.account(newPhone);
        QVERIFY(!m_cloud.hasAccount(kPhone));
        // The countdown keeps running after acceptance; this waits until the button shows its idle
        // text again.
        QTRY_VERIFY_WITH_TIMEOUT(button->text() == QString::fromUtf8("获取验证码"), 10000);
        m_cloud.clearRequests();
        moved.phone = kPhone;
        m_cloud.setAccount(moved);
        // signIn waits for a non-empty token, so the old one is cleared first; otherwise it would
        // return at once without the restored account's token.
        m_token.clear();
        signIn();
    }

    void phoneReplyAfterTheDialogIsGone()
    {
        // The same dropped-reply case as passwordReplyAfterTheDialogIsGone, on the phone dialog's
        // first page. It asserts nothing itself: only the run surviving the late reply is checked.
        m_cloud.setDelay(QnCloudRoute::kCheckPassword, 300);
        auto *dialog = new QnLynModifyPhoneNum;
        dialog->setAccountInfo(m_token, m_uuid);
        dialog->show();
        typeInto(dialog, "passwordLineEdit", kPassword);
        click(dialog, "nextBtn");
        QTRY_COMPARE(m_cloud.requestCount(QnCloudRoute::kCheckPassword), 1);
        click(dialog, "closeBtn");
        delete dialog;
        QTest::qWait(700);
        m_cloud.setDelay(QnCloudRoute::kCheckPassword, 0);
    }
};

// QTEST_MAIN provides the QApplication that the widget dialogs need.
QTEST_MAIN(TestAccountDialogs)
#include "tst_qnlynaccountdialogs.moc"
