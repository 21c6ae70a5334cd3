/*
 * Drives a two-step phone flow used either to register or to reset a forgotten password, chosen by
 * setPageType. In step one, asking for a captcha first resolves a host to test connectivity, then
 * asks whether the number is in use, and only then requests a captcha from the endpoint for the
 * current mode. Next posts the code for checking, and success moves the stack to step two, where
 * the password is validated, compared with its repeat and posted. All replies return through
 * httpCallBack, which branches on request path and m_pageType. A completed submission emits
 * loginIn with the entered credentials.
 */
#include "client/ui/account/QnLynRegisterWidget.h"

#include "client/ui/QnFloatTip.h"
#include "client/ui/account/QnAccountForm.h"
#include "client/ui/account/QnAccountRules.h"
#include "client/ui/account/QnCaptchaCountdown.h"
#include "client/ui/account/QnPasswordEye.h"
#include "common/http/QnLynInterNetWorkManager.h"
#include "common/settings/COption.h"
#include "qnloginbase/src/Interface/SessionReply.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegExpValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRegister, "qn.account.register")

using namespace QnAccountForm;
namespace R = QnAccountRules;

namespace {
const QString kTitleStyle = QStringLiteral("font-size:18px;color:#DE6F6F;font-family:\"Microsoft YaHei\";");
const QString kLinkStyle = QStringLiteral("QPushButton{border:0px;background:transparent;font-size:16px;"
                                          "color:#DE6F6F;font-family:\"Microsoft YaHei\";}");

// Fills the two caller pointers, passed by reference, with the text link and the arrow button, so
// each page gets its own pair in m_login; all four lead back to login.
void addBackRow(QVBoxLayout *v, QWidget *page, QPushButton *&text, QPushButton *&arrow, const char *textName,
                const char *arrowName)
{
    QHBoxLayout *row = centredLayout(v);
    text = button(page, textName, QStringLiteral("登录"), kLinkStyle);
    text->setFixedSize(32, 22);
    arrow = imageButton(page, arrowName, QStringLiteral(":/img/redrightarrow.svg"), 16, 12);
    row->addStretch(1);
    row->addWidget(text);
    row->addSpacing(4);
    row->addWidget(arrow);
    row->addStretch(1);
}
} // namespace

// m_openUrl defaults to QDesktopServices::openUrl and is the only path by which the agreement
// address is opened.
QnLynRegisterWidget::QnLynRegisterWidget(QWidget *parent)
    : QWidget(parent), m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("QnLynRegisterWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(560, 578);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    v->addWidget(m_stack);
    // Both pages must exist before initUI, which wires their widgets together; step one is the
    // page shown first.
    buildStepOne();
    buildStepTwo();
    m_stack->setCurrentWidget(m_step1);
    initUI();
}

void QnLynRegisterWidget::buildStepOne()
{
    m_step1 = new QWidget;
    m_step1->setObjectName(QStringLiteral("VerificationCodeWidget"));
    auto *v = new QVBoxLayout(m_step1);
    v->setContentsMargins(0, 50, 0, 30);
    v->setSpacing(0);
    m_title = label(m_step1, "titlelabel", QStringLiteral("注册"), kTitleStyle);
    m_title->setFixedHeight(25);
    centred(v, m_title);
    v->addSpacing(60);

    QFrame *phoneFrame = inputFrame(m_step1, "regisFrame1");
    phoneFrame->layout()->addWidget(
        iconCell(phoneFrame, "resAccountLabel", QStringLiteral(":/img/shouji.svg")));
    m_phone = field(phoneFrame, "regislineEdit", QStringLiteral("请输入手机号码"), 287);
    phoneFrame->layout()->addWidget(m_phone);
    centred(v, phoneFrame);
    m_msg1 = errorLine(m_step1, "regisMsglabel1");
    m_msg1->setFixedWidth(327);
    centred(v, m_msg1);

    QHBoxLayout *codeRow = centredLayout(v);
    QFrame *codeFrame = inputFrame(m_step1, "regisFrame2", 215);
    codeFrame->layout()->addWidget(
        iconCell(codeFrame, "resVercodelabel", QStringLiteral(":/img/vercode.svg")));
    m_code = field(codeFrame, "regisCodelineEdit", QStringLiteral("请输入验证码"), 175);
    codeFrame->layout()->addWidget(m_code);
    m_verCode = button(m_step1, "verCodeBtn", QStringLiteral("获取验证码"), accentButtonStyle(0));
    m_verCode->setFixedSize(100, 40);
    m_verCode->setEnabled(false);
    codeRow->addStretch(1);
    codeRow->addWidget(codeFrame);
    codeRow->addSpacing(12);
    codeRow->addWidget(m_verCode);
    codeRow->addStretch(1);
    m_msg2 = errorLine(m_step1, "regisMsglabel2");
    m_msg2->setFixedWidth(327);
    centred(v, m_msg2);
    v->addSpacing(30);
    m_next = button(m_step1, "resnextBtn", QStringLiteral("下一步"), accentButtonStyle(4));
    m_next->setFixedSize(327, 40);
    m_next->setEnabled(false);
    centred(v, m_next);
    v->addSpacing(24);
    // Step one's back links go into m_login[0] and m_login[1]; step two's use slots 2 and 3.
    addBackRow(v, m_step1, m_login[0], m_login[1], "loginBtn1", "loginBtn2");
    v->addStretch(1);
    m_stack->addWidget(m_step1);
}

