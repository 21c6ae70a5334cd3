/*
 * Builds the sign-in page in code: two exclusive tabs switch a stacked widget between a
 * phone-and-password form and a QR code page, with register links below. A sign-in goes to the
 * session's checkAccount, and the session's loginResult comes back to onLoginResult, which stops
 * the spinner and either shows the error or emits loginFinished with the session's username and
 * local head path. The QR tab starts the session's QR login and draws each id from loginQRRs as a
 * code; leaving that tab, being hidden by the application or going offline on it stops the QR
 * login. The constructor's order matters: buildForm creates every widget that initUI and
 * initConnect then use.
 */
#include "qnloginbase/src/UI/LoginWidget.h"

#include "QnQRCodeWriter/src/QnQRCodeWriter.h"
#include "qnloginbase/src/Interface/AccountServiceConstants.h"
#include "qnloginbase/src/Interface/HttpSession.h"
#include "qnloginbase/src/UI/LoginLibraryWidgets.h"
#include "qnloginbase/src/UI/LoginWindowKit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Set once on the whole page; the selectors match the object names given in buildForm, so renaming
// a widget there drops its styling. The icons and check-box images come from Qt resources.
const char kStyle[] = R"(
QCheckBox{spacing:7px;font-size:16px;color:#666666;}
QCheckBox::indicator{width:14px;height:14px;}
QCheckBox::indicator:unchecked{image:url(:/RiDovud/res/image/unchecked.svg);}
QCheckBox::indicator:checked{image:url(:/RiDovud/res/image/checked.svg);}
QPushButton#btnAccount,QPushButton#btnQR{font-size:26px;color:#333333;border:none;background:transparent;}
QPushButton#btnAccount:checked,QPushButton#btnQR:checked{border-bottom:3px solid #DE6F6F;border-top:3px solid transparent;}
QLabel#labelPwdErr,QLabel#labelPhoneErr{font-size:12px;color:#D35555;}
QWidget#widgetPhone,QWidget#widgetPwd{background-color:#FAFAFA;}
QPushButton#btnLogin{background-color:#DE6F6F;border-radius:4px;font-size:20px;color:#FFFFFF;}
QPushButton#btnLogin:pressed{background-color:#BA5757;}
QPushButton#btnLogin:disabled{background-color:rgba(204,204,204,0.97);}
QLabel#labelPhone{image:url(:/RiDovud/res/icon/phone.svg);background:transparent;border-top-left-radius:4px;border-bottom-left-radius:4px;}
QLabel#labelPwd{image:url(:/RiDovud/res/icon/verify.svg);background:transparent;border-top-left-radius:4px;border-bottom-left-radius:4px;}
QLineEdit#lineEditPhone,QLineEdit#lineEditPwd{border:none;font-size:18px;color:#333333;background-color:#F0F0F0;padding-left:26px;border-top-right-radius:4px;border-bottom-right-radius:4px;}
QPushButton#btnForgetPwd,QPushButton#btnRegister{border:none;font-size:16px;color:#E45C5C;background:transparent;}
QLabel#label_2,QLabel#label_3{font-size:16px;color:#333333;}
QLabel#label{font-size:16px;color:#333333;}
QWidget#widgetQrBg{background-color:#FFFFFF;}
QPushButton#btnRegisterH5{font-size:16px;font-weight:400;color:#E45C5C;border:none;background:transparent;}
QPushButton#btnRegisterH51{image:url(:/RiDovud/res/icon/arrow_right.svg);padding-left:10px;padding-top:2px;border:none;background:transparent;}
)";

// Builds a fixed 427x50 row: a 50x50 icon label whose picture comes from the style sheet through
// iconName, then the edit, which is reparented into the row and takes the remaining 377 pixels.
// WA_StyledBackground lets the row's background-color rule paint on a plain QWidget.
QWidget *inputRow(QWidget *parent, const char *rowName, const char *iconName, QLineEdit *edit)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QLatin1String(rowName));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setFixedSize(427, 50);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *icon = new QLabel(row);
    icon->setObjectName(QLatin1String(iconName));
    icon->setFixedSize(50, 50);
    layout->addWidget(icon);
    edit->setParent(row);
    edit->setFixedHeight(50);
    layout->addWidget(edit);
    return row;
}

