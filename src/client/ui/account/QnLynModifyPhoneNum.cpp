/*
 * Runs a two-page dialog that changes the account's mobile number. The first page posts the
 * current password for checking, and only a successful reply moves the stacked widget to the
 * second page. On that page the new number is checked for prior use, a captcha is fetched, and the
 * number and code are posted to make the change. Every request sends its reply to httpCallBack,
 * which picks a branch by the reply's request path, so each step's outcome is handled there rather
 * than where the request is made. setAccountInfo must supply the token before the password or
 * change requests go out, since both send it.
 */
#include "client/ui/account/QnLynModifyPhoneNum.h"

#include "client/ui/QnFloatTip.h"
#include "client/ui/account/QnAccountForm.h"
#include "client/ui/account/QnAccountRules.h"
#include "client/ui/account/QnCaptchaCountdown.h"
#include "client/ui/account/QnPasswordEye.h"
#include "common/http/QnLynInterNetWorkManager.h"
#include "qnloginbase/src/Interface/SessionReply.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegExpValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcModifyPhone, "qn.account.phone")

using namespace QnAccountForm;

namespace {
const QString kCaption = QStringLiteral("font-size:16px;color:#333333;font-family:\"Microsoft YaHei\";");

// Centres a fixed-width caption between two equal stretches, so it lines up with the field of the
// same width below it; the row is returned in case a caller adds more.
QHBoxLayout *captionRow(QVBoxLayout *v, QWidget *parent, const char *name, const QString &text, int width)
{
    QHBoxLayout *row = centredLayout(v);
    auto *l = label(parent, name, text, kCaption);
    l->setFixedWidth(width);
    row->addStretch(1);
    row->addWidget(l);
    row->addStretch(1);
    return row;
}
} // namespace

