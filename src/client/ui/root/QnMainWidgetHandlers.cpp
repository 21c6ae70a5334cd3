// The root window's handlers: receivers looked up by code, casting actions, uploads, sign-in and
// network changes. GUI thread, except onYuvData (decoding thread).
#include "client/object/QnLynClientObject.h"
#include "client/ui/QnFloatTip.h"
#include "client/ui/QnLynConnectWaittingWidget.h"
#include "client/ui/QnLynPromptDialog.h"
#include "client/ui/account/QnLoginCredentials.h"
#include "client/ui/account/QnLoginUserInfo.h"
#include "client/ui/account/QnLynLoginWidget.h"
#include "client/ui/desktop/QnLynDesktop.h"
#include "client/ui/internal/QnUiLog.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/QnSenderRules.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "common/settings/COption.h"
#include "lyn/control/QnLynHttp.h"
#include "lyn/discovery/QnLynItemInfo.h"
#include "lyn/discovery/QnLynSocket.h"
#include "qnloginbase/src/Interface/HttpSession.h"
#include "qnloginbase/src/UI/LoginMain.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>

namespace {
/// At most this many files go in one batch chosen in a file dialog.
constexpr int kMaxFilesPerBatch = 9;
} // namespace

// Returns every discovered receiver whose code equals the argument; two receivers sharing a code
// are both returned. Each match overwrites m_receiverUrl and m_receiverId, so the last one in the
// map's order becomes the chosen receiver. sendFiles, onUnlockScreen and onNetworkDisconnection
// use that choice. No match leaves the previous choice as it was.
QList<QnLynItemInfo> QnMainWidget::matching(const QString &code)
{
    QList<QnLynItemInfo> found;
    if (!m_client)
        return found;
    const QMap<QString, QnLynItemInfo> items = m_client->getLynSocket()->getItems();
    for (const QnLynItemInfo &item : items) {
        if (item.code != code)
            continue;
        m_receiverUrl = item.url;
        m_receiverId = item.id;
        found << item;
    }
    return found;
}

void QnMainWidget::refreshReceiverList()
{
    if (!m_client)
        return;
    QnLynSocket *socket = m_client->getLynSocket();
    // Stale entries are removed before reading, so neither list offers receivers the socket no
    // longer holds.
    socket->removeStaleItems();
    QMap<QString, QString> devices;
    const QMap<QString, QnLynItemInfo> items = socket->getItems();
    // Keyed by code, so receivers sharing a code appear once in the main window, with the later
    // name winning. The debug list shows every item.
    for (const QnLynItemInfo &item : items)
        devices.insert(item.code, item.name);
    m_connectWidget->updateDeviceList(devices);
    fillDebugList(items.values());
}

void QnMainWidget::refreshConnectState()
{
    // A current code still set means a connection has just ended, and the window shows that before
    // its panel is switched.
    if (!m_connectWidget->currentCode().isEmpty())
        m_connectWidget->showDisconnected(true);
    // While mirroring goes on, the mirroring panel stays; otherwise the receiver list returns.
    if (m_client && m_client->isLynSending())
        m_connectWidget->switchToMirrorPanel();
    else
        m_connectWidget->showReceiverList();
    if (!m_client) {
        m_connectWidget->setNetworkState(true);
        return;
    }
    // The gateway may give up during an outage: the outage's notice stays until the PC has an
    // address again.
    const NetworkInfo info = m_client->getNetworkInfo();
    // With no address the network state is left as it was, possibly still offline, while the
    // network name is updated anyway.
    if (!info.ip.empty())
        m_connectWidget->setNetworkState(true);
    m_connectWidget->setNetworkInfo(info.wifi, QString::fromStdString(info.name));
}

void QnMainWidget::networkRecheck()
{
    if (!m_client)
        return;
    // The network is re-read before deciding. While there is still no address, nothing is
    // refreshed.
    m_client->updateNetworkInfo();
    if (m_client->getNetworkInfo().ip.empty())
        return;
    refreshConnectState();
    refreshReceiverList();
}