// The fixed 20-pixel height keeps a slot for the message, so setting or clearing an error never
// shifts the rows below. Plain text keeps error strings from the session from being read as rich
// text.
QLabel *errorLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedHeight(20);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// A null session falls back to the process-wide instance. The web base address is read once here;
// setWebBaseUrl can replace it later.
LoginWidget::LoginWidget(QWidget *parent, HttpSession *session)
    : QWidget(parent)
    , m_session(session ? session : HttpSession::instance())
    , m_webBaseUrl(QnAccountService::webBaseUrl())
{
    buildForm();
    initUI();
    initConnect();
}

// The toast is created without a parent in initUI, so Qt's deletion of children never reaches it
// and it is deleted here.
LoginWidget::~LoginWidget()
{
    delete m_toast;
}

void LoginWidget::buildForm()
{
    setObjectName(QStringLiteral("LoginWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(615, 578);
    setStyleSheet(QLatin1String(kStyle));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);

    auto *tabs = new QWidget(this);
    tabs->setObjectName(QStringLiteral("widget"));
    tabs->setFixedHeight(113);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 40, 0, 0);
    tabRow->setSpacing(40);
    m_btnAccount = new QPushButton(QStringLiteral("账号登录"), tabs);
    m_btnAccount->setObjectName(QStringLiteral("btnAccount"));
    m_btnQR = new QPushButton(QStringLiteral("扫码登录"), tabs);
    m_btnQR->setObjectName(QStringLiteral("btnQR"));
    for (QPushButton *tab : {m_btnAccount, m_btnQR}) {
        tab->setCheckable(true);
        tab->setFixedSize(104, 35);
        tab->setCursor(Qt::PointingHandCursor);
    }
    m_btnAccount->setChecked(true);
    tabRow->addStretch();
    tabRow->addWidget(m_btnAccount);
    tabRow->addWidget(m_btnQR);
    tabRow->addStretch();
    // The exclusive group keeps exactly one tab checked; initConnect switches pages from its
    // buttonPressed signal.
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    m_buttonGroup->setExclusive(true);
    m_buttonGroup->addButton(m_btnAccount);
    m_buttonGroup->addButton(m_btnQR);
    column->addWidget(tabs);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setFixedHeight(260);
    column->addWidget(m_stack);

    // Password page.
    m_pageAccount = new QWidget(m_stack);
    m_pageAccount->setObjectName(QStringLiteral("pageAccount"));
    // The fields form one centred column as wide as the input rows.
    auto *centre = new QHBoxLayout(m_pageAccount);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *accountColumn = new QWidget(m_pageAccount);
    accountColumn->setFixedWidth(427);
    centre->addWidget(accountColumn, 0, Qt::AlignHCenter);
    auto *account = new QVBoxLayout(accountColumn);
    account->setContentsMargins(0, 0, 0, 0);
    account->setSpacing(0);
    // Created without a parent; inputRow gives it one. The validator lets only digits in and the
    // limit stops at 11, but onLoginClicked still demands exactly 11 characters.
    m_phone = new QLineEdit;
    m_phone->setObjectName(QStringLiteral("lineEditPhone"));
    m_phone->setPlaceholderText(QStringLiteral("请输入手机号码"));
    m_phone->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), m_phone));
    m_phone->setMaxLength(11);
    account->addWidget(inputRow(accountColumn, "widgetPhone", "labelPhone", m_phone), 0, Qt::AlignHCenter);
    m_phoneErr = errorLabel(accountColumn, "labelPhoneErr");
    account->addWidget(m_phoneErr);
    // The 16-character limit matches the upper bound checked in onLoginClicked.
    m_pwd = new PasswordLineEidt;
    m_pwd->setObjectName(QStringLiteral("lineEditPwd"));
    m_pwd->setPlaceholderText(QStringLiteral("请输入密码"));
    m_pwd->setMaxLength(16);
    account->addWidget(inputRow(accountColumn, "widgetPwd", "labelPwd", m_pwd), 0, Qt::AlignHCenter);
    m_pwdErr = errorLabel(accountColumn, "labelPwdErr");
    account->addWidget(m_pwdErr);
    auto *options = new QHBoxLayout;
    options->setContentsMargins(0, 4, 0, 0);
    m_remember = new QCheckBox(QStringLiteral("记住密码"), accountColumn);
    m_remember->setObjectName(QStringLiteral("checkBox"));
    m_remember->setFixedHeight(20);
    options->addWidget(m_remember);
    options->addStretch();
    m_btnForget = new QPushButton(QStringLiteral("忘记密码"), accountColumn);
    m_btnForget->setObjectName(QStringLiteral("btnForgetPwd"));
    m_btnForget->setMinimumHeight(22);
    m_btnForget->setCursor(Qt::PointingHandCursor);
    options->addWidget(m_btnForget);
    account->addLayout(options);
    account->addSpacing(30);
    m_btnLogin = new QPushButton(QStringLiteral("登录"), accountColumn);
    m_btnLogin->setObjectName(QStringLiteral("btnLogin"));
    m_btnLogin->setFixedSize(427, 50);
    // Starts disabled; the textChanged handlers enable it once both fields hold text.
    m_btnLogin->setEnabled(false);
    account->addWidget(m_btnLogin, 0, Qt::AlignHCenter);
    account->addStretch();
    m_stack->addWidget(m_pageAccount);

    // QR page.
    m_pageQR = new QWidget(m_stack);
    m_pageQR->setObjectName(QStringLiteral("pageQR"));
    auto *qr = new QVBoxLayout(m_pageQR);
    qr->setContentsMargins(0, 0, 0, 0);
    qr->setSpacing(8);
    auto *qrBg = new QWidget(m_pageQR);
    qrBg->setObjectName(QStringLiteral("widgetQrBg"));
    qrBg->setAttribute(Qt::WA_StyledBackground);
    qrBg->setFixedSize(208, 208);
    // The 176x176 label inside the 208x208 background leaves a 16-pixel margin on every side;
    // onQrId makes each code at the label's size.
    m_labelQR = new QrLabel(qrBg);
    m_labelQR->setObjectName(QStringLiteral("labelQR"));
    m_labelQR->setGeometry(16, 16, 176, 176);
    m_labelQR->setScaledContents(true);
    qr->addWidget(qrBg, 0, Qt::AlignHCenter);
    auto *hints = new QHBoxLayout;
    m_hint = new QLabel(QStringLiteral("使用昆洛传屏APP扫码登录"), m_pageQR);
    m_hint->setObjectName(QStringLiteral("label_3"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_netFailure = new QLabel(QStringLiteral("网络异常点击重试"), m_pageQR);
    m_netFailure->setObjectName(QStringLiteral("label"));
    m_netFailure->setAlignment(Qt::AlignCenter);
    // Shown only by setNetworkState(false) while the QR tab is current.
    m_netFailure->hide();
    hints->addWidget(m_hint);
    hints->addWidget(m_netFailure);
    qr->addLayout(hints);
    qr->addStretch();
    m_stack->addWidget(m_pageQR);
    // Matches the account tab checked above.
    m_stack->setCurrentWidget(m_pageAccount);

    // Links under the stack.
    auto *linkRow = new QWidget(this);
    linkRow->setFixedWidth(427);
    auto *links = new QHBoxLayout(linkRow);
    links->setContentsMargins(0, 0, 0, 0);
    // This label and m_btnRegister are hidden in initUI; the links that stay visible are
    // btnRegisterH5 and btnRegisterH51, handled by their on_..._clicked slots.
    m_noAccount = new QLabel(QStringLiteral("还没有账号，"), linkRow);
    m_noAccount->setObjectName(QStringLiteral("label_2"));
    m_btnRegister = new QPushButton(QStringLiteral("立即注册"), linkRow);
    m_btnRegister->setObjectName(QStringLiteral("btnRegister"));
    m_btnRegister->setCursor(Qt::PointingHandCursor);
    links->addStretch();
    links->addWidget(m_noAccount);
    links->addWidget(m_btnRegister);
    auto *registerH5 = new QPushButton(QStringLiteral("注册"), linkRow);
    registerH5->setObjectName(QStringLiteral("btnRegisterH5"));
    registerH5->setFixedSize(32, 22);
    registerH5->setCursor(Qt::PointingHandCursor);
    auto *registerH51 = new QPushButton(linkRow);
    registerH51->setObjectName(QStringLiteral("btnRegisterH51"));
    registerH51->setFixedSize(18, 22);
    registerH51->setCursor(Qt::PointingHandCursor);
    links->addWidget(registerH5);
    links->addWidget(registerH51);
    column->addStretch();
    column->addWidget(linkRow, 0, Qt::AlignHCenter);
    m_phone->setFocus();
}

void LoginWidget::initUI()
{
    m_noAccount->hide();
    m_btnRegister->hide();
    // The ring turns inside the disabled login button, left of its text, while a sign-in runs.
    m_loading = new LoginLoadingWidget(m_btnLogin);
    m_loading->setObjectName(QStringLiteral("loadingWidget"));
    m_btnLogin->ensurePolished();
    const int ring = m_btnLogin->height() - 14;
    const int textWidth = m_btnLogin->fontMetrics().horizontalAdvance(m_btnLogin->text());
    m_loading->setGeometry((m_btnLogin->width() - textWidth) / 2 - ring - 10,
                           (m_btnLogin->height() - ring) / 2, ring, ring);
    m_loading->hide();
    // Parentless, so it can show without being clipped by this page; the destructor deletes it.
    m_toast = new Toast(nullptr);
    m_toast->hide();
}

void LoginWidget::initConnect()
{
    // Each handler checks both fields, so typing in either keeps the button state right; each
    // clears only its own field's error.
    connect(m_phone, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_btnLogin->setEnabled(!text.isEmpty() && !m_pwd->text().isEmpty());
        m_phoneErr->clear();
    });
    connect(m_pwd, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_btnLogin->setEnabled(!text.isEmpty() && !m_phone->text().isEmpty());
        m_pwdErr->clear();
    });
    connect(m_btnLogin, &QPushButton::clicked, this, &LoginWidget::onLoginClicked);
    // QOverload picks the QAbstractButton* form of the signal, which Qt 5 also offers with an int
    // argument.
    connect(m_buttonGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonPressed), this,
            &LoginWidget::onTabPressed);
    // A click on the code only reacts when offline, with a toast; online clicks do nothing here.
    connect(m_labelQR, &QrLabel::labelPress, this, [this] {
        if (!m_online)
            m_toast->showText(tr("Network abnormal, please check network Settings"), 0, this);
    });
    // jumpPage carries 2 from the forget button and 1 from the hidden register button.
    connect(m_btnForget, &QPushButton::clicked, this, [this] { emit jumpPage(2); });
    connect(m_btnRegister, &QPushButton::clicked, this, [this] { emit jumpPage(1); });
    // The session's signals reach this page for every sign-in it runs, so results of slientLogin
    // also arrive in onLoginResult.
    connect(m_session, &HttpSession::loginResult, this, &LoginWidget::onLoginResult);
    connect(m_session, &HttpSession::loginQRRs, this, &LoginWidget::onQrId);
    connect(m_session, &HttpSession::updateHeadIcon, this,
            [this](const QString &id) { emit updateHeadIcon(id, m_session->user().localHeadPath); });
    // Connects on_btnRegisterH5_clicked and on_btnRegisterH51_clicked to the children named
    // btnRegisterH5 and btnRegisterH51, so those object names must not change.
    QMetaObject::connectSlotsByName(this);
}