QnLynModifyPhoneNum::QnLynModifyPhoneNum(QWidget *parent) : QDialog(parent)
{
    resize(370, 500);
    const DialogFrame form =
        dialogFrame(this, "modifyNumframe", "closeBtn", QStringLiteral("修改号码"), QMargins(20, 20, 20, 30));
    QFrame *frame = form.frame;
    m_close = form.close;
    QVBoxLayout *v = form.column;
    v->addSpacing(30);
    // Holds both steps as pages; the password page is added first, the number page second.
    m_stack = new QStackedWidget(frame);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    v->addWidget(m_stack);

    // Step 1: the current password.
    m_passwordPage = new QWidget;
    m_passwordPage->setObjectName(QStringLiteral("inputPasswordpage"));
    auto *p1 = new QVBoxLayout(m_passwordPage);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->setSpacing(8);
    captionRow(p1, m_passwordPage, "label_2", QStringLiteral("密码"), 287);
    // The password field and the 40-pixel eye label share one frame whose width matches the
    // caption: 247 + 40 = 287.
    QFrame *pwFrame = inputFrame(m_passwordPage, "passwordFrame", 287);
    m_password = field(pwFrame, "passwordLineEdit", QStringLiteral("请输入密码"), 247);
    auto *eye = new QLabel(pwFrame);
    eye->setObjectName(QStringLiteral("passStatuslabel"));
    eye->setFixedSize(40, 40);
    pwFrame->layout()->addWidget(m_password);
    pwFrame->layout()->addWidget(eye);
    centred(p1, pwFrame);
    m_msg = errorLine(m_passwordPage, "msglabel");
    m_msg->setFixedWidth(287);
    centred(p1, m_msg);
    p1->addStretch(1);
    m_next = button(m_passwordPage, "nextBtn", QStringLiteral("下一步"), outlineButtonStyle());
    m_next->setFixedSize(121, 40);
    // Next stays disabled until on_passwordLineEdit_textChanged sees non-empty text.
    m_next->setEnabled(false);
    centred(p1, m_next);
    m_stack->addWidget(m_passwordPage);
    // Parented to the dialog, so the eye helper lives as long as the dialog and binds the field to
    // its toggle label.
    new QnPasswordEye(m_password, eye, this);

    // Step 2: the new number and its code.
    m_numberPage = new QWidget;
    m_numberPage->setObjectName(QStringLiteral("inputNumPage"));
    auto *p2 = new QVBoxLayout(m_numberPage);
    p2->setContentsMargins(0, 0, 0, 0);
    p2->setSpacing(8);
    captionRow(p2, m_numberPage, "label_3", QStringLiteral("新手机号"), 287);
    m_number = field(m_numberPage, "regislineEdit", QStringLiteral("请输入手机号码"), 287);
    // The validator and length limit allow at most 11 digits while typing; the full format check
    // happens only when the captcha button is clicked.
    m_number->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), this));
    m_number->setMaxLength(11);
    centred(p2, m_number);
    m_msg1 = errorLine(m_numberPage, "msgLabel1", 24);
    m_msg1->setFixedWidth(287);
    centred(p2, m_msg1);
    captionRow(p2, m_numberPage, "label_4", QStringLiteral("验证码"), 287);
    QHBoxLayout *codeRow = centredLayout(p2);
    m_code = field(m_numberPage, "regisCodelineEdit", QStringLiteral("请输入验证码"), 175);
    m_code->setMaxLength(4);
    m_verCode =
        button(m_numberPage, "verCodeBtn", QStringLiteral("获取验证码"),
               QStringLiteral("QPushButton{border:0px;background:#DE6F6F;color:#FFFFFF;font-size:14px;"
                              "font-family:\"Microsoft YaHei\";}QPushButton:pressed{background:#BF5050;}"
                              "QPushButton:disabled{background:#F0F0F0;color:#C1C1C1;}"));
    m_verCode->setFixedSize(100, 40);
    // Enabled by on_regislineEdit_textChanged once the number field has any text.
    m_verCode->setEnabled(false);
    codeRow->addStretch(1);
    codeRow->addWidget(m_code);
    codeRow->addSpacing(12);
    codeRow->addWidget(m_verCode);
    codeRow->addStretch(1);
    m_msg2 = errorLine(m_numberPage, "msgLabel2", 24);
    m_msg2->setFixedWidth(287);
    centred(p2, m_msg2);
    p2->addStretch(1);
    QHBoxLayout *buttons = centredLayout(p2);
    m_cancel = button(m_numberPage, "cancelBtn", QStringLiteral("取消"), outlineButtonStyle());
    m_cancel->setFixedSize(121, 40);
    m_ok = button(m_numberPage, "okBtn", QStringLiteral("确定"), outlineButtonStyle());
    m_ok->setFixedSize(121, 40);
    // OK stays disabled until both the number and the code are non-empty, which the two
    // text-changed handlers keep in step.
    m_ok->setEnabled(false);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addSpacing(30);
    buttons->addWidget(m_ok);
    buttons->addStretch(1);
    m_stack->addWidget(m_numberPage);
    // The dialog always opens on the password page; the number page is reached only through a
    // successful password check in httpCallBack.
    m_stack->setCurrentWidget(m_passwordPage);

    // The countdown drives the captcha button and is started only after the in-use check reports
    // the number free.
    m_countdown = new QnCaptchaCountdown(m_verCode, this);
    m_countdown->setTexts(tr("Get Captcha"), tr("s again get Captcha"));

    connect(m_password, &QLineEdit::textChanged, this, &QnLynModifyPhoneNum::on_passwordLineEdit_textChanged);
    connect(m_next, &QPushButton::clicked, this, &QnLynModifyPhoneNum::on_nextBtn_clicked);
    connect(m_close, &QPushButton::clicked, this, &QnLynModifyPhoneNum::on_closeBtn_clicked);
    connect(m_verCode, &QPushButton::clicked, this, &QnLynModifyPhoneNum::on_verCodeBtn_clicked);
    connect(m_number, &QLineEdit::textChanged, this, &QnLynModifyPhoneNum::on_regislineEdit_textChanged);
    connect(m_code, &QLineEdit::textChanged, this, &QnLynModifyPhoneNum::on_regisCodelineEdit_textChanged);
    connect(m_cancel, &QPushButton::clicked, this, &QnLynModifyPhoneNum::on_cancelBtn_clicked);
    connect(m_ok, &QPushButton::clicked, this, &QnLynModifyPhoneNum::on_okBtn_clicked);
}

// The token is sent with the password check and the number change, so it must be set before the
// user reaches either button; the uuid is only stored here.
void QnLynModifyPhoneNum::setAccountInfo(const QString &token, const QString &uuid)
{
    m_token = token;
    m_uuid = uuid;
}

// Returns whatever is in the number field, not a server-confirmed value; it is meaningful after
// the dialog has accepted.
QString QnLynModifyPhoneNum::newPhoneNumber() const
{
    return m_number->text();
}

void QnLynModifyPhoneNum::setCountdownInterval(int ms)
{
    m_countdown->setInterval(ms);
}

// For example, typing "a" enables Next, and deleting it back to "" disables it again.
void QnLynModifyPhoneNum::on_passwordLineEdit_textChanged(const QString &arg1)
{
    m_next->setEnabled(!arg1.isEmpty());
}

void QnLynModifyPhoneNum::on_nextBtn_clicked()
{
    // Sends the password with the session token; the reply is handled by httpCallBack under the
    // password-check path.
    QnLynInterNetWorkManager::instance()->httpPost(
        this, QLatin1String(QnAccountRules::kCheckPassword),
        QJsonObject{{QStringLiteral("password"), m_password->text()}},
        [this](HttpResultInfo &r) { httpCallBack(r); }, m_token);
}

