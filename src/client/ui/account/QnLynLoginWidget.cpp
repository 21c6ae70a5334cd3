/*
 * Builds and drives the sign-in page. A click checks the phone format, looks the probe host up,
 * asks the server whether the number is registered and only then posts the sign-in. Each reply
 * comes back to httpCallBack, which tells the steps apart by request path. A successful sign-in
 * fills m_userInfo, saves the credentials through QnLoginCredentials and starts the head-picture
 * download, which is written to a temporary file and committed on completion. The silent paths
 * skip the format and host checks and report through slientLoginSuccess as well.
 */
#include "client/ui/account/QnLynLoginWidget.h"

#include "client/ui/QnFloatTip.h"
#include "client/ui/account/QnAccountForm.h"
#include "client/ui/account/QnAccountRules.h"
#include "client/ui/account/QnHeadImageFile.h"
#include "client/ui/account/QnLoginCredentials.h"
#include "client/ui/account/QnPasswordEye.h"
#include "common/http/QnLynInterNetWorkManager.h"
#include "common/settings/COption.h"
#include "platform/keychain/QnCredentialStore.h"
#include "qnloginbase/src/Interface/QnBoardUser.h"
#include "qnloginbase/src/Interface/SessionReply.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegExpValidator>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLogin, "qn.account.login")

using namespace QnAccountForm;

QnLynLoginWidget::QnLynLoginWidget(QWidget *parent) : QWidget(parent)
{
    // The form has to exist first: every line below uses the widgets it creates.
    buildForm();
    // Digits only, and 11 at most, which is the length isPhoneNumber requires.
    m_account->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), this));
    m_account->setMaxLength(11);
    m_password->setMaxLength(16);
    m_eye = new QnPasswordEye(m_password, m_passStatus, this);
    // The owned store is made before m_credentials, which keeps only the raw pointer;
    // setCredentialStore(nullptr) falls back to it, so it lives as long as the page.
    m_ownStore = QnCredentialStore::create(QLatin1String(QnLoginCredentials::kService));
    m_credentials = new QnLoginCredentials(COption::configPath(), m_ownStore.get(), this);

    connect(m_loginBtn, &QPushButton::clicked, this, &QnLynLoginWidget::on_loginBtn_clicked);
    connect(m_account, &QLineEdit::textChanged, this, &QnLynLoginWidget::on_accountLineEdit_textChanged);
    connect(m_password, &QLineEdit::textChanged, this, &QnLynLoginWidget::on_passwordLineEdit_textChanged);
    connect(m_checkBox, &QCheckBox::stateChanged, this, &QnLynLoginWidget::on_checkBox_stateChanged);
    connect(m_forgot, &QPushButton::clicked, this, &QnLynLoginWidget::on_pushButton_clicked);
    connect(m_regis1, &QPushButton::clicked, this, &QnLynLoginWidget::on_regisBtn1_clicked);
    connect(m_regis2, &QPushButton::clicked, this, &QnLynLoginWidget::on_regisBtn2_clicked);
}

QnLynLoginWidget::~QnLynLoginWidget() = default;