// Setting the text fires textChanged, so the field handlers update the login button and clear both
// error labels.
void LoginWidget::setAccountInfo(const QString &account, const QString &password, bool remember)
{
    m_phone->setText(account);
    m_pwd->setText(password);
    m_remember->setChecked(remember);
}

void LoginWidget::showAccountPage()
{
    // Read before switching, because afterwards the stack always shows the account page; stopQR is
    // called only when the QR login was in use.
    const bool leavingQr = m_stack->currentWidget() == m_pageQR;
    m_btnAccount->setChecked(true);
    m_stack->setCurrentWidget(m_pageAccount);
    if (leavingQr)
        m_session->stopQR();
}

void LoginWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising; only hides made by the
    // application reset the tab, so a minimised dialog keeps its QR login.
    if (!event->spontaneous())
        showAccountPage();
}

void LoginWidget::setNetworkState(bool online)
{
    m_online = online;
    // The flag is stored on either tab, for the QR label's offline toast; the session is only
    // touched while the QR tab shows.
    if (m_stack->currentWidget() != m_pageQR)
        return;
    if (online) {
        m_session->startQR();
        m_hint->show();
        m_netFailure->hide();
    } else {
        m_session->stopQR();
        // The pixmap is cleared so the style sheet's offline image shows in its place.
        m_labelQR->setPixmap(QPixmap());
        m_labelQR->setStyleSheet(
            QStringLiteral("image:url(:/RiDovud/res/image/networkdisable.svg);border:0px;"));
        m_netFailure->show();
        m_hint->hide();
    }
}

