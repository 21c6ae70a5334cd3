// The root window: its form, the pages of the sign-in frame and the wiring of every window and of
// the client object. The handlers live in QnMainWidgetHandlers.cpp.
#include "client/ui/root/QnMainWidget.h"

#include "client/object/QnLynClientObject.h"
#include "client/ui/NcFramelessHelper.h"
#include "client/ui/QnFloatTip.h"
#include "client/ui/QnLynConnectWaittingWidget.h"
#include "client/ui/account/QnLynLoginWidget.h"
#include "client/ui/account/QnLynRegisterWidget.h"
#include "client/ui/account/QnLynUserAgreementWidget.h"
#include "client/ui/desktop/QnLynDesktop.h"
#include "client/ui/internal/QnUiLog.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "lyn/control/QnLynHttp.h"
#include "lyn/discovery/QnLynSocket.h"
#include "platform/system/QnAutostart.h"
#include "qnloginbase/src/UI/LoginMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {
/// The autostart entry of this program (its file name: "<name>.desktop").
const QString kAutostartName = QStringLiteral("QnLynClient");
// The argument written into the autostart entry for runs started by the system.
const QString kAutoRunArgument = QStringLiteral("AutoRun");
} // namespace

// buildForm must come first because initUI uses the stack and the back buttons. The desktop must
// exist before initUI because the overlay is made as its child.
QnMainWidget::QnMainWidget(QWidget *parent) : QWidget(parent)
{
    buildForm();
    m_desktop = new QnLynDesktop(nullptr);
    m_desktop->hide();
    initUI();
}

QnMainWidget::~QnMainWidget()
{
    // Stop, then destroy: pictures come straight from the decoding thread into this window and the
    // desktop window; none may arrive while they go.
    if (m_client)
        m_client->stopPictureDelivery();
    // The windows made without a parent go with the root window.
    delete m_connectWidget;
    delete m_loginDialog;
    delete m_desktop;
}

// The object names given below are what connectSlotsByName matches against: "closeBtn", "backBtn"
// and "backBtn1" reach the on_..._clicked slots.
void QnMainWidget::buildForm()
{
    setObjectName(QStringLiteral("QnMainWidget"));
    setWindowTitle(QStringLiteral("昆洛传屏发送端"));
    resize(820, 620);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *back = new QFrame(this);
    back->setObjectName(QStringLiteral("backframe"));
    back->setStyleSheet(QStringLiteral("#backframe{border-image:url(:/img/loginback.svg);}"));
    outer->addWidget(back);
    auto *row = new QHBoxLayout(back);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QFrame(back);
    left->setObjectName(QStringLiteral("frame_2"));
    left->setFixedWidth(265);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 10, 0, 0);
    leftColumn->addSpacing(30);
    auto *title = new QLabel(QStringLiteral("昆洛传屏"), left);
    title->setObjectName(QStringLiteral("label"));
    title->setAlignment(Qt::AlignHCenter);
    title->setStyleSheet(QStringLiteral("color:white;font-size:16px;"));
    leftColumn->addWidget(title);
    leftColumn->addStretch();
    row->addWidget(left);

    auto *right = new QFrame(back);
    right->setObjectName(QStringLiteral("rightFrame"));
    right->setStyleSheet(QStringLiteral("#rightFrame{background:white;border-radius:4px;}"));
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    auto *titleBar = new QWidget(right);
    titleBar->setObjectName(QStringLiteral("titleWidget"));
    titleBar->setFixedHeight(40);
    auto *bar = new QHBoxLayout(titleBar);
    m_backBtn = new QPushButton(titleBar);
    m_backBtn->setObjectName(QStringLiteral("backBtn"));
    m_backBtn->setMaximumWidth(14);
    m_backBtn->setStyleSheet(QStringLiteral("border-image:url(:/img/leftArrow.svg);"));
    m_backBtn1 = new QPushButton(QStringLiteral("返回"), titleBar);
    m_backBtn1->setObjectName(QStringLiteral("backBtn1"));
    m_backBtn1->setFlat(true);
    m_backBtn1->setStyleSheet(QStringLiteral("color:#DE6F6F;font-size:14px;border:none;"));
    m_closeBtn = new QPushButton(titleBar);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setFixedSize(20, 20);
    m_closeBtn->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(:/img/close.svg);}"
                       "QPushButton:pressed{border-image:url(:/img/close_press.svg);}"));
    bar->addWidget(m_backBtn);
    bar->addWidget(m_backBtn1);
    bar->addStretch();
    bar->addWidget(m_closeBtn);
    rightColumn->addWidget(titleBar);
    m_stack = new QStackedWidget(right);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    rightColumn->addWidget(m_stack);
    row->addWidget(right);
    buildDebugPages();
    // This has to run after every named child exists; a child created later would not be wired.
    QMetaObject::connectSlotsByName(this);
}