void QnLynLoginWidget::buildForm()
{
    setObjectName(QStringLiteral("QnLynLoginWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(555, 560);
    // Equal minimum and maximum pin the height at 560 while the width can still change.
    setMinimumHeight(560);
    setMaximumHeight(560);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addSpacing(50);
    m_title = label(this, "label", QStringLiteral("登录"),
                    QStringLiteral("font-size:18px;color:#DE6F6F;font-family:\"Microsoft YaHei\";"));
    m_title->setFixedHeight(25);
    centred(v, m_title);
    v->addSpacing(60);

    m_frame1 = inputFrame(this, "loginframe1");
    m_accountIcon = iconCell(m_frame1, "accountLabel", QStringLiteral(":/img/shouji.svg"));
    m_account = field(m_frame1, "accountLineEdit", QStringLiteral("请输入手机号码"), 287);
    m_frame1->layout()->addWidget(m_accountIcon);
    m_frame1->layout()->addWidget(m_account);
    centred(v, m_frame1);
    m_accountMsg = errorLine(this, "accountMsgLabel");
    m_accountMsg->setFixedWidth(327);
    centred(v, m_accountMsg);

    m_frame2 = inputFrame(this, "loginframe2");
    m_passwordIcon = iconCell(m_frame2, "passwordLabel", QStringLiteral(":/img/mima.svg"));
    // The password field is 40 px narrower than the account field, leaving room for the 40 x 40
    // eye label in the same row.
    m_password = field(m_frame2, "passwordLineEdit", QStringLiteral("请输入密码"), 247);
    m_passStatus = new QLabel(m_frame2);
    m_passStatus->setObjectName(QStringLiteral("passStatuslabel"));
    m_passStatus->setFixedSize(40, 40);
    m_frame2->layout()->addWidget(m_passwordIcon);
    m_frame2->layout()->addWidget(m_password);
    m_frame2->layout()->addWidget(m_passStatus);
    centred(v, m_frame2);
    m_passwordMsg = errorLine(this, "passwordMsgLabel");
    m_passwordMsg->setFixedWidth(327);
    centred(v, m_passwordMsg);

    auto *optionsRow = new QWidget(this);
    optionsRow->setFixedWidth(327);
    auto *options = new QHBoxLayout(optionsRow);
    options->setContentsMargins(0, 0, 0, 0);
    m_checkBox = new QCheckBox(QStringLiteral("记住密码"), optionsRow);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setFixedHeight(20);
    m_checkBox->setStyleSheet(
        QStringLiteral("QCheckBox{font-size:14px;color:#666666;font-family:\"Microsoft YaHei\";}"
                       "QCheckBox::indicator{width:14px;height:14px;}"
                       "QCheckBox::indicator:unchecked{image:url(:/img/uncheck.svg);}"
                       "QCheckBox::indicator:checked{image:url(:/img/checked.svg);}"));
    m_forgot =
        button(optionsRow, "pushButton", QStringLiteral("忘记密码"),
               QStringLiteral("QPushButton{border:0px;background:transparent;font-size:14px;color:#666666;"
                              "font-family:\"Microsoft YaHei\";}"));
    m_forgot->setFixedWidth(56);
    options->addWidget(m_checkBox);
    options->addStretch(1);
    options->addWidget(m_forgot);
    centred(v, optionsRow);
    v->addSpacing(30);

    m_loginBtn = button(this, "loginBtn", QStringLiteral("登录"), accentButtonStyle(4));
    m_loginBtn->setFixedSize(327, 40);
    // Starts disabled; updateLoginButton enables it once both fields hold text.
    m_loginBtn->setEnabled(false);
    centred(v, m_loginBtn);
    v->addSpacing(24);

    QHBoxLayout *regRow = centredLayout(v);
    m_regis1 =
        button(this, "regisBtn1", QStringLiteral("注册"),
               QStringLiteral("QPushButton{border:0px;background:transparent;font-size:16px;color:#DE6F6F;"
                              "font-family:\"Microsoft YaHei\";}"));
    m_regis2 = imageButton(this, "regisBtn2", QStringLiteral(":/img/redrightarrow.svg"), 16, 12);
    regRow->addStretch(1);
    regRow->addWidget(m_regis1);
    regRow->addSpacing(4);
    regRow->addWidget(m_regis2);
    regRow->addStretch(1);
    v->addStretch(1);
}

void QnLynLoginWidget::setCredentialStore(QnCredentialStore *store)
{
    // A null store switches back to the page's own platform store rather than leaving the
    // credentials without one.
    m_credentials->setStore(store ? store : m_ownStore.get());
}

void QnLynLoginWidget::setSettingsPath(const QString &path)
{
    m_credentials->setSettingsPath(path);
}

void QnLynLoginWidget::resetPasswordEcho()
{
    m_eye->reset();
}

void QnLynLoginWidget::readPassword(bool remember, const QString &userName, const QString &password)
{
    Q_UNUSED(password)
    m_checkBox->setChecked(remember);
    if (remember)
        m_account->setText(userName);
    // The secret arrives through the callback, possibly later; the password field is filled only
    // when remember was on.
    m_credentials->loadRemembered(remember, this, [this, remember](const QString &secret) {
        if (remember)
            m_password->setText(secret);
    });
}

void QnLynLoginWidget::slientLogin(const QString &username, const QString &password)
{
    m_password->setText(password);
    m_account->setText(username);
    // Goes straight to the sign-in request: no format check, host look-up or registration query.
    postLogin(true);
}

void QnLynLoginWidget::slientLoginRemembered(const QString &userName)
{
    // Uses the current m_remember, not an argument; an empty user name or no stored secret ends
    // the silent sign-in as false without any request.
    m_credentials->loadRemembered(m_remember, this, [this, userName](const QString &secret) {
        if (userName.isEmpty() || secret.isEmpty()) {
            emit slientLoginSuccess(false);
            return;
        }
        slientLogin(userName, secret);
    });
}

void QnLynLoginWidget::on_loginBtn_clicked()
{
    // The old message is cleared first, so a number that now passes the format check shows no
    // stale error.
    m_accountMsg->clear();
    if (!QnAccountRules::isPhoneNumber(m_account->text())) {
        m_accountMsg->setText(tr("The format of the mobile phone number is not correct."));
        return;
    }
    // An explicit probe host wins; an empty one means the host named in the settings file.
    const QString host =
        m_probeHost.isEmpty() ? COption::onlineCheckHost(m_credentials->settingsPath()) : m_probeHost;
    // The look-up is asynchronous; its result arrives in lookupHostSlot through the old-style SLOT
    // connection, which needs the slot declared as a Qt slot.
    QHostInfo::lookupHost(host, this, SLOT(lookupHostSlot(QHostInfo)));
}

void QnLynLoginWidget::lookupHostSlot(const QHostInfo &host)
{
    // A failed look-up counts as no internet: the user gets a toast and nothing is sent.
    if (host.error() != QHostInfo::NoError) {
        qCInfo(lcLogin) << "Not Online!  " << host.errorString();
        toast(tr("Network abnormal, please check network Settings"));
        return;
    }
    // Only the phone number is sent here; the reply decides in httpCallBack whether postLogin
    // follows.
    QnLynInterNetWorkManager::instance()->httpPost(
        this, QLatin1String(QnAccountRules::kIsUse),
        QJsonObject{{QStringLiteral("username"), m_account->text()}},
        [this](HttpResultInfo &r) { httpCallBack(r, false); });
}

void QnLynLoginWidget::postLogin(bool silent)
{
    // The silent flag travels in the lambda because one callback serves both the page's sign-in
    // and the silent sign-in.
    const QJsonObject body{{QStringLiteral("username"), m_account->text()},
                           {QStringLiteral("password"), m_password->text()},
                           {QStringLiteral("platformCode"), QLatin1String(QnAccountRules::kPlatformCode)}};
    QnLynInterNetWorkManager::instance()->httpPost(
        this, QLatin1String(QnAccountRules::kLogin), body,
        [this, silent](HttpResultInfo &r) { httpCallBack(r, silent); });
}

void QnLynLoginWidget::httpCallBack(const HttpResultInfo &result, bool silent)
{
    // The reply body goes through the redaction helper before it is logged.
    qCDebug(lcLogin) << "callback ====" << result.requestPath << result.statusCode
                     << QnAccountService::redactedForLog(result.replyObject);
    // A status other than 200 ends every path with a toast; for a silent sign-in,
    // slientLoginSuccess(false) is also emitted.
    if (result.statusCode != 200) {
        toast(QnAccountRules::refusalText(result, tr("Network abnormal, please check network Settings")));
        if (silent && result.requestPath == QLatin1String(QnAccountRules::kLogin))
            emit slientLoginSuccess(false);
        return;
    }
    if (result.requestPath == QLatin1String(QnAccountRules::kIsUse)) {
        // The server's data string "0" means the number is unknown; any other value goes on to the
        // sign-in.
        if (QnAccountRules::dataString(result.replyObject) == QLatin1String("0")) {
            m_accountMsg->setText(tr("Mobile number not registered"));
            return;
        }
        postLogin(false);
    } else if (result.requestPath == QLatin1String(QnAccountRules::kLogin)) {
        // HTTP 200 alone is not enough: the JSON "code" must also be 200, and a missing code reads
        // as 0, which is a failure.
        const bool ok = QnAccountRules::replyCode(result.replyObject) == 200;
        // The user record is filled before loginSuccess is emitted, so receivers of that signal
        // can already read it through getUserInfo.
        if (ok)
            signedIn(result.replyObject);
        emit loginSuccess(ok);
        if (silent)
            emit slientLoginSuccess(ok);
    }
}

void QnLynLoginWidget::signedIn(const QJsonObject &reply)
{
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    const QJsonObject user = data.value(QStringLiteral("user")).toObject();
    // The token sits in data, while the user's fields sit in data.user.
    m_userInfo.token = data.value(QStringLiteral("token")).toString();
    m_userInfo.userName = user.value(QStringLiteral("username")).toString();
    m_userInfo.name = user.value(QStringLiteral("name")).toString();
    m_userInfo.nickName = user.value(QStringLiteral("nickname")).toString();
    m_userInfo.uuid = user.value(QStringLiteral("uuid")).toString();
    m_userInfo.password = m_password->text();
    downloadHead(user.value(QStringLiteral("headPath")).toString(), m_userInfo.uuid);
    // The remember flag decides whether the password is kept in the credential store; it is passed
    // along on every successful sign-in.
    m_credentials->saveSignIn(m_userInfo.userName, m_remember, m_password->text());
}

void QnLynLoginWidget::downloadHead(const QString &headPath, const QString &uuid)
{
    QnLynInterNetWorkManager *client = QnLynInterNetWorkManager::instance();
    const QUrl url = QnBoard::User::avatarUrl(client->baseAddress(), headPath);
    const QString finalPath = QnHeadImageFile::pathFor(uuid);
    // An empty URL or an unusable picture path skips the download, and whatever picture is already
    // on disk stays.
    if (url.isEmpty() || finalPath.isEmpty()) {
        qCInfo(lcLogin) << "no head image to fetch (empty or foreign head path, or unusable user id)";
        return;
    }
    // Stale partial files are removed before a new download is written to the temporary path.
    QnHeadImageFile::removeStaleParts(finalPath);
    DownloadTask task;
    task.url = url.toString();
    task.savePath = QnHeadImageFile::tempPathFor(finalPath);
    task.context = this;
    // The final path is captured so the completion callback can move the temporary file onto it.
    task.callback = [this, finalPath](const HttpFileResult &r) { httpDownFileCallBack(r, finalPath); };
    client->addDownloadTask(task);
}

void QnLynLoginWidget::httpDownFileCallBack(const HttpFileResult &result, const QString &finalPath)
{
    // A 200 that is not yet finished is a progress report and is ignored.
    if (result.statusCode == 200 && !result.finished)
        return; // progress
    qCDebug(lcLogin) << "httpDownFileCallBack==========" << result.statusCode << result.filePath;
    if (result.statusCode != 200 || !result.finished) {
        // On failure the partial file is deleted, so the final picture is never half-written.
        if (!result.filePath.isEmpty())
            QFile::remove(result.filePath);
        return;
    }
    // commit replaces the final file only when the download is a picture; otherwise the earlier
    // picture is kept and no signal goes out.
    if (!QnHeadImageFile::commit(result.filePath, finalPath)) {
        qCWarning(lcLogin) << "downloaded head image is not a picture; the old one stays";
        return;
    }
    emit iconHeadDownFinished(finalPath);
}

void QnLynLoginWidget::updateLoginButton()
{
    // Only checks that both fields are non-empty; the format is checked later, on click.
    m_loginBtn->setEnabled(!m_account->text().isEmpty() && !m_password->text().isEmpty());
}

void QnLynLoginWidget::on_accountLineEdit_textChanged(const QString &)
{
    updateLoginButton();
}

void QnLynLoginWidget::on_passwordLineEdit_textChanged(const QString &)
{
    updateLoginButton();
}

void QnLynLoginWidget::on_checkBox_stateChanged(int arg1)
{
    // PartiallyChecked would also read as false; only Qt::Checked turns remember on.
    m_remember = arg1 == Qt::Checked;
}

void QnLynLoginWidget::on_pushButton_clicked()
{
    emit forgotPassword();
}

void QnLynLoginWidget::on_regisBtn1_clicked()
{
    emit registerAccount();
}

void QnLynLoginWidget::on_regisBtn2_clicked()
{
    emit registerAccount();
}

void QnLynLoginWidget::toast(const QString &text)
{
    // The tip stays for 2000 ms.
    QnFloatTip::showTip(text, this, 2000);
}