void QnMainWidget::toast(const QString &text)
{
    // Every toast is anchored to the main sender window and lasts 2000 ms, including those raised
    // from the desktop-sync path.
    QnFloatTip::showTip(text, m_connectWidget, 2000);
}

// ---- connecting ----

void QnMainWidget::connectByCode(const QString &code)
{
    if (!m_client)
        return;
    // Receivers discovered under this code are connected directly. connectServer is asked with the
    // code only when none is found.
    const QList<QnLynItemInfo> found = matching(code);
    for (const QnLynItemInfo &item : found)
        m_client->startConnect(item.url, item.id, item.ip, item.port, item.roomId);
    if (found.isEmpty())
        m_client->connectServer(code);
}

void QnMainWidget::stopConnectByCode(const QString &code)
{
    if (!m_client)
        return;
    // With no client object or no match there is nothing to stop.
    for (const QnLynItemInfo &item : matching(code))
        m_client->stopConnect(item.url, item.id);
}

void QnMainWidget::cancelConnectByCode(const QString &code)
{
    // Cancelled or timed out: the attempt ends on every layer, also before a receiver is known
    // (a code lookup under way) and for a sign-in or join that still succeeds.
    stopConnectByCode(code);
    // cancelConnect runs even when stopConnectByCode found no receiver, which is what ends an
    // attempt still in its code lookup.
    if (m_client)
        m_client->cancelConnect();
}

void QnMainWidget::onGetConnectInfo(const QJsonObject &obj)
{
    const QString code = obj.value(QStringLiteral("code")).toString();
    if (code.isEmpty() || !m_client)
        return;
    // An answer arriving after the user cancelled or the attempt timed out starts nothing, so a
    // late reply cannot reopen a connection.
    if (m_connectWidget->connectAttempt().state() == QnConnectAttempt::State::Abandoned) {
        qCInfo(lcUi) << "code lookup answered after the attempt was abandoned: nothing started";
        return;
    }
    // There is no fallback to connectServer here: an answer whose code matches no discovered
    // receiver starts nothing.
    for (const QnLynItemInfo &item : matching(code))
        m_client->startConnect(item.url, item.id, item.ip, item.port, item.roomId);
}

void QnMainWidget::onStartConnectResult(bool isConnected, const QString &, const QString &nickName)
{
    if (!isConnected)
        return; // the main sender window's connect timer reports it
    // connectSuccess is checked before the waiting overlay is touched, so a success reported after
    // a cancel leaves the window as it was.
    if (!m_connectWidget->connectSuccess())
        return; // cancelled or timed out: the user was told so, and the client object ended it
    m_connectWidget->closeWaittingWidget();
    m_connectWidget->setConnectDevice(nickName);
    toast(tr("connect successfully"));
}

void QnMainWidget::onConnectTimeout(const QString &code)
{
    cancelConnectByCode(code);
    m_connectWidget->closeWaittingWidget();
    // The wording depends on m_isAutoConnect, which starts true.
    toast(m_isAutoConnect ? tr("The connection failed. Please try again") : tr("connect failed"));
}

void QnMainWidget::onUserConnectedChanged(const QString &, const QString &, bool connected)
{
    if (!connected)
        toast(tr("The connection is broken"));
}

void QnMainWidget::onForScreenMaxLimit()
{
    m_connectWidget->closeWaittingWidget();
    // Passes the same argument onStartLynSenderResult passes on success, so the limit toast is the
    // only message the user gets.
    m_connectWidget->stopMirrorTimer(true);
    toast(tr("The number of screen projectors has reached the limit, please wait for other devices to "
             "disconnect and initiate the screen project"));
}

// ---- mirroring ----

void QnMainWidget::startMirror(const QString &code, bool expand)
{
    if (!m_client)
        return;
    // Extended mode needs at least two screens. With one screen nothing starts and m_isExpand
    // keeps its earlier value.
    if (expand && QGuiApplication::screens().size() < 2) {
        toast(
            tr("The extension monitor is not detected. Please plug in the extension monitor and try again"));
        return;
    }
    // The mode is recorded before starting because onChangedResolution reuses it. It is sent as 1
    // for extended and 0 for mirror.
    m_isExpand = expand;
    for (const QnLynItemInfo &item : matching(code)) {
        m_connectWidget->setMirrorTitle(expand ? tr("Expand for screen") : tr("Mirror for screen"));
        m_client->startLynSender(item.id, item.url, expand ? 1 : 0, true, m_senderName);
    }
}