void QnMainWidget::initUI()
{
    // The helper lets the frameless window be dragged but not resized.
    auto *helper = new NcFramelessHelper(this);
    helper->setMovable(true);
    helper->setResizable(false);
    helper->attachWidget(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::NoDropShadowWindowHint);

    // The back buttons stay hidden until the agreement page is shown.
    m_backBtn->hide();
    m_backBtn1->hide();
    m_picturesFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    m_documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    m_loginPage = new QnLynLoginWidget(m_stack);
    m_stack->addWidget(m_loginPage);
    m_stack->setCurrentWidget(m_loginPage);
    // Two instances of the same page: the second in page type 0 serves as the forgotten-password
    // page.
    m_registerPage = new QnLynRegisterWidget(m_stack);
    m_stack->addWidget(m_registerPage);
    m_forgotPage = new QnLynRegisterWidget(m_stack);
    m_forgotPage->setPageType(0);
    m_stack->addWidget(m_forgotPage);
    m_agreementPage = new QnLynUserAgreementWidget(m_stack);
    m_stack->addWidget(m_agreementPage);

    // The connect window has no parent, so it is a window of its own. The destructor deletes it,
    // as it does the login dialog and the desktop.
    m_connectWidget = new QnLynConnectWidget(nullptr);
    // The overlay lives on the desktop window and does not block input to other windows.
    m_overlay = new QnLynConnectWaittingWidget(m_desktop);
    m_overlay->hideCancelButton();
    m_overlay->setAttribute(Qt::WA_ShowModal, false);
    m_overlay->hide();

    m_loginDialog = new LoginMain(nullptr);
    m_loginDialog->hide();

    // A single-shot timer: each start gives one networkRecheck.
    m_networkTimer = new QTimer(this);
    m_networkTimer->setSingleShot(true);
    connect(m_networkTimer, &QTimer::timeout, this, &QnMainWidget::networkRecheck);

    // getOpenFileNames returns an empty list when the dialog is cancelled.
    m_fileDialog = [](const QString &caption, const QString &folder, const QString &filter) {
        return QFileDialog::getOpenFileNames(nullptr, caption, folder, filter);
    };
    connectPages();
    // The root window starts hidden; showConnectWidget keeps it hidden and shows the connect
    // window instead.
    hide();
}

void QnMainWidget::showPage(QWidget *page)
{
    m_stack->setCurrentWidget(page);
}