void LoginWidget::slientLogin(const QString &account, const QString &password)
{
    // Unlike onLoginClicked: no length checks, no spinner, the button left as it is; the answer
    // comes back through onLoginResult.
    m_session->checkAccount(account, password);
}

void LoginWidget::onLoginClicked()
{
    // Emitted before the checks, so even an attempt rejected below counts as a sign-in by hand.
    emit handLogin();
    const QString phone = m_phone->text();
    const QString password = m_pwd->text();
    // Example: "1380013" has 7 characters and stops here with the phone error; an 11-digit number
    // with a 5-character password stops at the next check with a toast.
    if (phone.size() != 11) {
        m_phoneErr->setText(tr("The format of the mobile phone number is not correct"));
        return;
    }
    if (password.size() < 6 || password.size() > 16) {
        m_toast->showText(tr("Account password error"), 0, this);
        return;
    }
    // The spinner is raised above the button's contents, and the button stays disabled until
    // onLoginResult re-enables it on failure.
    m_loading->start();
    m_loading->raise();
    m_loading->show();
    m_btnLogin->setEnabled(false);
    m_session->checkAccount(phone, password);
}

void LoginWidget::onLoginResult(bool result, const QString &err)
{
    m_loading->stop();
    m_loading->hide();
    if (!result) {
        m_btnLogin->setEnabled(true);
        // When the session flags the account as not registered, its text goes under the phone
        // field; every other failure is a toast.
        if (m_session->accountNotRegistered() == 1)
            m_phoneErr->setText(err);
        else
            m_toast->showText(err, 0, this);
        return;
    }
    QString account = m_phone->text();
    QString password = m_pwd->text();
    // The flag is passed on as the string "true" or "false".
    const QString remember = m_remember->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    const QnBoard::User user(m_session->user());
    // When the session's username differs from the typed phone, as after a QR sign-in or a
    // slientLogin with other values, the username is reported and the password emptied. Example:
    // field "13800000000", session user "13900000000": loginFinished carries "13900000000" and "".
    if (account != user.username) {
        account = user.username;
        password.clear();
    }
    const QString head = user.localHeadPath;
    // Logs at most the first 32 characters of the username.
    qDebug() << "user.viaLocal =====" << head << user.username.left(32);
    emit loginFinished(account, password, remember, head);
}