void QnLynRegisterWidget::buildStepTwo()
{
    m_step2 = new QWidget;
    m_step2->setObjectName(QStringLiteral("passwordWidget"));
    auto *v = new QVBoxLayout(m_step2);
    v->setContentsMargins(0, 50, 0, 30);
    v->setSpacing(0);
    auto *title = label(m_step2, "label_3", QStringLiteral("设置密码"), kTitleStyle);
    title->setFixedHeight(25);
    centred(v, title);
    v->addSpacing(50);

    QFrame *f1 = inputFrame(m_step2, "passFrame1");
    f1->layout()->addWidget(iconCell(f1, "respasswordLabel1", QStringLiteral(":/img/mima.svg")));
    // The field and the 40-pixel eye label share the frame: 247 + 40 = 287, the same width as step
    // one's phone field.
    m_pass = field(f1, "settinglineEdit", QStringLiteral("6-16支持字母、数字、下划线"), 247);
    m_passEye = new QLabel(f1);
    m_passEye->setObjectName(QStringLiteral("settingLabel"));
    m_passEye->setFixedSize(40, 40);
    f1->layout()->addWidget(m_pass);
    f1->layout()->addWidget(m_passEye);
    centred(v, f1);
    m_passMsg1 = errorLine(m_step2, "passMsgLabel1", 28);
    m_passMsg1->setFixedWidth(327);
    centred(v, m_passMsg1);

    QFrame *f2 = inputFrame(m_step2, "passFrame2");
    f2->layout()->addWidget(iconCell(f2, "respasswordlabel2", QStringLiteral(":/img/mima_again.svg")));
    m_again = field(f2, "settingAgainlineEdit", QStringLiteral("请再次输入密码"), 247);
    m_againEye = new QLabel(f2);
    m_againEye->setObjectName(QStringLiteral("settingAgainLabel"));
    m_againEye->setFixedSize(40, 40);
    f2->layout()->addWidget(m_again);
    f2->layout()->addWidget(m_againEye);
    centred(v, f2);
    m_passMsg2 = errorLine(m_step2, "passMsgLabel2");
    m_passMsg2->setFixedWidth(327);
    centred(v, m_passMsg2);

    auto *agreeRow = new QWidget(m_step2);
    agreeRow->setFixedWidth(327);
    auto *agree = new QHBoxLayout(agreeRow);
    agree->setContentsMargins(0, 0, 0, 0);
    agree->setSpacing(0);
    m_agree = new QCheckBox(QStringLiteral("已阅读并同意"), agreeRow);
    m_agree->setObjectName(QStringLiteral("agreecheckBox"));
    m_agree->setStyleSheet(
        QStringLiteral("QCheckBox{font-size:14px;color:#666666;font-family:\"Microsoft YaHei\";}"
                       "QCheckBox::indicator{width:14px;height:14px;}"
                       "QCheckBox::indicator:unchecked{image:url(:/img/uncheck.svg);}"
                       "QCheckBox::indicator:checked{image:url(:/img/checked.svg);}"));
    m_agreeBtn =
        button(agreeRow, "agreeBtn", QStringLiteral("《用户协议》"),
               QStringLiteral("QPushButton{border:0px;background:transparent;font-size:14px;color:#DE6F6F;"
                              "font-family:\"Microsoft YaHei\";}"));
    agree->addWidget(m_agree);
    agree->addWidget(m_agreeBtn);
    agree->addStretch(1);
    centred(v, agreeRow);
    v->addSpacing(20);
    m_resBtn = button(m_step2, "resBtn", QStringLiteral("注册"), accentButtonStyle(4));
    m_resBtn->setFixedSize(327, 40);
    // Register stays disabled until both password fields have text, which the two password
    // text-changed handlers recompute.
    m_resBtn->setEnabled(false);
    centred(v, m_resBtn);
    v->addSpacing(24);
    addBackRow(v, m_step2, m_login[2], m_login[3], "loginBtn3", "loginBtn4");
    v->addStretch(1);
    m_stack->addWidget(m_step2);
}