void QnMainWidget::connectPages()
{
    connect(m_loginPage, &QnLynLoginWidget::registerAccount, this, [this] {
        // Each page is reset before it is shown, so inputs from an earlier attempt are gone.
        m_registerPage->resetPage();
        showPage(m_registerPage);
    });
    connect(m_loginPage, &QnLynLoginWidget::forgotPassword, this, [this] {
        m_forgotPage->resetPage();
        showPage(m_forgotPage);
    });
    connect(m_loginPage, &QnLynLoginWidget::iconHeadDownFinished, this,
            [this](const QString &path) { m_connectWidget->setHeadIcon(path); });
    connect(m_loginPage, &QnLynLoginWidget::loginSuccess, this, &QnMainWidget::onLoginSuccess);
    connect(m_loginPage, &QnLynLoginWidget::slientLoginSuccess, this, [this](bool ok) {
        if (ok)
            m_connectWidget->setUserInfo(m_loginPage->getUserInfo());
    });
    // Both account pages return to the login page the same way.
    for (QnLynRegisterWidget *page : {m_registerPage, m_forgotPage}) {
        connect(page, &QnLynRegisterWidget::clickedLoginBtn, this, [this] {
            m_loginPage->resetPasswordEcho();
            showPage(m_loginPage);
        });
        connect(page, &QnLynRegisterWidget::loginIn, this,
                [this](const QString &user, const QString &password) {
                    // New credentials from registration or a password reset go straight into a
                    // silent login on the login page.
                    m_loginPage->slientLogin(user, password);
                });
    }
    connect(m_registerPage, &QnLynRegisterWidget::showUserAgreement, this, [this] {
        showPage(m_agreementPage);
        // The back buttons lead from the agreement page back to the registration page
        // (on_backBtn_clicked).
        m_backBtn->show();
        m_backBtn1->show();
    });

    QnLynConnectWidget *w = m_connectWidget;
    connect(w, &QnLynConnectWidget::connectServer, this, [this](const QString &code, bool isAuto) {
        connectByCode(code);
        m_isAutoConnect = isAuto;
    });
    connect(w, &QnLynConnectWidget::stopConnectServer, this, &QnMainWidget::cancelConnectByCode);
    connect(w, &QnLynConnectWidget::disconnectServer, this, &QnMainWidget::stopConnectByCode);
    connect(w, &QnLynConnectWidget::centerPenterLogin, this, &QnMainWidget::onCenterPenterLogin);
    connect(w, &QnLynConnectWidget::connectTimeout, this, &QnMainWidget::onConnectTimeout);
    connect(w, &QnLynConnectWidget::stopMirrorConnect, this, [this] {
        // Mirroring is stopped for the receiver id and URL stored earlier.
        if (m_client)
            m_client->stopLynSender(m_receiverId, m_receiverUrl);
    });
    connect(w, &QnLynConnectWidget::refreshConnectItems, this, &QnMainWidget::refreshReceiverList);
    connect(w, &QnLynConnectWidget::unlockScreen, this, &QnMainWidget::onUnlockScreen);
    connect(w, &QnLynConnectWidget::lockScreen, this, [this](const QString &) {
        // Nothing happens on lock; unlock restarts mirroring.
        if (m_client)
            qCDebug(lcUi) << "screen locked while mirroring:" << m_client->isLynSending();
    });
    connect(w, &QnLynConnectWidget::screenPower, this, &QnMainWidget::onScreenPower);
    // true picks pictures and false picks documents; the flag is passed through to the upload
    // result.
    connect(w, &QnLynConnectWidget::clickedPicture, this, [this] { pickAndSend(true); });
    connect(w, &QnLynConnectWidget::clickedFiles, this, [this] { pickAndSend(false); });
    connect(w, &QnLynConnectWidget::clickedMirror, this,
            [this](const QString &code) { startMirror(code, false); });
    connect(w, &QnLynConnectWidget::clickedExpand, this,
            [this](const QString &code) { startMirror(code, true); });
    connect(w, &QnLynConnectWidget::clickedDesktop, this, &QnMainWidget::onClickedDesktop);
    connect(w, &QnLynConnectWidget::loginOut, this, &QnMainWidget::onLoginOut);
    connect(w, &QnLynConnectWidget::uploadAgainFiles, this,
            [this](const QStringList &files, bool isPic) { sendFiles(isPic, files); });
    connect(w, &QnLynConnectWidget::selfStart, this, &QnMainWidget::writeAutoRun);
    connect(w, &QnLynConnectWidget::changedResolution, this, &QnMainWidget::onChangedResolution);
    connect(w, &QnLynConnectWidget::updatePrograme, this, &QnMainWidget::updateProgram);
    // Closing the root window ends the program through closeEvent.
    connect(w, &QnLynConnectWidget::quitApp, this, &QWidget::close);

    connect(m_loginDialog, &LoginMain::closeLoginWidget, this, [this] {
        // Closing the login dialog brings the connect window back.
        m_connectWidget->show();
        m_loginDialog->hide();
    });
    connect(m_loginDialog, &LoginMain::loginFinished, this, &QnMainWidget::onLoginFinished);
    connect(m_loginDialog, &LoginMain::silentLoginFailed, this, &QnMainWidget::onSilentLoginFailed);
    connect(m_loginDialog, &LoginMain::updateHeadIcon, this,
            [this](const QString &, const QString &path) { m_connectWidget->setHeadIcon(path); });
}