void QnMainWidget::onStartLynSenderResult(bool result, const QString &)
{
    // The timer learns the result either way. Only success closes the overlay, shows the mirroring
    // panel and minimizes the window.
    m_connectWidget->stopMirrorTimer(result);
    if (!result)
        return; // the mirroring guard timer reports it
    m_connectWidget->closeWaittingWidget();
    m_connectWidget->showMirrorPanel();
    m_connectWidget->showMinimized();
}

void QnMainWidget::onChangedResolution(bool ishigh, const QString &code)
{
    if (!m_client)
        return;
    for (const QnLynItemInfo &item : matching(code)) {
        // The call names no receiver, so it simply repeats once per matching receiver. With no
        // match the resolution is not changed.
        Q_UNUSED(item)
        m_client->setSenderResolution(0, m_isExpand ? 1 : 0, ishigh);
    }
}

void QnMainWidget::onUnlockScreen(const QString &code)
{
    if (!m_client || !m_client->isLynSending())
        return;
    // Stops the current sending toward the chosen receiver, keeping state, before restarting in
    // mirror mode. These are the values from before matching below overwrites them.
    m_client->stopLynSenderKeepState(m_receiverId, m_receiverUrl);
    m_isExpand = false;
    for (const QnLynItemInfo &item : matching(code)) {
        m_connectWidget->setMirrorTitle(tr("Mirror for screen"));
        m_client->startLynSender(item.id, item.url, 0, true, m_senderName);
    }
}

void QnMainWidget::onScreenPower(bool ishigh, const QString &code)
{
    if (!m_client || !m_client->isLynSending())
        return;
    // Forces mirror mode. The resolution flag sent is the inverse of ishigh: ishigh true gives
    // setSenderResolution(0, 0, false).
    m_isExpand = false;
    for (const QnLynItemInfo &item : matching(code)) {
        Q_UNUSED(item)
        m_connectWidget->setMirrorTitle(tr("Mirror for screen"));
        m_client->setSenderResolution(0, 0, !ishigh);
    }
}

// ---- desktop sync ----

void QnMainWidget::onClickedDesktop(const QString &code)
{
    if (!m_client)
        return;
    for (const QnLynItemInfo &item : matching(code))
        m_client->startDesktop(item.id, item.url);
}

void QnMainWidget::onStartDesktopRequestResult(bool result)
{
    // Only a refusal gets a prompt. An accepted request shows nothing until onAddDesktop.
    if (!result)
        QnLynPromptDialog::showPrompt(tr("Desktop mutex"), tr("Desktop sync"));
}

void QnMainWidget::onAddDesktop(const QString &userId, const QString &nickName, const QString &url, int width,
                                int height)
{
    // When setInfo refuses the size, the run is stopped instead of being left half-open.
    if (!m_desktop->setInfo(userId, nickName, url, width, height)) {
        qCWarning(lcUi) << "desktop sync refused: the receiver's screen size" << width << "x" << height
                        << "cannot be shown";
        // The run has begun: it is stopped as any other (the receiver is told), and the user why.
        if (m_client)
            m_client->stopDesktop(userId, url);
        toast(tr("The receiver's screen size is not supported, desktop sync stopped"));
        return;
    }
    {
        // Set under the lock because onYuvData reads these on the decoding thread. They are set
        // before the window shows, so the first picture can hide the overlay.
        QMutexLocker lock(&m_desktopUserMutex);
        m_desktopUserId = userId;
        m_overlayShown = true;
    }
    m_desktop->show();
    // The overlay is centred from the size just set. For example, a 400x200 overlay in the
    // 1280x756 window lands at (440, 278).
    m_desktop->resize(1280, 756);
    m_overlay->move((m_desktop->width() - m_overlay->width()) / 2,
                    (m_desktop->height() - m_overlay->height()) / 2);
    m_overlay->show();
    m_overlay->raise();
}

