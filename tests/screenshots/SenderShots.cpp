// Shots of the main sender window and its pages. Sample data only; nothing touches the network.
#include "tests/screenshots/QnShooter.h"

#include "tests/fixtures/ui/QnQuickItems.h"

#include "client/ui/sender/QnHomeWidget.h"
#include "client/ui/sender/QnLynAboutWidget.h"
#include "client/ui/sender/QnLynAutoConnectWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/QnLynFunctionHomeWidget.h"
#include "client/ui/sender/QnLynMirrorSwitchingResolutionWidget.h"
#include "client/ui/sender/QnLynSettingWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"

#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>

namespace {

// Sample receivers keyed by what the list is fed as ids; three keys have six characters and one
// has sixteen, so the list shows names next to both a short and a long key.
const QMap<QString, QString> kReceivers{{QStringLiteral("318264"), QStringLiteral("三年级二班 大屏")},
                                        {QStringLiteral("520917"), QStringLiteral("物理实验室 投影")},
                                        {QStringLiteral("733108"), QStringLiteral("多功能教室 左屏")},
                                        {QStringLiteral("901245613378ABCD"), QStringLiteral("报告厅 主屏")}};

// A sender window with sample network data; no what's-new notes.
struct SampleWindow
{
    // Members are destroyed in reverse order, so w goes before the temporary folder its notes path
    // points into is removed.
    QTemporaryDir dir;
    QnLynConnectWidget w;
    SampleWindow()
    {
        // Nothing here writes this file, so the path names a missing file inside a fresh, empty
        // temporary folder.
        w.setUpdateNotesPath(dir.filePath(QStringLiteral("UpdateContext.ini")));
        w.setNetworkInfo(true, QStringLiteral("QuenloSchool-5G"));
        w.setNetworkState(true);
        w.setUpdateInfo(true, QStringLiteral("1.0.6"));
        w.move(60, 60);
        w.show();
    }
};

// Clicks the first descendant push button with this object name; when none matches it does
// nothing, so the shot is still written, just without the click.
void clickChild(QWidget *parent, const char *name)
{
    if (auto *b = parent->findChild<QPushButton *>(QLatin1String(name)))
        b->click();
}

} // namespace