void QnLynRegisterWidget::initUI()
{
    // Kept as members so clearInput can reset both eye toggles.
    m_eye1 = new QnPasswordEye(m_pass, m_passEye, this);
    m_eye2 = new QnPasswordEye(m_again, m_againEye, this);
    // Phone and code fields accept digits only, with limits of 11 and 4; both password fields stop
    // at 16 characters.
    m_phone->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), this));
    m_phone->setMaxLength(11);
    m_pass->setMaxLength(16);
    m_again->setMaxLength(16);
    m_code->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), this));
    m_code->setMaxLength(4);
    // While the countdown runs, on_regislineEdit_textChanged leaves the captcha button's enabled
    // state to the countdown.
    m_countdown = new QnCaptchaCountdown(m_verCode, this);
    m_countdown->setTexts(tr("Get Captcha"), tr("s again get Captcha"));

    connect(m_verCode, &QPushButton::clicked, this, &QnLynRegisterWidget::on_verCodeBtn_clicked);
    connect(m_next, &QPushButton::clicked, this, &QnLynRegisterWidget::on_resnextBtn_clicked);
    connect(m_resBtn, &QPushButton::clicked, this, &QnLynRegisterWidget::on_resBtn_clicked);
    connect(m_agreeBtn, &QPushButton::clicked, this, &QnLynRegisterWidget::on_agreeBtn_clicked);
    connect(m_phone, &QLineEdit::textChanged, this, &QnLynRegisterWidget::on_regislineEdit_textChanged);
    connect(m_code, &QLineEdit::textChanged, this, &QnLynRegisterWidget::on_regisCodelineEdit_textChanged);
    connect(m_pass, &QLineEdit::textChanged, this, &QnLynRegisterWidget::on_settinglineEdit_textChanged);
    connect(m_again, &QLineEdit::textChanged, this,
            &QnLynRegisterWidget::on_settingAgainlineEdit_textChanged);
    connect(m_login[0], &QPushButton::clicked, this, &QnLynRegisterWidget::on_loginBtn1_clicked);
    connect(m_login[1], &QPushButton::clicked, this, &QnLynRegisterWidget::on_loginBtn2_clicked);
    connect(m_login[2], &QPushButton::clicked, this, &QnLynRegisterWidget::on_loginBtn3_clicked);
    connect(m_login[3], &QPushButton::clicked, this, &QnLynRegisterWidget::on_loginBtn4_clicked);
    connect(m_agree, &QCheckBox::stateChanged, this, &QnLynRegisterWidget::on_agreecheckBox_stateChanged);
}

// 0 selects forgot-password mode and any other value is stored as 1, meaning register; for
// example, 2 becomes 1. Only mode 0 changes widgets: it retitles the page, hides the agreement row
// and renames the submit button; a non-zero call returns without touching them.
void QnLynRegisterWidget::setPageType(int type)
{
    m_pageType = type == 0 ? 0 : 1;
    if (type != 0)
        return;
    m_title->setText(tr("forgot password"));
    m_agree->hide();
    m_agreeBtn->hide();
    m_resBtn->setText(tr("finished"));
}

void QnLynRegisterWidget::setCountdownInterval(int ms)
{
    m_countdown->setInterval(ms);
}

// Returns to step one with all inputs and messages empty, for reuse of the widget.
void QnLynRegisterWidget::resetPage()
{
    clearInput();
    m_stack->setCurrentWidget(m_step1);
}

// Clears both pages' fields and messages and resets the eye toggles; the page, the countdown and
// the agreement checkbox are left as they are.
void QnLynRegisterWidget::clearInput()
{
    m_phone->clear();
    m_code->clear();
    m_msg1->clear();
    m_msg2->clear();
    m_again->clear();
    m_pass->clear();
    m_passMsg1->clear();
    m_passMsg2->clear();
    m_eye1->reset();
    m_eye2->reset();
}