void QnLynModifyPhoneNum::on_verCodeBtn_clicked()
{
    // The format is checked locally before any request; the error stays on the number page's first
    // message line until a valid request clears it.
    if (!QnAccountRules::isPhoneNumber(m_number->text())) {
        m_msg1->setText(tr("The format of the mobile phone number is not correct."));
        return;
    }
    // The in-use check goes out without the token; the captcha itself is requested only from this
    // check's reply.
    QnLynInterNetWorkManager::instance()->httpPost(
        this, QLatin1String(QnAccountRules::kIsUse),
        QJsonObject{{QStringLiteral("username"), m_number->text()}},
        [this](HttpResultInfo &r) { httpCallBack(r); });
    m_msg1->clear();
}

void QnLynModifyPhoneNum::on_okBtn_clicked()
{
    // The new number and its captcha go out together with the token; the reply decides between
    // accepting and showing a captcha error.
    const QJsonObject body{{QStringLiteral("mobile"), m_number->text()},
                           {QStringLiteral("verCode"), m_code->text()}};
    QnLynInterNetWorkManager::instance()->httpPost(
        this, QLatin1String(QnAccountRules::kModMobile), body, [this](HttpResultInfo &r) { httpCallBack(r); },
        m_token);
}

// Dispatches every reply by its request path. A non-200 HTTP status stops early, and for the
// password check it is reported inline as a password error rather than as a toast.
void QnLynModifyPhoneNum::httpCallBack(const HttpResultInfo &result)
{
    qCDebug(lcModifyPhone) << "info =============" << result.requestPath << result.statusCode
                           << QnAccountService::redactedForLog(result.replyObject);
    const QString path = result.requestPath;
    // The body's reply code is separate from the HTTP status; a step succeeds only when both are
    // 200.
    const int code = QnAccountRules::replyCode(result.replyObject);
    if (result.statusCode != 200) {
        if (path == QLatin1String(QnAccountRules::kCheckPassword))
            m_msg->setText(tr("password error"));
        else
            toast(QnAccountRules::refusalText(result, tr("Request failed, please try again")));
        return;
    }
    if (path == QLatin1String(QnAccountRules::kIsUse)) {
        // A data value of "1" means the number is taken and ends the step. Any other value sends
        // the captcha GET, and the countdown starts at once without waiting for that reply.
        if (QnAccountRules::dataString(result.replyObject) == QLatin1String("1")) {
            m_msg1->setText(tr("phone is use"));
            return;
        }
        QnLynInterNetWorkManager::instance()->httpGet(this, QLatin1String(QnAccountRules::kPhoneCaptcha),
                                                      m_number->text(),
                                                      [this](HttpResultInfo &r) { httpCallBack(r); });
        m_countdown->start();
    } else if (path == QLatin1String(QnAccountRules::kCheckPassword)) {
        if (code == 200)
            m_stack->setCurrentWidget(m_numberPage);
        else
            m_msg->setText(tr("password error"));
    } else if (path == QLatin1String(QnAccountRules::kModMobile)) {
        if (code == 200) {
            // On success the tip is shown and the dialog closes as accepted; any other reply code
            // is reported as a captcha error and the dialog stays open.
            QnFloatTip::showTip(tr("phone num modify success"), this, 2000);
            accept();
        } else {
            QnFloatTip::showTip(tr("Captcha error"), this, 2000);
        }
    } else if (path == QLatin1String(QnAccountRules::kPhoneCaptcha)) {
        // The captcha reply only reports failure; a successful send shows nothing.
        if (code != 200)
            toast(QnAccountRules::refusalText(result, tr("Request failed, please try again")));
    }
}

// For example, a number of "138" with an empty code enables the captcha button but keeps OK
// disabled.
void QnLynModifyPhoneNum::on_regislineEdit_textChanged(const QString &arg1)
{
    m_verCode->setEnabled(!arg1.isEmpty());
    m_ok->setEnabled(!arg1.isEmpty() && !m_code->text().isEmpty());
}

void QnLynModifyPhoneNum::on_regisCodelineEdit_textChanged(const QString &arg1)
{
    m_ok->setEnabled(!arg1.isEmpty() && !m_number->text().isEmpty());
}

// Both the close and cancel buttons reject the dialog, so the caller sees the same result either
// way.
void QnLynModifyPhoneNum::on_closeBtn_clicked()
{
    reject();
}

void QnLynModifyPhoneNum::on_cancelBtn_clicked()
{
    reject();
}

void QnLynModifyPhoneNum::toast(const QString &text)
{
    QnFloatTip::showTip(text, this, 2000);
}
