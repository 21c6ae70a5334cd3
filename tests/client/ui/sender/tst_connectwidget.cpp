// The main sender window's wiring: connection guard, cancel and time-out with the code asked for,
// late successes, receivers with one name, pages after back, guide background, what's-new dialog,
// session lock, close without a tray, the internet check on a local name.
#include "client/ui/QnAshWidget.h"
#include "client/ui/QnFonts.h"
#include "client/ui/QnLynConnectWaittingWidget.h"
#include "client/ui/sender/QnHomeWidget.h"
#include "client/ui/sender/QnLynAboutWidget.h"
#include "client/ui/sender/QnLynAutoConnectWidget.h"
#include "client/ui/sender/QnLynCodeLineEdit.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/QnLynFunctionHomeWidget.h"
#include "client/ui/sender/QnLynMirrorSwitchingResolutionWidget.h"
#include "client/ui/sender/QnLynSettingWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "platform/system/QnSessionEvents.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sends the code one key click per character to whichever widget has focus at that moment, falling
// back to the home page, so if focus moves between boxes each digit follows it. After six digits,
// codeConnectAndCancel expects exactly one connectServer.
void typeCode(QnLynConnectWidget &w, const QString &code)
{
    for (const QChar c : code)
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : w.homeWidget(),
                         QString(c));
}

// Clicks the centre of the row's visual rectangle on the list viewport, so the pick goes through
// the list's own mouse handling as a user's click would. The row must already be in the list.
void clickReceiver(QnLynConnectWidget &w, int row)
{
    QListWidget *list = w.autoConnectWidget()->listWidget();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Cancels through the overlay's close button, looked up by object name; the tests below expect
// this click to stop whichever guard is running.
void cancelOverlay(QnLynConnectWidget &w)
{
    QTest::mouseClick(w.waittingWidget()->findChild<QPushButton *>(QStringLiteral("closeConnectBtn")),
                      Qt::LeftButton);
}

// Each test builds its own Window. dir is declared before w, so it is constructed first and
// destroyed last, and the notes path given to the widget stays inside a live directory.
struct Window
{
    QTemporaryDir dir;
    QnLynConnectWidget w;
    Window()
    {
        // The notes path is set before the first show(), because whatsNewOnShow expects the file
        // to be absent at first and then writes to it between shows.
        w.setUpdateNotesPath(dir.filePath(QStringLiteral("UpdateContext.ini")));
        w.show();
        // Activating the window lets the key clicks in typeCode reach its focused widget;
        // qWaitForWindowActive waits for this.
        QApplication::setActiveWindow(&w);
    }
};

} // namespace