void QnLynRegisterWidget::on_verCodeBtn_clicked()
{
    // The format is checked locally before any network work.
    if (!R::isPhoneNumber(m_phone->text())) {
        m_msg1->setText(tr("The format of the mobile phone number is not correct."));
        return;
    }
    // A non-empty m_probeHost overrides the host read from the configuration file.
    const QString host =
        m_probeHost.isEmpty() ? COption::onlineCheckHost(COption::configPath()) : m_probeHost;
    // Uses a string-based slot connection, so lookupHostSlot must be declared as a slot; the
    // result arrives asynchronously.
    QHostInfo::lookupHost(host, this, SLOT(lookupHostSlot(QHostInfo)));
}

void QnLynRegisterWidget::lookupHostSlot(const QHostInfo &host)
{
    // A failed lookup is treated as being offline and no request is sent.
    if (host.error() != QHostInfo::NoError) {
        qCInfo(lcRegister) << "Not Online!  " << host.errorString();
        toast(tr("Network abnormal, please check network Settings"));
        return;
    }
    qCDebug(lcRegister) << "Online!";
    m_msg1->clear();
    // Only the in-use check is posted here; whether a captcha is requested, and from which
    // endpoint, is decided in httpCallBack.
    post(R::kIsUse, QJsonObject{{QStringLiteral("username"), m_phone->text()}});
}

void QnLynRegisterWidget::on_resnextBtn_clicked()
{
    const QJsonObject body{{QStringLiteral("code"), m_code->text()},
                           {QStringLiteral("username"), m_phone->text()}};
    // The mode picks the check endpoint; for example, m_pageType 0 posts to the forgot-password
    // code check.
    post(m_pageType == 1 ? R::kCheckRegisterCode : R::kCheckForgetCode, body);
}

void QnLynRegisterWidget::on_resBtn_clicked()
{
    // Checks run in this order: the agreement (register mode only), the password rule, then the
    // match. Each failure returns before any request, and a passed check clears its own message.
    if (m_pageType == 1 && !m_agree->isChecked()) {
        toast(tr("Please read and check the User Agreement"));
        return;
    }
    if (!R::isValidPassword(m_pass->text())) {
        m_passMsg1->setText(tr("6-16,Support letters, numbers, and underscores."));
        return;
    }
    m_passMsg1->clear();
    if (m_pass->text() != m_again->text()) {
        m_passMsg2->setText(tr("The two passwords don't match."));
        return;
    }
    m_passMsg2->clear();
    // Registration sends the captcha under "captcha" with a platform id, while the reset sends it
    // under "code".
    if (m_pageType == 1) {
        post(R::kRegisterPhone, QJsonObject{{QStringLiteral("captcha"), m_code->text()},
                                            {QStringLiteral("username"), m_phone->text()},
                                            {QStringLiteral("password"), m_pass->text()},
                                            {QStringLiteral("pfId"), QLatin1String(R::kPlatformCode)}});
    } else {
        post(R::kForgetPassUpdate, QJsonObject{{QStringLiteral("code"), m_code->text()},
                                               {QStringLiteral("password"), m_pass->text()},
                                               {QStringLiteral("username"), m_phone->text()}});
    }
}

void QnLynRegisterWidget::on_agreeBtn_clicked()
{
    // Asks the server for the agreement's address; the reply is opened in the agreement branch of
    // httpCallBack.
    post(R::kUserAgreement, QJsonObject{{QStringLiteral("pfid"), QStringLiteral("11")},
                                        {QStringLiteral("type"), QStringLiteral("2")}});
}

// Sends no token, unlike the phone-change dialog; every reply comes back to httpCallBack.
void QnLynRegisterWidget::post(const char *path, const QJsonObject &body)
{
    QnLynInterNetWorkManager::instance()->httpPost(this, QLatin1String(path), body,
                                                   [this](HttpResultInfo &r) { httpCallBack(r); });
}

// Uses the server's refusal text when refusalText finds one, otherwise the generic retry message.
QString QnLynRegisterWidget::failedText(const HttpResultInfo &result)
{
    return R::refusalText(result, tr("Request failed, please try again"));
}