void QnMainWidget::onYuvData(const QString &userId, const QByteArray &data, int width, int height)
{
    // Decoding thread: no widget is touched here.
    bool hideOverlay = false;
    {
        QMutexLocker lock(&m_desktopUserMutex);
        // Pictures with an empty id, or from any other receiver, are dropped. Since
        // m_desktopUserId starts empty, nothing passes before onAddDesktop.
        if (userId.isEmpty() || userId != m_desktopUserId)
            return;
        // Reading and clearing the flag under one lock means only the first picture after
        // onAddDesktop posts a hide.
        hideOverlay = m_overlayShown;
        m_overlayShown = false;
    }
    if (hideOverlay)
        QMetaObject::invokeMethod(
            m_overlay, [overlay = m_overlay] { overlay->hide(); }, Qt::QueuedConnection);
    // Called outside the lock; the header describes this setter as thread-safe.
    m_desktop->setYuvData(data, width, height);
}

// ---- pictures and documents ----

void QnMainWidget::pickAndSend(bool pictures)
{
    QnUploadBatch &batch = pictures ? m_pictures : m_documents;
    // A pick while the same kind's batch is still running is ignored, so each kind has one batch
    // at a time.
    if (batch.isRunning())
        return;
    QString &folder = pictures ? m_picturesFolder : m_documentsFolder;
    const QStringList files =
        pictures ? m_fileDialog(tr("select files"), folder,
                                tr("Images(*.png *.jpg *.jpeg *.svg *.bmp *.gif *.heif *.heic)"))
                 : m_fileDialog(tr("select documents files"), folder,
                                tr("Images(*.ppt *.pptx *.xls *.xlsx *.doc *.docx *.pdf *.txt)"));
    if (files.isEmpty())
        return;
    // More than nine files, for example ten, brings a prompt: nothing is sent and the folder is
    // not remembered.
    if (files.size() > kMaxFilesPerBatch) {
        QnLynPromptDialog::showPrompt(pictures ? tr("No more than 9 pictures can be uploaded")
                                               : tr("No more than 9 files can be uploaded"),
                                      QString());
        return;
    }
    sendFiles(pictures, files);
    // The next dialog of this kind opens in the folder of the first chosen file.
    folder = QFileInfo(files.first()).absolutePath();
}

void QnMainWidget::sendFiles(bool pictures, const QStringList &files)
{
    if (!m_client || files.isEmpty())
        return;
    (pictures ? m_pictures : m_documents).start(files);
    const QString uploadUrl = m_client->getUploadUrl();
    for (const QString &file : files) {
        // One upload call per file, each to the chosen receiver set by the last matching call.
        if (pictures)
            m_client->uploadPixmaps(m_receiverUrl, m_receiverId, uploadUrl, {file}, m_senderName);
        else
            m_client->uploadDocuments(m_receiverUrl, m_receiverId, uploadUrl, {file});
    }
}

void QnMainWidget::onUploadResult(bool pictures, bool result, const QStringList &files)
{
    QnUploadBatch &batch = pictures ? m_pictures : m_documents;
    if (!batch.isRunning())
        return; // a late answer of a finished batch
    // Progress is updated on every result, for example 3 of 5. Only the finishing step brings
    // either the success toast or the retry offer listing the failed files.
    const QnUploadBatch::Step step = batch.result(result, files);
    m_connectWidget->updateUploadProgress(pictures ? QStringLiteral("pic") : QStringLiteral("file"),
                                          step.done, step.total);
    if (!step.finished)
        return;
    if (step.allSent)
        toast(pictures ? tr("picture upload successfully") : tr("document upload successfully"));
    else
        m_connectWidget->showUploadAgain(step.failed);
}

// ---- sign-in ----

void QnMainWidget::onLoginSuccess(bool isSuccess)
{
    // m_isLogin is set after the emit, so slots of loginStatusChanged still read the previous
    // isLogin().
    if (isSuccess) {
        showConnectWidget();
        emit loginStatusChanged(true);
        m_isLogin = true;
        return;
    }
    emit loginStatusChanged(false);
    QnFloatTip::showTip(tr("Wrong account or password"), m_loginPage, 2000);
    m_isLogin = false;
}