class TstConnectWidget : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test function, so its setup is in place for every Window built
    // afterwards.
    void initTestCase()
    {
        QnWindowTest::guardResources();
        QnFonts::install();
    }

    void formAndPages()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The index checks pin the stack order: a page inserted before an index moves the later
        // pages, and these comparisons fail.
        QCOMPARE(w.size(), QSize(820, 620));
        QCOMPARE(w.windowTitle(), QStringLiteral("昆洛传屏"));
        QCOMPARE(w.stack()->count(), 8);
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.homeWidget()));
        QCOMPARE(w.stack()->indexOf(w.homeWidget()), 2);
        QCOMPARE(w.stack()->indexOf(w.mirrorWidget()), 7);
        // The first code box has focus as soon as the window shows, which typeCode relies on when
        // it sends the first digit to the focus widget.
        QVERIFY(w.homeWidget()->codeEdits().at(0)->hasFocus());
    }

    // Typing a code connects with isAuto false and shows the overlay; a cancel stops the code asked.
    void codeConnectAndCancel()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // connectServer carries the code first and isAuto second, read as at(0).at(0) and
        // at(0).at(1).
        QSignalSpy connectSpy(&w, &QnLynConnectWidget::connectServer);
        QSignalSpy stopSpy(&w, &QnLynConnectWidget::stopConnectServer);
        typeCode(w, QStringLiteral("123456"));
        QCOMPARE(connectSpy.count(), 1);
        QCOMPARE(connectSpy.at(0).at(0).toString(), QStringLiteral("123456"));
        QCOMPARE(connectSpy.at(0).at(1).toBool(), false);
        // The connect timer is the guard for this attempt; the cancel below must stop it.
        QVERIFY(w.connectTimer()->isActive());
        QVERIFY(w.waittingWidget()->isVisible());
        QCOMPARE(w.currentCode(), QStringLiteral("123456"));
        cancelOverlay(w);
        QCOMPARE(stopSpy.count(), 1);
        QCOMPARE(stopSpy.at(0).at(0).toString(), QStringLiteral("123456"));
        // The boxes are empty after the cancel, yet the stop signal named 123456, so the code
        // asked for is kept apart from what the boxes hold.
        QCOMPARE(w.homeWidget()->code(), QString());
        QVERIFY(!w.connectTimer()->isActive());
    }

    // A pick from the receiver list leaves the home boxes empty: cancel still names the receiver
    // asked for, and a success that arrives afterwards shows no function page.
    void cancelAfterListPickAndLateSuccess()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Switches to the receiver list (autoConnectWidget), where clickReceiver picks rows.
        w.showReceiverList();
        // The map goes from code to name; the key is what connectServer and stopConnectServer
        // carry.
        w.updateDeviceList({{QStringLiteral("654321"), QStringLiteral("Room 1")}});
        QSignalSpy connectSpy(&w, &QnLynConnectWidget::connectServer);
        QSignalSpy stopSpy(&w, &QnLynConnectWidget::stopConnectServer);
        clickReceiver(w, 0);
        QCOMPARE(connectSpy.count(), 1);
        // A list pick connects with isAuto true, unlike a typed code.
        QCOMPARE(connectSpy.at(0).at(1).toBool(), true);
        cancelOverlay(w);
        QCOMPARE(stopSpy.count(), 1);
        QCOMPARE(stopSpy.at(0).at(0).toString(), QStringLiteral("654321"));
        // With currentCode empty there is no attempt left to finish, so the success that follows
        // keeps the stack on the list page.
        QCOMPARE(w.currentCode(), QString());
        w.connectSuccess();
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.autoConnectWidget()));
        // A new attempt succeeds normally.
        clickReceiver(w, 0);
        w.connectSuccess();
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.functionWidget()));
        QVERIFY(!w.connectTimer()->isActive());
    }

    void connectTimeoutNamesCode()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        // The interval is set before the click, so the timer started by the pick runs for 50 ms
        // and fires well within the 2000 ms wait.
        w.connectTimer()->setInterval(50);
        w.showReceiverList();
        w.updateDeviceList({{QStringLiteral("111111"), QStringLiteral("Room")}});
        QSignalSpy timeout(&w, &QnLynConnectWidget::connectTimeout);
        clickReceiver(w, 0);
        QVERIFY(timeout.wait(2000));
        QCOMPARE(timeout.at(0).at(0).toString(), QStringLiteral("111111"));
        // A time-out ends in the same state as a cancel: overlay hidden and currentCode cleared.
        QVERIFY(!w.waittingWidget()->isVisible());
        QCOMPARE(w.currentCode(), QString());
        w.connectSuccess(); // late
        // The attempt is over, so the late success must not open the function page.
        QVERIFY(w.stack()->currentWidget() != static_cast<QWidget *>(w.functionWidget()));
    }

    // Two receivers with one name: a list refresh keeps the chosen code, so casting goes to it.
    void sameNameReceiversKeepChoice()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        w.showReceiverList();
        // QMap keys are the codes, so both entries survive even though they share the name Room.
        const QMap<QString, QString> twins{{QStringLiteral("111111"), QStringLiteral("Room")},
                                           {QStringLiteral("222222"), QStringLiteral("Room")}};
        w.updateDeviceList(twins);
        // QMap iterates in key order, so row 1 is expected to be the receiver with code 222222,
        // the one checked afterwards.
        clickReceiver(w, 1);
        w.connectSuccess();
        // setConnectDevice gets only the shared name, and the refresh that follows must keep
        // 222222 rather than take the first receiver called Room.
        w.setConnectDevice(QStringLiteral("Room"));
        w.updateDeviceList(twins);
        QCOMPARE(w.currentCode(), QStringLiteral("222222"));
        // A one-minute casting guard cannot time out while the emitted code is checked.
        w.mirrorTimer()->setInterval(60000);
        QSignalSpy mirror(&w, &QnLynConnectWidget::clickedMirror);
        // The page's mirror click is relayed as the window's clickedMirror, with the current code
        // as its argument.
        emit w.functionWidget()->clickedMirror();
        QCOMPARE(mirror.at(0).at(0).toString(), QStringLiteral("222222"));
    }

    // Cancelling while both guards run stops the connection first, then the casting start.
    void cancelStopsBothInOrder()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QStringList order;
        // Both lambdas are connected directly, so each runs as its signal is emitted and the list
        // records the emission order.
        connect(&w, &QnLynConnectWidget::stopConnectServer, [&] { order << QStringLiteral("connect"); });
        connect(&w, &QnLynConnectWidget::stopMirrorConnect, [&] { order << QStringLiteral("mirror"); });
        w.showReceiverList();
        w.updateDeviceList({{QStringLiteral("111111"), QStringLiteral("Room")}});
        clickReceiver(w, 0);
        // Casting is started before any connectSuccess, so the connect guard and the casting guard
        // run at the same time.
        emit w.functionWidget()->clickedMirror();
        QVERIFY(w.mirrorTimer()->isActive());
        cancelOverlay(w);
        QCOMPARE(order, (QStringList{"connect", "mirror"}));
        QVERIFY(!w.mirrorTimer()->isActive());
    }

    void expandNeedsTwoScreens_data()
    {
        QTest::addColumn<int>("screens");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void expandNeedsTwoScreens()
    {
        QFETCH(int, screens);
        Window win;
        QnLynConnectWidget &w = win.w;
        // The screen count comes from this callable returning the row's value, not from the
        // displays actually attached.
        w.setScreenCounter([screens] { return screens; });
        QSignalSpy expand(&w, &QnLynConnectWidget::clickedExpand);
        emit w.functionWidget()->clickedExpand();
        // With one screen the expand click is swallowed: no clickedExpand and no casting guard.
        // With two screens one signal goes out and the guard starts.
        QCOMPARE(expand.count(), screens >= 2 ? 1 : 0);
        QCOMPARE(w.mirrorTimer()->isActive(), screens >= 2);
    }

    void mirrorTimeoutAndPanel()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        w.mirrorTimer()->setInterval(50);
        QSignalSpy stop(&w, &QnLynConnectWidget::stopMirrorConnect);
        emit w.functionWidget()->clickedMirror();
        // The time-out itself emits stopMirrorConnect, so the spy already holds one call before
        // the panel's stop button adds the second.
        QVERIFY(stop.wait(2000));
        QVERIFY(!w.waittingWidget()->isVisible());
        QSignalSpy resolution(&w, &QnLynConnectWidget::changedResolution);
        w.showMirrorPanel();
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.mirrorWidget()));
        // The smooth button sends changedResolution with false as its first argument.
        QTest::mouseClick(w.mirrorWidget()->smoothButton(), Qt::LeftButton);
        QCOMPARE(resolution.count(), 1);
        QCOMPARE(resolution.at(0).at(0).toBool(), false);
        QTest::mouseClick(w.mirrorWidget()->findChild<QWidget *>(QStringLiteral("stopBtn")), Qt::LeftButton);
        QCOMPARE(stop.count(), 2);
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.functionWidget()));
    }

    void backHomeRule()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        // Emitted before anything is connected, so backHome lands on the receiver list; after a
        // success the same signal returns to the function page.
        emit w.aboutWidget()->backHome();
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.autoConnectWidget()));
        // No showReceiverList is needed here: backHome already switched to the list page.
        w.updateDeviceList({{QStringLiteral("111111"), QStringLiteral("Room")}});
        clickReceiver(w, 0);
        w.connectSuccess();
        w.stack()->setCurrentWidget(w.aboutWidget());
        emit w.aboutWidget()->backHome();
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.functionWidget()));
        QSignalSpy disconnected(&w, &QnLynConnectWidget::disconnectServer);
        QTest::mouseClick(w.functionWidget()->findChild<QWidget *>(QStringLiteral("disconnecrtBtn")),
                          Qt::LeftButton);
        // Disconnecting names the connected code, returns to the receiver list and clears
        // currentCode.
        QCOMPARE(disconnected.at(0).at(0).toString(), QStringLiteral("111111"));
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.autoConnectWidget()));
        QCOMPARE(w.currentCode(), QString());
    }

    void guideChangesBackground()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        // The guide's up and down buttons swap the frame's background image and resize the list
        // page's code area: 165 px with back_up.png and 253 px with back1.png.
        QTest::mouseClick(w.homeWidget()->findChild<QWidget *>(QStringLiteral("upBtn")), Qt::LeftButton);
        QVERIFY(w.frameStyle().contains(QStringLiteral(":/img/back_up.png")));
        QCOMPARE(w.autoConnectWidget()->findChild<QWidget *>(QStringLiteral("connectCodeWidget"))->height(),
                 165);
        QTest::mouseClick(w.homeWidget()->findChild<QWidget *>(QStringLiteral("downBtn")), Qt::LeftButton);
        QVERIFY(w.frameStyle().contains(QStringLiteral(":/img/back1.png")));
        QCOMPARE(w.autoConnectWidget()->findChild<QWidget *>(QStringLiteral("connectCodeWidget"))->height(),
                 253);
    }

    // The guide's close arrow stands out from the background drawn behind it (sampled in the
    // button's padding): some pixel of the arrow differs clearly in lightness.
    void guideCloseArrowReadable_data()
    {
        // receiverList chooses the page; up and down are that page's guide button object names.
        QTest::addColumn<bool>("receiverList");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        QTest::newRow("home") << false << QStringLiteral("upBtn") << QStringLiteral("downBtn");
        QTest::newRow("receiver list")
            << true << QStringLiteral("autoupBtn") << QStringLiteral("autodownBtn");
    }
    void guideCloseArrowReadable()
    {
        QFETCH(bool, receiverList);
        QFETCH(QString, up);
        QFETCH(QString, down);
        Window win;
        QnLynConnectWidget &w = win.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (receiverList)
            w.showReceiverList();
        QWidget *page = receiverList ? static_cast<QWidget *>(w.autoConnectWidget()) : w.homeWidget();
        // Opening the guide with up makes its close arrow (the down button) visible.
        QTest::mouseClick(page->findChild<QWidget *>(up), Qt::LeftButton);
        auto *arrow = page->findChild<QWidget *>(down);
        QVERIFY(arrow && arrow->isVisible());
        // grab renders the whole window, so the arrow's rectangle is mapped into window
        // coordinates before sampling.
        const QImage shot = w.grab().toImage();
        const QRect r(arrow->mapTo(&w, QPoint(0, 0)), arrow->size());
        // The pixel one step in from the button's corner stands for the background, since the
        // padding leaves that spot free of the arrow.
        const int background = qGray(shot.pixel(r.topLeft() + QPoint(1, 1)));
        int strongest = 0;
        // Keeps the largest gray difference from that background over the button. For example, an
        // arrow pixel of gray 200 on a background of 120 gives 80, which passes the threshold of
        // 60.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                strongest = qMax(strongest, qAbs(qGray(shot.pixel(x, y)) - background));
        QVERIFY2(strongest >= 60, qPrintable(QStringLiteral("lightness difference %1").arg(strongest)));
    }

    // The receiver list without a LAN: its two lines of text stand on the drawn background with no
    // frame around them (each label's edge is as light as the background beside it).
    void noLanTextHasNoFrame()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.showReceiverList();
        // With the network off, the list page shows the two labels checked below.
        w.setNetworkState(false);
        for (const char *name : {"noNetworkTextLabel", "noNetworkHintLabel"}) {
            auto *label = w.autoConnectWidget()->findChild<QWidget *>(QLatin1String(name));
            QVERIFY(label && label->isVisible());
            // Lets pending paint events run before each grab.
            QTest::qWait(50);
            const QImage shot = w.grab().toImage();
            const QRect r(label->mapTo(&w, QPoint(0, 0)), label->size());
            // The left edge against the pixels left of it, the top edge against those above it.
            const int left = qAbs(qGray(shot.pixel(r.left(), r.center().y())) -
                                  qGray(shot.pixel(r.left() - 2, r.center().y())));
            const int top =
                qAbs(qGray(shot.pixel(r.left() + 8, r.top())) - qGray(shot.pixel(r.left() + 8, r.top() - 2)));
            QVERIFY2(left <= 3 && top <= 3, qPrintable(QStringLiteral("%1: edges differ by %2 and %3")
                                                           .arg(QLatin1String(name))
                                                           .arg(left)
                                                           .arg(top)));
        }
    }

    // Without notes no dialog is left behind; with notes it is shown once.
    void whatsNewOnShow()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The 250 ms wait lets a delayed dialog appear; with no notes file, none may exist.
        QTest::qWait(250);
        QCOMPARE(w.findChildren<UpdateContextDlg *>().size(), 0);
        {
            // The QSettings object is destroyed at the closing brace, which writes the key under
            // group Default to the file before the window is shown again.
            QSettings ini(win.dir.filePath(QStringLiteral("UpdateContext.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Default/1.0.6.3"), QStringLiteral("新功能"));
        }
        // Hiding and showing again repeats the check done on show, which now finds a note.
        w.hide();
        w.show();
        QTRY_VERIFY(w.updateDialog() && w.updateDialog()->isVisible());
        QTest::mouseClick(w.updateDialog()->findChild<QWidget *>(QStringLiteral("btnClose")), Qt::LeftButton);
        // Retried because the dialog may be removed only after the click has been processed.
        QTRY_VERIFY(!w.updateDialog());
        w.hide();
        w.show();
        // The note has already been shown once, so a third show brings no dialog.
        QTest::qWait(250);
        QCOMPARE(w.findChildren<UpdateContextDlg *>().size(), 0);
    }

    void sessionLockEmitsCode()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QSignalSpy lock(&w, &QnLynConnectWidget::lockScreen);
        QSignalSpy unlock(&w, &QnLynConnectWidget::unlockScreen);
        // A lock before any connection sends an empty code; the unlock after a success sends the
        // connected code.
        emit w.sessionEvents()->locked();
        QCOMPARE(lock.count(), 1);
        QCOMPARE(lock.at(0).at(0).toString(), QString());
        w.updateDeviceList({{QStringLiteral("111111"), QStringLiteral("Room")}});
        clickReceiver(w, 0);
        w.connectSuccess();
        emit w.sessionEvents()->unlocked();
        QCOMPARE(unlock.at(0).at(0).toString(), QStringLiteral("111111"));
    }

    // Offscreen has no tray: the close button minimises, so the window can be found again.
    void closeWithoutTrayMinimises()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The offscreen platform reports no tray, which selects the minimise path for the close
        // button.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QTest::mouseClick(w.findChild<QWidget *>(QStringLiteral("conCloseBtn")), Qt::LeftButton);
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        // The tray handler restores the window and returns it to the home page.
        w.activatedSysTrayIcon(QSystemTrayIcon::Trigger);
        QVERIFY(!w.isMinimized());
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.homeWidget()));
        // Without a tray, close() also leaves the window visible.
        w.close();
        QVERIFY(w.isVisible());
    }

    void personButtonTogglesPopup()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *person = w.findChild<QWidget *>(QStringLiteral("personBtn"));
        QTest::mouseClick(person, Qt::LeftButton);
        QVERIFY(w.settingWidget()->isVisible());
        QWidget *close = w.findChild<QWidget *>(QStringLiteral("conCloseBtn"));
        // QRect::right() is x + width - 1, the same as the close button's x + width minus one, so
        // their right edges line up. For example, a button at 780 that is 30 wide gives 809 for
        // both.
        QCOMPARE(w.settingWidget()->geometry().right(),
                 close->mapToGlobal(QPoint(close->width(), 0)).x() - 1);
        // The popup's top sits 25 px below the person button's bottom, in global coordinates.
        QCOMPARE(w.settingWidget()->y(), person->mapToGlobal(QPoint(0, person->height())).y() + 25);
        w.settingWidget()->hide();
    }

    // Each row gives the host probed for internet access, the login state, the page expected
    // afterwards and how many login requests to expect.
    void internetCheck_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("loginAsked");
        QTest::newRow("online, signed in")
            << QStringLiteral("localhost") << true << QStringLiteral("personalCenter") << 0;
        QTest::newRow("online, nobody signed in")
            << QStringLiteral("localhost") << false << QStringLiteral("home") << 1;
        // Names under .invalid are reserved never to resolve, so this row stands for no internet,
        // while localhost stands for a reachable host.
        QTest::newRow("offline") << QStringLiteral("no-such-host.invalid") << true << QStringLiteral("home")
                                 << 0;
    }
    void internetCheck()
    {
        QFETCH(QString, host);
        QFETCH(bool, login);
        QFETCH(QString, page);
        QFETCH(int, loginAsked);
        Window win;
        QnLynConnectWidget &w = win.w;
        // The host is set before the click, because the check starts from clickedPersonalCenter.
        w.setInternetCheckHost(host);
        w.setLoginStatus(login);
        QSignalSpy asked(&w, &QnLynConnectWidget::centerPenterLogin);
        emit w.settingWidget()->clickedPersonalCenter();
        QWidget *expected = page == QStringLiteral("home") ? static_cast<QWidget *>(w.homeWidget())
                                                           : static_cast<QWidget *>(w.personalCenterWidget());
        // Rows ending on home would pass QTRY at once, since home is already showing, so waiting
        // first (1500 ms for the unresolvable host, 500 ms otherwise) gives the check time to
        // switch pages wrongly.
        if (page == QStringLiteral("home"))
            QTest::qWait(host.endsWith(QStringLiteral(".invalid")) ? 1500 : 500);
        QTRY_COMPARE(w.stack()->currentWidget(), expected);
        QTRY_COMPARE(asked.count(), loginAsked);
        // Asking for login hides the main window.
        if (loginAsked)
            QVERIFY(!w.isVisible());
    }

    void userInfoAndHead()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        w.setLoginStatus(true);
        // The first field becomes the popup's name and the fourth the about page's token.
        LoginUserInfo info{QStringLiteral("13800000000"), QString(), QString(),
                           QStringLiteral("tok"),         QString(), QStringLiteral("u1")};
        w.setUserInfo(info);
        QCOMPARE(w.settingWidget()->name(), QStringLiteral("13800000000"));
        QCOMPARE(w.aboutWidget()->token(), QStringLiteral("tok"));
        w.setLoginStatus(false);
        // Signed out, the popup is 142 px tall.
        QCOMPARE(w.settingWidget()->height(), 142);
        w.showAshWidget();
        // The shade covers the window inset 10 px on every side: 820x620 minus 20 gives 800x600.
        QCOMPARE(w.ashWidget()->geometry(), QRect(10, 10, 800, 600));
        w.hideAshWidget();
        QVERIFY(!w.ashWidget()->isVisible());
    }

    void mirrorPanelWithoutBus()
    {
        Window win;
        QnLynConnectWidget &w = win.w;
        w.showMirrorPanel(); // no logind here: nothing breaks (the client object holds the PC awake)
        QCOMPARE(w.stack()->currentWidget(), static_cast<QWidget *>(w.mirrorWidget()));
    }
};

QTEST_MAIN(TstConnectWidget)
#include "tst_connectwidget.moc"