void QnLynRegisterWidget::httpCallBack(const HttpResultInfo &result)
{
    qCDebug(lcRegister) << "inf0======" << QnAccountService::redactedForLog(result.replyObject)
                        << result.requestPath;
    const QString path = result.requestPath;
    // Any non-200 HTTP status is toasted and ends handling, whatever the path.
    if (result.statusCode != 200) {
        toast(failedText(result));
        return;
    }
    // The body's reply code, checked separately from the HTTP status in each branch.
    const int code = R::replyCode(result.replyObject);
    if (path == QLatin1String(R::kIsUse)) {
        // Any data value other than "0" counts as registered; for example, "1" does.
        const bool registered = R::dataString(result.replyObject) != QLatin1String("0");
        // In register mode a registered number stops here. Otherwise the success toast and
        // countdown start before the captcha GET has replied.
        if (m_pageType == 1) {
            if (registered) {
                m_msg1->setText(tr("phone is use"));
                return;
            }
            toast(tr("Captcha code sent successfully"));
            m_countdown->start();
            QnLynInterNetWorkManager::instance()->httpGet(this, QLatin1String(R::kPhoneCaptcha),
                                                          m_phone->text(),
                                                          [this](HttpResultInfo &r) { httpCallBack(r); });
        } else {
            // In reset mode an unregistered number stops here; the countdown waits for a
            // successful forgot-password code reply.
            if (!registered) {
                m_msg1->setText(tr("Mobile phone number not registered"));
                return;
            }
            QnLynInterNetWorkManager::instance()->httpGet(this, QLatin1String(R::kForgetPassCode),
                                                          m_phone->text(),
                                                          [this](HttpResultInfo &r) { httpCallBack(r); });
        }
    } else if (path == QLatin1String(R::kPhoneCaptcha)) {
        // The captcha reply only reports failure, since success was already announced when the
        // request was sent.
        if (code != 200)
            toast(failedText(result));
    } else if (path == QLatin1String(R::kForgetPassCode)) {
        if (code != 200) {
            toast(failedText(result));
            return;
        }
        toast(tr("Captcha code sent successfully"));
        m_countdown->start();
    } else if (path == QLatin1String(R::kCheckRegisterCode) || path == QLatin1String(R::kCheckForgetCode)) {
        // Both code checks share this branch; success clears the error and shows step two.
        if (code == 200) {
            m_msg2->clear();
            m_stack->setCurrentWidget(m_step2);
        } else {
            m_msg2->setText(tr("Captcha error"));
        }
    } else if (path == QLatin1String(R::kRegisterPhone) || path == QLatin1String(R::kForgetPassUpdate)) {
        if (code != 200) {
            toast(failedText(result));
            return;
        }
        // Emits the credentials for logging in; reset mode also emits clickedLoginBtn to return to
        // the login page.
        emit loginIn(m_phone->text(), m_pass->text());
        if (m_pageType == 0)
            emit clickedLoginBtn();
    } else if (path == QLatin1String(R::kUserAgreement)) {
        // The address is parsed in strict mode, and only an http or https URL reaches m_openUrl;
        // anything else is logged and toasted.
        const QUrl url(R::dataString(result.replyObject), QUrl::StrictMode);
        if (!R::isOpenableWebUrl(url)) {
            qCWarning(lcRegister) << "agreement address refused (not http or https)";
            toast(failedText(result));
            return;
        }
        m_openUrl(url);
    }
}

// For example, phone "138" with an empty code enables the captcha button when no countdown is
// running, but keeps Next disabled.
void QnLynRegisterWidget::on_regislineEdit_textChanged(const QString &arg1)
{
    if (!m_countdown->isRunning())
        m_verCode->setEnabled(!arg1.isEmpty());
    m_next->setEnabled(!arg1.isEmpty() && !m_code->text().isEmpty());
}

void QnLynRegisterWidget::on_regisCodelineEdit_textChanged(const QString &arg1)
{
    m_next->setEnabled(!arg1.isEmpty() && !m_phone->text().isEmpty());
}

// Both password handlers apply the same rule, so an edit to either field recomputes the button.
void QnLynRegisterWidget::on_settinglineEdit_textChanged(const QString &)
{
    m_resBtn->setEnabled(!m_pass->text().isEmpty() && !m_again->text().isEmpty());
}

void QnLynRegisterWidget::on_settingAgainlineEdit_textChanged(const QString &)
{
    m_resBtn->setEnabled(!m_pass->text().isEmpty() && !m_again->text().isEmpty());
}

// All four back links route here, so input is always cleared before leaving for login.
void QnLynRegisterWidget::backToLogin()
{
    clearInput();
    emit clickedLoginBtn();
}

void QnLynRegisterWidget::on_loginBtn1_clicked()
{
    backToLogin();
}

void QnLynRegisterWidget::on_loginBtn2_clicked()
{
    backToLogin();
}

void QnLynRegisterWidget::on_loginBtn3_clicked()
{
    backToLogin();
}

void QnLynRegisterWidget::on_loginBtn4_clicked()
{
    backToLogin();
}

// The checkbox is read only at submit through isChecked, so this handler has nothing to do.
void QnLynRegisterWidget::on_agreecheckBox_stateChanged(int) {}

void QnLynRegisterWidget::toast(const QString &text)
{
    QnFloatTip::showTip(text, this, 2000);
}