void QnMainWidget::onLoginFinished(const QString &account, const QString &pwd, const QString &imagePath)
{
    HttpSession *session = HttpSession::instance();
    LoginUserInfo info;
    info.userName = account;
    // Without a session, info carries only the account name and password.
    if (session) {
        info.name = session->user().name;
        info.nickName = session->user().nickname;
        info.token = session->token();
        info.uuid = session->user().uuid;
    }
    info.password = pwd;
    m_connectWidget->setLoginStatus(true);
    m_connectWidget->setUserInfo(info);
    m_connectWidget->setHeadIcon(imagePath);
    m_connectWidget->show();
    m_loginDialog->hide();
    // The account name goes to the settings; a password only to the keyring (never to a file). A
    // sign-in without one (by QR code) keeps a remembered password only when it is this account's.
    COption option(COption::configPath());
    // Read before it is overwritten, so the new account can be compared with the remembered one.
    const QString previous = option.value(QStringLiteral("user"), QStringLiteral("username")).toString();
    option.setValue(QStringLiteral("user"), QStringLiteral("username"), account);
    // With a password, the sign-in is saved as remembered. Without one, a different account
    // replaces the remembered data, and the same account leaves it untouched.
    if (!pwd.isEmpty())
        m_loginPage->credentials()->saveSignIn(account, true, pwd);
    else if (account != previous)
        m_loginPage->credentials()->saveSignIn(account, false, QString());
    emit loginStatusChanged(true); // after the settings: the stored state is judged by them
    m_isLogin = true;
    // The sender name comes from info after it is filled, so it reflects the session's names when
    // a session exists.
    m_senderName = info.displayName();
}

void QnMainWidget::onLoginOut()
{
    emit loginStatusChanged(false);
    m_isLogin = false;
    m_connectWidget->setLoginStatus(false);
    // After signing out, the sender name falls back to the device name. Without a client object
    // the signed-in name stays.
    if (m_client)
        m_senderName = m_client->getLynHttp()->getDeviceName();
}

void QnMainWidget::onSilentLoginFailed()
{
    // showWithLoginStatus showed the stored state; a sign-in made by hand meanwhile stands.
    m_rememberLogin = false;
    if (m_isLogin)
        return;
    qCInfo(lcUi) << "the remembered sign-in did not go through; signed out";
    m_connectWidget->setLoginStatus(false);
    // The stored state follows; the account name (and a remembered password) stay for the form.
    emit loginStatusChanged(false);
}

void QnMainWidget::onCenterPenterLogin()
{
    // When already signed in, the dialog is not shown.
    if (m_isLogin)
        return;
    m_loginDialog->refreshHistoryList();
    // Centred on the primary screen's geometry. With no primary screen, the dialog shows at its
    // last position.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        m_loginDialog->move((area.width() - m_loginDialog->width()) / 2,
                            (area.height() - m_loginDialog->height()) / 2);
    }
    m_loginDialog->show();
}

// ---- network ----

void QnMainWidget::onNetworkDisconnection()
{
    // Starts the 2000 ms network timer, which onNetworkConnection stops.
    m_networkTimer->start(2000);
    m_connectWidget->showReceiverList();
    m_connectWidget->setNetworkState(false);
    m_loginDialog->setNetworkState(false);
    if (!m_client)
        return;
    // Desktop sync and mirroring are each stopped toward the chosen receiver, each with its own
    // toast, so both toasts can appear.
    if (m_client->isDesktopSending()) {
        m_client->stopDesktop(m_receiverId, m_receiverUrl);
        toast(tr("The connection is broken,desktop disconnected "));
    }
    if (m_client->isLynSending()) {
        m_client->stopLynSender(m_receiverId, m_receiverUrl);
        toast(tr("The connection is broken,lyn screen disconnected "));
    }
}

void QnMainWidget::onNetworkConnection()
{
    m_networkTimer->stop();
    m_loginDialog->setNetworkState(true);
    // refreshConnectState clears the offline notice only if an address is present again.
    refreshConnectState();
}