void QnMainWidget::setLynObject(QnLynClientObject *object)
{
    // Only the first non-null client is taken; later calls return here, so client signals are
    // never connected twice.
    if (!object || m_client)
        return;
    m_client = object;
    m_senderName = m_client->getLynHttp()->getDeviceName();
    const NetworkInfo info = m_client->getNetworkInfo();
    m_connectWidget->setNetworkInfo(info.wifi, QString::fromStdString(info.name));
    m_connectWidget->setLynObject(m_client);
    // A client with no IP address marks the connect window as offline from the start.
    if (info.ip.empty())
        m_connectWidget->setNetworkState(false);
    refreshReceiverList();
    connectClient();
}

void QnMainWidget::connectClient()
{
    QnLynClientObject *c = m_client;
    QnLynSocket *socket = c->getLynSocket();
    connect(socket, &QnLynSocket::addItem, this, &QnMainWidget::refreshReceiverList);
    connect(socket, &QnLynSocket::removeItem, this, &QnMainWidget::refreshReceiverList);
    connect(c, &QnLynClientObject::addDesktop, this, &QnMainWidget::onAddDesktop);
    connect(c, &QnLynClientObject::removeDesktop, this, [this] {
        {
            // yuvDataChanged is wired with a direct connection, so onYuvData runs on the thread
            // that emits it. The receiver id and overlay flag are changed under the same mutex.
            // The inner scope releases the lock before the desktop is reset.
            QMutexLocker lock(&m_desktopUserMutex);
            m_desktopUserId.clear();
            m_overlayShown = false;
        }
        m_desktop->resetDesktop();
    });
    connect(c, &QnLynClientObject::closeLyn, this,
            [this](const QString &) { m_connectWidget->showFunctionPage(); });
    connect(c, &QnLynClientObject::startConnectResult, this, &QnMainWidget::onStartConnectResult);
    // A direct connection: the slot runs on the emitter's thread, not the GUI thread, which is why
    // the destructor stops picture delivery first.
    connect(c, &QnLynClientObject::yuvDataChanged, this, &QnMainWidget::onYuvData, Qt::DirectConnection);
    connect(m_desktop, &QnLynDesktop::closeDesktop, this, [this](const QString &id, const QString &url) {
        if (m_client)
            m_client->stopDesktop(id, url);
    });
    connect(m_desktop, &QnLynDesktop::sendData, this, [this](const QByteArray &data) {
        // The overlay also reports its own resets while no receiver is shown: nothing to send then.
        if (m_client && !m_desktop->userId().isEmpty())
            m_client->sendBoardData(m_desktop->userId(), data);
    });
    // Both failure signals go to one handler; the first argument tells pictures (true) from
    // documents (false).
    connect(c, &QnLynClientObject::uploadPixmapFailed, this,
            [this](bool result, const QString &, const QStringList &files) {
                onUploadResult(true, result, files);
            });
    connect(c, &QnLynClientObject::uploadDocumentsFailed, this,
            [this](bool result, const QString &, const QStringList &files) {
                onUploadResult(false, result, files);
            });
    connect(c, &QnLynClientObject::startLynSenderResult, this, &QnMainWidget::onStartLynSenderResult);
    connect(c, &QnLynClientObject::networkDisconnection, this, &QnMainWidget::onNetworkDisconnection);
    connect(c, &QnLynClientObject::networkConnection, this, &QnMainWidget::onNetworkConnection);
    connect(c, &QnLynClientObject::forScreenMaxLimit, this, &QnMainWidget::onForScreenMaxLimit);
    connect(c, &QnLynClientObject::userConnectedChanged, this, &QnMainWidget::onUserConnectedChanged);
    connect(c, &QnLynClientObject::startDesktopRequestResult, this,
            [this](bool result) { onStartDesktopRequestResult(result); });
    connect(c, &QnLynClientObject::reconnectFailed, this, &QnMainWidget::refreshConnectState);
    connect(c, &QnLynClientObject::userLeaveRoom, this, [this](const QString &) { refreshConnectState(); });
    connect(c, &QnLynClientObject::getConnectInfo, this, &QnMainWidget::onGetConnectInfo);
}