// Each wanted shot builds its own SampleWindow inside its block, so no page, click or network
// state carries over from one shot to the next; the window is destroyed when the block ends.
void senderShots(QnShooter &s)
{
    const QString win = QStringLiteral("QnLynConnectWidget-");
    if (s.wants(win + "home")) {
        SampleWindow sw;
        s.shoot(win + "home", &sw.w);
    }
    if (s.wants(win + "homeEthernetHelp")) {
        SampleWindow sw;
        sw.w.setNetworkInfo(false, QStringLiteral("有线网络 Ethernet-Classroom-3F"));
        sw.w.showDisconnected(true);
        clickChild(sw.w.homeWidget(), "helpBtn");
        s.shoot(win + "homeEthernetHelp", &sw.w);
    }
    if (s.wants(win + "homeGuide")) {
        SampleWindow sw;
        clickChild(sw.w.homeWidget(), "upBtn");
        s.shoot(win + "homeGuide", &sw.w);
    }
    if (s.wants(win + "receiverList")) {
        SampleWindow sw;
        sw.w.showReceiverList();
        // The list page is shown first and then filled with the four sample receivers.
        sw.w.updateDeviceList(kReceivers);
        s.shoot(win + "receiverList", &sw.w);
    }
    if (s.wants(win + "receiverListGuide")) {
        // The guide open over the list (its close arrow on the red band) and a wired network whose
        // name is wider than its badge.
        SampleWindow sw;
        sw.w.setNetworkInfo(false, QStringLiteral("有线网络 Ethernet-Classroom-3F"));
        sw.w.showReceiverList();
        sw.w.updateDeviceList(kReceivers);
        clickChild(sw.w.autoConnectWidget(), "autoupBtn");
        s.shoot(win + "receiverListGuide", &sw.w);
    }
    if (s.wants(win + "receiverListEmpty")) {
        SampleWindow sw;
        // The list is never fed here, so it is shot with no receivers.
        sw.w.showReceiverList();
        s.shoot(win + "receiverListEmpty", &sw.w);
    }
    if (s.wants(win + "receiverListNoLan")) {
        SampleWindow sw;
        sw.w.showReceiverList();
        // The network is marked down only after the list page is showing.
        sw.w.setNetworkState(false);
        s.shoot(win + "receiverListNoLan", &sw.w);
    }
    if (s.wants(win + "function")) {
        SampleWindow sw;
        sw.w.setConnectDevice(QStringLiteral("三年级二班 大屏"));
        sw.w.connectSuccess();
        // Processes events for 400 ms after the connection succeeds and before shooting, on top of
        // the settling that shoot itself does.
        QnShooter::settle(400);
        s.shoot(win + "function", &sw.w);
    }
    if (s.wants(win + "functionUpload")) {
        SampleWindow sw;
        sw.w.setConnectDevice(QStringLiteral("物理实验室 投影仪（前排左侧）"));
        sw.w.connectSuccess();
        QnShooter::settle(300);
        // Two progress updates, one for "pic" and one for "file", with an event pause before and
        // after them.
        sw.w.updateUploadProgress(QStringLiteral("pic"), 3, 8);
        sw.w.updateUploadProgress(QStringLiteral("file"), 1, 2);
        QnShooter::settle(300);
        s.shoot(win + "functionUpload", &sw.w);
    }
    // Uploads of both kinds with the carousel at other positions: the pictures cover in front, the
    // documents cover in front, and the documents cover at the far right.
    const QList<QPair<QString, int>> uploadPositions{{QStringLiteral("functionUploadPicturesFront"), 0},
                                                     {QStringLiteral("functionUploadDocumentsFront"), 1},
                                                     {QStringLiteral("functionUploadDocumentsRight"), 4}};
    // Entries the filters exclude are skipped before any window is built; position.second is the
    // carousel index to show.
    for (const auto &position : uploadPositions) {
        if (!s.wants(win + position.first))
            continue;
        SampleWindow sw;
        sw.w.setConnectDevice(QStringLiteral("三年级二班 大屏"));
        sw.w.connectSuccess();
        QnShooter::settle(300);
        // Looks up the QML item named coverFlow under the function page's root object; if it is
        // not found, currentIndex is left alone and the shot shows the carousel where it already
        // was.
        if (QQuickItem *flow = findQuickItem(sw.w.functionWidget()->quickWidget()->rootObject(),
                                             QStringLiteral("coverFlow")))
            flow->setProperty("currentIndex", position.second);
        sw.w.updateUploadProgress(QStringLiteral("pic"), 3, 8);
        sw.w.updateUploadProgress(QStringLiteral("file"), 12, 15);
        // The longest pause in this file, taken after the index change and both progress updates.
        QnShooter::settle(700);
        s.shoot(win + position.first, &sw.w);
    }
    if (s.wants(win + "mirror")) {
        SampleWindow sw;
        // The connection is made to succeed before the mirror panel is opened.
        sw.w.connectSuccess();
        sw.w.showMirrorPanel();
        s.shoot(win + "mirror", &sw.w);
    }
    if (s.wants(win + "about")) {
        SampleWindow sw;
        // Switches the stack straight to the about page and puts a sample message in its text box.
        sw.w.stack()->setCurrentWidget(sw.w.aboutWidget());
        sw.w.aboutWidget()
            ->findChild<QTextEdit *>(QStringLiteral("textEdit"))
            ->setPlainText(QStringLiteral("扩展屏模式下鼠标偶尔会卡顿一下。"));
        s.shoot(win + "about", &sw.w);
    }
    if (s.wants(win + "personalCenter")) {
        SampleWindow sw;
        sw.w.setLoginStatus(true);
        // Sample user with the signed-in status set just before; the third and fifth fields are
        // left empty.
        sw.w.setUserInfo(LoginUserInfo{QStringLiteral("13800000000"), QStringLiteral("王老师"), QString(),
                                       QStringLiteral("token"), QString(), QStringLiteral("u1")});
        sw.w.stack()->setCurrentWidget(sw.w.personalCenterWidget());
        s.shoot(win + "personalCenter", &sw.w);
    }
    if (s.wants(QStringLiteral("QnLynSettingWidget-signedIn"))) {
        // The settings popup is shot on its own, outside the sender window, once signed in and
        // once signed out.
        QnLynSettingWidget popup;
        popup.setLoginStatus(true);
        popup.setName(QStringLiteral("王老师"));
        popup.setSelfStart(true);
        s.shoot(QStringLiteral("QnLynSettingWidget-signedIn"), &popup);
    }
    if (s.wants(QStringLiteral("QnLynSettingWidget-signedOut"))) {
        QnLynSettingWidget popup;
        popup.setLoginStatus(false);
        s.shoot(QStringLiteral("QnLynSettingWidget-signedOut"), &popup);
    }
    if (s.wants(QStringLiteral("UpdateContextDlg-notes"))) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("UpdateContext.ini"));
        {
            QSettings ini(path, QSettings::IniFormat);
            ini.setIniCodec("UTF-8");
            ini.setValue(QStringLiteral("Default/1.0.6.1"),
                         QStringLiteral("1. 新增扩展屏投屏\n2. 优化镜像投屏画质\n3. 修复若干已知问题"));
        }
        auto *dialog = new UpdateContextDlg;
        // The dialog reads the notes from the INI file just written, then shows them before the
        // shot.
        dialog->initUI(path);
        dialog->showContext();
        s.shoot(QStringLiteral("UpdateContextDlg-notes"), dialog);
        dialog->close();
    }
}
