/*
 * Login dialog. A left panel lists the remembered accounts from the account config, and a right
 * stack holds the login page plus register and forgot-password pages that are made on first use.
 * Choosing, deleting or refreshing a row refills the login form. A remembered password arrives
 * later from the store, and m_fillGeneration lets only the answer for the latest fill reach the
 * form. A silent sign-in keeps its stored strings in m_account and m_password; a failed silent
 * result clears the silent state and emits silentLoginFailed. A finished login saves the account,
 * accepts the dialog and emits loginFinished.
 */
#include "qnloginbase/src/UI/LoginMain.h"

#include "qnloginbase/src/Interface/AccountConfig.h"
#include "qnloginbase/src/Interface/HttpSession.h"
#include "qnloginbase/src/UI/BannerWidget.h"
#include "qnloginbase/src/UI/LoginLibraryWidgets.h"
#include "qnloginbase/src/UI/LoginWidget.h"
#include "qnloginbase/src/UI/LoginWindowKit.h"
#include "qnloginbase/src/UI/PhoneCodePage.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScroller>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Applied to the whole dialog by buildForm. The "#name" selectors match object names that this
// file and the pages give their widgets.
const char kDialogStyle[] = R"(
*{font-family:"Microsoft Yahei";outline:none;}
QListWidget{background:transparent;border:none;}
QListWidget::item{padding-left:13px;}
QListWidget::item:selected{background-color:#F38282;color:#FFFFFF;}
QStackedWidget#stackedWidget_2{background-color:#FFFFFF;border-top-right-radius:10px;border-bottom-right-radius:10px;}
QPushButton#loginCloseBtn{border:none;image:url(:/RiDovud/res/image/btn_close.svg);}
QPushButton#loginCloseBtn:pressed{image:url(:/RiDovud/res/image/btn_close_hover.svg);}
QPushButton#loginMinBtn{border:none;image:url(:/RiDovud/res/image/btn_min.svg);}
QPushButton#loginMinBtn:pressed{image:url(:/RiDovud/res/image/btn_min_hover.svg);}
QPushButton#PwdLineEditEye{width:14px;height:10px;border:none;background:transparent;image:url(:/RiDovud/res/icon/pwd_close.svg);}
QPushButton#PwdLineEditEye:checked{image:url(:/RiDovud/res/icon/pwd_open.svg);}
QPushButton#bannerBtn{width:9px;height:9px;border:1px solid #FFFFFF;border-radius:4px;background:transparent;}
QPushButton#bannerBtn:checked{background-color:#FFFFFF;}
QScrollBar:vertical{width:6px;background:transparent;margin:0px;}
QScrollBar::handle:vertical{background:rgba(255,170,170,100%);border-radius:3px;min-height:20px;}
QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}
QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}
)";

// A remembered flag counts only when it is exactly this text; any other text, or a missing entry,
// means not remembered.
const QString kTrue = QStringLiteral("true");

} // namespace

// --- ListItemAccount -------------------------------------------------------------------------

ListItemAccount::ListItemAccount(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ListItemAccount"));
    resize(414, 78);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(36, 0, 12, 0);
    m_head = new CZvHeadButton(this);
    m_head->setFixedSize(50, 50);
    m_head->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    m_head->setHeadWidth(50);
    m_head->loadHeadImage(QStringLiteral(":/RiDovud/res/icon/default_head.png"));
    m_head->setRingVisible(false);
    layout->addWidget(m_head);
    m_avatar = new QLabel(this);
    m_avatar->setObjectName(QStringLiteral("tlAvatar"));
    m_avatar->setFixedSize(50, 50);
    m_avatar->hide();
    layout->addWidget(m_avatar);
    m_account = new QLabel(this);
    m_account->setObjectName(QStringLiteral("tlAccount"));
    // Plain text, so an account string is never read as rich text.
    m_account->setTextFormat(Qt::PlainText);
    m_account->setStyleSheet(QStringLiteral("font-size:14px;color:#FFFFFF;font-family:\"PingFang SC\";"));
    layout->addWidget(m_account, 1);
    m_delete = new QPushButton(this);
    m_delete->setFixedSize(16, 16);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setStyleSheet(
        QStringLiteral("border:none;background:transparent;image:url(:/RiDovud/res/icon/icon_close.svg);"));
    layout->addWidget(m_delete);
}