void QnMainWidget::setLoginUserInfo(const QString &user, const QString &password)
{
    // This does nothing unless showWithLoginStatus stored a true login flag earlier.
    if (!m_rememberLogin)
        return;
    // Empty credentials, no client, or a client with no IP address go to the failed silent-login
    // path instead of a request.
    if (user.isEmpty() || password.isEmpty() || !m_client || m_client->getNetworkInfo().ip.empty()) {
        onSilentLoginFailed();
        return;
    }
    m_loginDialog->slientLogin(user, password);
}

void QnMainWidget::showWithLoginStatus(bool loggedIn)
{
    m_rememberLogin = loggedIn;
    m_connectWidget->setLoginStatus(loggedIn);
    // The connect window is centred on the primary screen's free area. With an area of 1920x1040
    // at the origin, the centre is (959, 519), so a 400x600 window moves to (759, 219).
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_connectWidget->move(area.center() -
                              QPoint(m_connectWidget->width() / 2, m_connectWidget->height() / 2));
    }
    showConnectWidget();
}

void QnMainWidget::showConnectWidget()
{
    // The root window is hidden and the connect window is shown with its tray icon, user info and
    // receiver list.
    hide();
    m_connectWidget->showTrayIcon();
    m_connectWidget->setUserInfo(m_loginPage->getUserInfo());
    m_connectWidget->showReceiverList();
    m_connectWidget->show();
}

void QnMainWidget::setUpdateInfo(bool hasUpdate, const QString &version)
{
    m_connectWidget->setUpdateInfo(hasUpdate, version);
}

void QnMainWidget::readSavedPassword(bool remember, const QString &userName, const QString &password)
{
    m_loginPage->readPassword(remember, userName, password);
}

void QnMainWidget::setSelfStart(bool on)
{
    if (m_connectWidget)
        m_connectWidget->setSelfStart(on);
}

void QnMainWidget::showNetworkTip(bool networkOk)
{
    // The tip appears only when the network is down and stays for 2000 ms.
    if (!networkOk)
        QnFloatTip::showTip(tr("Network abnormal, please check network Settings"), m_connectWidget, 2000);
}

void QnMainWidget::showAshWidget()
{
    if (m_connectWidget)
        m_connectWidget->showAshWidget();
}

void QnMainWidget::hideAshWidget()
{
    if (m_connectWidget)
        m_connectWidget->hideAshWidget();
}

void QnMainWidget::restoreConnectWidget()
{
    // While the login dialog is open the connect window is left alone, so it does not cover the
    // dialog.
    if (m_loginDialog->isVisible())
        return;
    m_connectWidget->showNormal();
    m_connectWidget->raise();
    m_connectWidget->activateWindow();
}

void QnMainWidget::writeAutoRun(bool on)
{
    QnAutostart autostart(m_autostartHome);
    bool ok = true;
    // The entry runs this executable with the AutoRun argument.
    if (on)
        ok = autostart.setEntry(kAutostartName, QCoreApplication::applicationFilePath(), {kAutoRunArgument});
    else
        ok = autostart.removeEntry(kAutostartName);
    // A failed write or removal is only logged; selfStartChanged still reports the requested
    // state.
    if (!ok)
        qCWarning(lcUi) << "autostart entry could not be" << (on ? "written" : "removed") << "at"
                        << autostart.entryPath(kAutostartName);
    emit selfStartChanged(on);
}

void QnMainWidget::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Closing this window quits the application, even though the connect window and desktop are
    // top-level windows of their own.
    QCoreApplication::quit();
}

void QnMainWidget::on_closeBtn_clicked()
{
    // The tray icon is hidden before the program quits.
    m_connectWidget->hideTrayIcon();
    close();
}

void QnMainWidget::on_backBtn_clicked()
{
    // The back action always returns to the registration page, the only page that opens the
    // agreement here.
    showPage(m_registerPage);
    m_backBtn->hide();
    m_backBtn1->hide();
}

void QnMainWidget::on_backBtn1_clicked()
{
    on_backBtn_clicked();
}