void LoginWidget::onTabPressed(QAbstractButton *button)
{
    // The account tab stops the QR login whether or not it was running.
    if (button == m_btnAccount) {
        m_stack->setCurrentWidget(m_pageAccount);
        m_session->stopQR();
    } else if (button == m_btnQR) {
        // Counts as a sign-in by hand, then starts the QR login before the page shows.
        emit handLogin();
        m_session->startQR();
        m_stack->setCurrentWidget(m_pageQR);
    }
}

void LoginWidget::onQrId(const QString &id)
{
    // The code is made black at the label's current size, 176x176 as set in buildForm.
    m_labelQR->setPixmap(QPixmap::fromImage(QnQRCodeWriter::makeQRcode(id, m_labelQR->size(), Qt::black)));
}

void LoginWidget::openRegisterPage()
{
    // TolerantMode lets QUrl accept a loosely formed address from the configured base.
    QDesktopServices::openUrl(QUrl(QnAccountService::registerWebUrl(m_webBaseUrl), QUrl::TolerantMode));
}

void LoginWidget::on_btnRegisterH5_clicked()
{
    openRegisterPage();
}

void LoginWidget::on_btnRegisterH51_clicked()
{
    openRegisterPage();
}

// A failed host lookup clears the QR image; a successful one changes nothing.
void LoginWidget::lookupHostSlot(const QHostInfo &host)
{
    if (host.error() != QHostInfo::NoError) {
        qDebug() << "Not Online!  " << host.errorString();
        m_labelQR->setPixmap(QPixmap());
    }
}