void ListItemAccount::setAccountText(const QString &text, const QString &name)
{
    m_account->setText(text);
    // The delete button's object name carries the full, unmasked account. onCurrentRowChanged,
    // onDeleteClicked and removeAccount find the account by it.
    m_delete->setObjectName(name);
}

void ListItemAccount::setHeadImage(const QString &path)
{
    m_head->loadHeadImage(path);
    // A path that yields no picture falls back to the default head.
    if (!m_head->hasPicture())
        m_head->loadHeadImage(QStringLiteral(":/RiDovud/res/icon/default_head.png"));
}

void ListItemAccount::showDelete(bool show)
{
    m_delete->setVisible(show);
}

QString ListItemAccount::accountText() const
{
    return m_account->text();
}

// --- LoginMain -------------------------------------------------------------------------------

LoginMain::LoginMain(QWidget *parent, HttpSession *session, AccountConfig *config)
    : QDialog(parent)
    , m_session(session ? session : HttpSession::instance())
    , m_config(config ? config : AccountConfig::instance())
{
    // This must run first, because m_left, m_list and m_pages are used below.
    buildForm();
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(tr("quenlo classroom"));

    auto *shadow = new QnBorderShadow(this);
    shadow->setRoundness(4);
    shadow->install(this);
    auto *mover = new LoginFrameMover(this);
    mover->setMovable(true);
    mover->attachWidget(this);

    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(m_list->viewport(), QScroller::TouchGesture);

    m_banner = new BannerWidget(this);
    m_banner->setObjectName(QStringLiteral("banner"));
    m_banner->resize(m_left->size());
    for (int i = 1; i <= 3; ++i)
        m_banner->addImage(QStringLiteral(":/RiDovud/res/banner/banner_%1.svg").arg(i));
    m_banner->hide();

    m_login = new LoginWidget(this, m_session);
    m_pages->addWidget(m_login);

    m_closeBtn = new QPushButton(this);
    m_closeBtn->setObjectName(QStringLiteral("loginCloseBtn"));
    m_closeBtn->setFixedSize(14, 14);
    m_closeBtn->setCursor(Qt::PointingHandCursor);
    // After rejecting, the login widget is returned to its account page so the next showing starts
    // there.
    connect(m_closeBtn, &QPushButton::clicked, this, [this] {
        reject();
        emit closeLoginWidget();
        m_login->showAccountPage();
    });
    m_minBtn = new QPushButton(this);
    m_minBtn->setObjectName(QStringLiteral("loginMinBtn"));
    m_minBtn->setFixedSize(14, 14);
    m_minBtn->setCursor(Qt::PointingHandCursor);
    m_minBtn->hide();
    connect(m_minBtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    m_titleBtn = new QToolButton(this);
    m_titleBtn->setObjectName(QStringLiteral("titleBtn"));
    m_titleBtn->setText(tr("  quenlo lynserver"));
    m_titleBtn->setIcon(QIcon(QStringLiteral(":/RiDovud/res/icon/logo.svg")));
    m_titleBtn->setIconSize(QSize(22, 20));
    m_titleBtn->setFixedSize(114, 28);
    m_titleBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_titleBtn->setStyleSheet(QStringLiteral("border: none;font-size: 20px;color: #FFFFFF;"));
    m_titleBtn->setEnabled(false);

    connect(m_login, &LoginWidget::jumpPage, this, &LoginMain::jumpPage);
    connect(m_login, &LoginWidget::loginFinished, this, &LoginMain::onLoginFinished);
    // A manual login ends any silent state, so onLoginFinished records the strings that were
    // actually typed.
    connect(m_login, &LoginWidget::handLogin, this, [this] {
        m_silent = false;
        m_silentPending = false;
    });
    // After the login page's own connection: a success has been reported by then.
    connect(m_session, &HttpSession::loginResult, this, &LoginMain::onSessionResult);
    connect(m_login, &LoginWidget::updateHeadIcon, this, &LoginMain::updateHeadIcon);
    connect(m_list, &QListWidget::currentItemChanged, this, &LoginMain::onCurrentRowChanged);

    // The row signal is already connected here, so filling the list also fills the form.
    loadHistoryList();
}

LoginMain::~LoginMain()
{
    // Row widgets are deleted explicitly, along with their items.
    clearRows();
}

void LoginMain::buildForm()
{
    setObjectName(QStringLiteral("LoginMain"));
    setFixedSize(937, 612);
    setStyleSheet(QLatin1String(kDialogStyle));
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(6, 6, 6, 6);
    auto *background = new QWidget(this);
    background->setObjectName(QStringLiteral("LoginMainBg"));
    background->setAttribute(Qt::WA_StyledBackground);
    background->setStyleSheet(
        QStringLiteral("QWidget#LoginMainBg{border-image: url(:/RiDovud/res/image/loginback.png);}"));
    outer->addWidget(background);
    auto *row = new QHBoxLayout(background);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    m_left = new QStackedWidget(background);
    m_left->setObjectName(QStringLiteral("stackedWidget"));
    m_left->setFixedSize(342, 600);
    m_pageHistory = new QWidget(m_left);
    m_pageHistory->setObjectName(QStringLiteral("pageHistory"));
    auto *history = new QVBoxLayout(m_pageHistory);
    history->setSpacing(0);
    history->setContentsMargins(0, 68, 0, 0);
    m_list = new QListWidget(m_pageHistory);
    m_list->setObjectName(QStringLiteral("listWidget"));
    history->addWidget(m_list);
    m_left->addWidget(m_pageHistory);
    row->addWidget(m_left);
    m_pages = new QStackedWidget(background);
    m_pages->setObjectName(QStringLiteral("stackedWidget_2"));
    row->addWidget(m_pages);
}

QString LoginMain::maskedAccount(const QString &account)
{
    // Keeps characters 0–2 and 7–10 around five stars; for example, "abcdefghijk" becomes
    // "abc*****hijk".
    return account.mid(0, 3) + QStringLiteral("*****") + account.mid(7, 4);
}

ListItemAccount *LoginMain::rowWidget(QListWidgetItem *item) const
{
    // Returns null when there is no item or the item has no ListItemAccount widget.
    return item ? qobject_cast<ListItemAccount *>(m_list->itemWidget(item)) : nullptr;
}

void LoginMain::loadHistoryList()
{
    // The config is read before its accounts, imagePaths and remembered lists are used.
    m_config->readConfig();
    const QStringList accounts = m_config->accounts;
    for (int i = 0; i < accounts.size(); ++i) {
        auto *item = new QListWidgetItem;
        item->setSizeHint(QSize(342, 78));
        auto *row = new ListItemAccount;
        row->setAccountText(maskedAccount(accounts.at(i)), accounts.at(i));
        // imagePaths may be shorter than accounts; a missing or empty path keeps the default head.
        if (i < m_config->imagePaths.size() && !m_config->imagePaths.at(i).isEmpty())
            row->setHeadImage(m_config->imagePaths.at(i));
        // Only the first row shows its delete button, because it becomes current below.
        row->showDelete(i == 0);
        m_list->addItem(item);
        m_list->setItemWidget(item, row);
        connect(row->deleteButton(), &QPushButton::clicked, this, &LoginMain::onDeleteClicked);
    }
    if (!accounts.isEmpty()) {
        // This fires onCurrentRowChanged, and changeAccount(0) runs again afterwards. Each call
        // bumps the generation, so only the last fill's password can land. With no accounts,
        // changeAccount(0) clears the form.
        m_list->setCurrentRow(0);
        m_left->setCurrentWidget(m_pageHistory);
    }
    changeAccount(0);
}

void LoginMain::clearRows()
{
    // Blocked so that removing rows never fires currentItemChanged, which would fill the form from
    // rows being deleted.
    const QSignalBlocker blocker(m_list);
    for (int i = m_list->count() - 1; i >= 0; --i) {
        QListWidgetItem *item = m_list->item(i);
        delete m_list->itemWidget(item);
        delete m_list->takeItem(i);
    }
    m_list->clear();
}

void LoginMain::refreshHistoryList()
{
    clearRows();
    // Any password load still in flight for the old list becomes stale.
    ++m_fillGeneration;
    m_login->setAccountInfo(QString(), QString(), false);
    loadHistoryList();
}

void LoginMain::onCurrentRowChanged(QListWidgetItem *current, QListWidgetItem *previous)
{
    // On the first selection there is no previous item, so row 0's delete button is hidden
    // instead.
    if (ListItemAccount *row = rowWidget(previous ? previous : m_list->item(0)))
        row->showDelete(false);
    if (ListItemAccount *row = rowWidget(current)) {
        row->showDelete(true);
        // The lookup uses the full account; an account that is not found gives -1, which
        // changeAccount ignores.
        changeAccount(m_config->accounts.indexOf(row->deleteButton()->objectName()));
    }
}

void LoginMain::changeAccount(int index)
{
    if (index < 0 || index >= m_config->accounts.size()) {
        // The bump discards pending password loads. The form is cleared only when no account is
        // left.
        ++m_fillGeneration;
        if (m_config->accounts.isEmpty())
            m_login->setAccountInfo(QString(), QString(), false);
        return;
    }
    fillFromStore(index, m_config->remembered.value(index, QStringLiteral("false")) == kTrue);
}

// Fills the form with accounts[index] at once and its remembered password when the store answers;
// the store applies the 15-day rule and answers "" for an account that is not remembered.
void LoginMain::fillFromStore(int index, bool remember)
{
    const QString account = m_config->accounts.value(index);
    // Any later fill, clear or refresh bumps the counter. For example, choosing A (generation 5)
    // and then B (generation 6) before A's answer comes means A's answer sees 5≠6 and is ignored.
    const quint64 generation = ++m_fillGeneration;
    m_login->setAccountInfo(account, QString(), remember);
    if (!remember)
        return;
    // m_pendingLoads counts store answers still outstanding; each answer decrements it.
    ++m_pendingLoads;
    m_config->loadPassword(index, this, [this, generation, account](const QString &password, auto) {
        --m_pendingLoads;
        if (generation == m_fillGeneration && !password.isEmpty())
            m_login->setAccountInfo(account, password, true);
        // passwordLoaded is emitted for every answer, whether it is stale, empty or applied.
        emit passwordLoaded();
    });
}

void LoginMain::onDeleteClicked()
{
    // The sender is a row's delete button, whose object name is its account.
    const QString name = sender() ? sender()->objectName() : QString();
    removeAccount(m_config->accounts.indexOf(name));
}

void LoginMain::removeAccount(int index)
{
    if (index < 0 || index >= m_config->accounts.size())
        return;
    QListWidgetItem *item = nullptr;
    for (int i = 0; i < m_list->count(); ++i) {
        ListItemAccount *row = rowWidget(m_list->item(i));
        if (row && row->deleteButton()->objectName() == m_config->accounts.at(index))
            item = m_list->item(i);
    }
    // The last account clears the form. Otherwise the next account is shown, or the previous one
    // when the last is deleted: with 3 accounts, deleting index 2 shows 1 and deleting 0 shows 1.
    // This runs before removeAccount below, because neighbour indexes the list before it shrinks.
    if (m_config->accounts.size() == 1) {
        ++m_fillGeneration;
        m_login->setAccountInfo(QString(), QString(), false);
    } else {
        const int neighbour = index + 1 < m_config->accounts.size() ? index + 1 : index - 1;
        fillFromStore(neighbour, m_config->remembered.value(neighbour, QStringLiteral("false")) == kTrue);
    }
    if (item) {
        // Blocked so that deleting the current row does not refill the form through
        // onCurrentRowChanged.
        const QSignalBlocker blocker(m_list);
        delete m_list->itemWidget(item);
        delete m_list->takeItem(m_list->row(item));
    }
    m_config->removeAccount(index);
    // The row that is current now shows its delete button.
    for (int i = 0; i < m_list->count(); ++i) {
        if (ListItemAccount *row = rowWidget(m_list->item(i)))
            row->showDelete(m_list->item(i) == m_list->currentItem());
    }
}

void LoginMain::jumpPage(int page)
{
    // Page 1 is register and page 2 is forgot password; any other value is ignored. Each page is
    // made once and reset on every visit.
    PhoneCodePage *target = nullptr;
    if (page == 1) {
        if (!m_register) {
            m_register = new RegisterWidget(this, m_session);
            connect(m_register, &PhoneCodePage::jumpPage, this, &LoginMain::showLoginPage);
            m_pages->addWidget(m_register);
        }
        target = m_register;
    } else if (page == 2) {
        if (!m_forget) {
            m_forget = new ForgetPwdWidget(this, m_session);
            connect(m_forget, &PhoneCodePage::jumpPage, this, &LoginMain::showLoginPage);
            m_pages->addWidget(m_forget);
        }
        target = m_forget;
    }
    if (!target)
        return;
    target->resetPage();
    m_pages->setCurrentWidget(target);
}

void LoginMain::showLoginPage()
{
    m_pages->setCurrentWidget(m_login);
    // The history panel is shown only when there are accounts to list.
    if (!m_config->accounts.isEmpty())
        m_left->setCurrentWidget(m_pageHistory);
}

void LoginMain::onLoginFinished(const QString &account, const QString &pwd, const QString &remember,
                                const QString &imagePath)
{
    m_config->saveAccount(account, pwd, remember, imagePath);
    accept();
    // During a silent sign-in, the strings given to slientLogin are kept; otherwise the strings
    // just used are taken.
    if (!m_silent) {
        m_account = account;
        m_password = pwd;
    }
    // Passwords are never logged.
    qDebug() << "loginsuccess ====" << account.left(32) << m_account.left(32) << m_silent;
    emit loginFinished(m_account, m_password, imagePath);
    m_login->showAccountPage();
}

void LoginMain::onSessionResult(bool result, const QString &err)
{
    // Reacts only to the result of a silent attempt, and only to the first result after it starts.
    if (!m_silentPending)
        return;
    m_silentPending = false;
    // On success, onLoginFinished has already run, because the login page's handler is connected
    // earlier.
    if (result)
        return;
    // The stored strings were refused or never checked: they must not ride on a later sign-in.
    m_silent = false;
    qDebug() << "silent sign-in failed:" << err;
    emit silentLoginFailed(err);
}

void LoginMain::slientLogin(const QString &account, const QString &password)
{
    // Both flags are set before the attempt starts, so its result is recognised as the silent one.
    m_silent = true;
    m_silentPending = true;
    m_login->slientLogin(account, password);
    m_account = account;
    m_password = password;
    qDebug() << "slient =====";
}

void LoginMain::setNetworkState(bool online)
{
    m_login->setNetworkState(online);
}

void LoginMain::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The buttons are outside every layout, so they are placed here, 28 px from the right edge,
    // and raised above the background.
    m_closeBtn->move(width() - 28 - m_closeBtn->width(), 24);
    m_titleBtn->move(26, 20);
    m_closeBtn->raise();
    m_titleBtn->raise();
    m_closeBtn->show();
    m_titleBtn->show();
}

void LoginMain::keyPressEvent(QKeyEvent *event)
{
    // Escape is swallowed so that QDialog does not reject on it; the close button is the way to
    // close.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
