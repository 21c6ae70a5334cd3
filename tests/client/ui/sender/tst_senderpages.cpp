// The pages of the main sender window driven by key and mouse events: code entry, receiver list,
// mirroring panel, settings popup, about page (feedback posted to the loopback HTTP fixture) and
// the what's-new dialog.
#include "client/ui/QnFonts.h"
#include "client/ui/account/QnLoginUserInfo.h"
#include "client/ui/account/QnLynHeadButton.h"
#include "client/ui/account/QnLynPersonalCenterWidget.h"
#include "client/ui/sender/QnHomeWidget.h"
#include "client/ui/sender/QnLynAboutWidget.h"
#include "client/ui/sender/QnLynAutoConnectWidget.h"
#include "client/ui/sender/QnLynCodeLineEdit.h"
#include "client/ui/sender/QnLynGuidanceWidget.h"
#include "client/ui/sender/QnLynMirrorSwitchingResolutionWidget.h"
#include "client/ui/sender/QnLynSettingWidget.h"
#include "client/ui/sender/QnSenderRules.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "common/http/QnLynInterNetWorkManager.h"
#include "tests/fixtures/http/QnHttpFixture.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QTranslator>

namespace {

QStringList boxTexts(const QnHomeWidget &home)
{
    QStringList texts;
    for (const QnLynCodeLineEdit *e : home.codeEdits())
        texts << e->text();
    return texts;
}

// Types into whichever box has the focus, as a user does.
void typeKeys(const QString &keys)
{
    // Sends one character at a time and reads the focus again before each one. The code boxes move
    // focus to the next box after a digit, so keyClicks on one widget would put every character
    // into the same box.
    for (const QChar c : keys) {
        QWidget *focus = QApplication::focusWidget();
        // QVERIFY inside this helper returns from the helper only, so a missing focus widget marks
        // the test failed while the calling test function carries on.
        QVERIFY(focus);
        QTest::keyClicks(focus, QString(c));
    }
}

// Key events go to QApplication::focusWidget, which follows the active window. Tests that type
// through the focus therefore need the window active, not just shown.
void showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    // Waits until the window is reported active, so the first typed key does not arrive before any
    // widget has the focus.
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

class TstSenderPages : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all test functions. It installs the fonts and the translator that the text
    // and size comparisons below rely on.
    void initTestCase()
    {
        QnWindowTest::guardResources();
        QnFonts::install();
        // The load must succeed: several comparisons below expect texts that come from this
        // translation file.
        QVERIFY(m_translator.load(QStringLiteral(":/trans/QnLynClient_zh_CN")));
        QCoreApplication::installTranslator(&m_translator);
    }

    // Six digits typed in turn fill the boxes and ask for one connection; five ask for none.
    void codeEntryTyping()
    {
        QnHomeWidget home;
        showActive(&home);
        QSignalSpy spy(&home, &QnHomeWidget::connectServer);
        typeKeys(QStringLiteral("12345"));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(boxTexts(home), (QStringList{"1", "2", "3", "4", "5", ""}));
        // After five digits the focus has moved on to the sixth box, which is still empty.
        QVERIFY(home.codeEdits().at(5)->hasFocus());
        typeKeys(QStringLiteral("6"));
        // The sixth digit completes the code, so connectServer fires once, carrying the six boxes
        // joined as "123456".
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("123456"));
        // Focus stays on the last box once it is filled, matching focusAfterChange(5) == 5 in the
        // rules test.
        QVERIFY(home.codeEdits().at(5)->hasFocus());
        QCOMPARE(home.code(), QStringLiteral("123456"));
        // A further digit is refused by the full box: no second request.
        typeKeys(QStringLiteral("7"));
        QCOMPARE(spy.count(), 1);
    }

    // Each row is a single key that is not a digit; the first box must neither take it nor pass
    // the focus on.
    void codeEntryRefusesNonDigits_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("letter") << QStringLiteral("a");
        QTest::newRow("sign") << QStringLiteral("-");
        QTest::newRow("blank") << QStringLiteral(" ");
    }
    void codeEntryRefusesNonDigits()
    {
        QFETCH(QString, keys);
        QnHomeWidget home;
        showActive(&home);
        typeKeys(keys);
        QCOMPARE(home.code(), QString());
        // Focus still on box 0 shows that the refused key did not count as an entry.
        QVERIFY(home.codeEdits().at(0)->hasFocus());
    }

    // A paste of a six-digit string into the first box keeps only its first digit and does not
    // spread the rest over the other boxes, so no code is completed and connectServer stays
    // silent.
    void codeEntryPasteKeepsOneDigit()
    {
        QnHomeWidget home;
        showActive(&home);
        QSignalSpy spy(&home, &QnHomeWidget::connectServer);
        QApplication::clipboard()->setText(QStringLiteral("123456"));
        QTest::keyClick(home.codeEdits().at(0), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(boxTexts(home), (QStringList{"1", "", "", "", "", ""}));
        QCOMPARE(spy.count(), 0);
    }

    // One Backspace clears one digit: the focused box when it has one, else the previous box.
    void codeEntryBackspaceClearsOneDigit()
    {
        QnHomeWidget home;
        showActive(&home);
        typeKeys(QStringLiteral("123"));
        QVERIFY(home.codeEdits().at(3)->hasFocus());
        // Trace: the boxes hold 1, 2, 3 with the focus on empty box 3, so Backspace clears box 2
        // and moves the focus there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(boxTexts(home), (QStringList{"1", "2", "", "", "", ""}));
        QVERIFY(home.codeEdits().at(2)->hasFocus());
        // Box 2 is now empty and focused, so this press clears box 1 and focuses it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(boxTexts(home), (QStringList{"1", "", "", "", "", ""}));
        QVERIFY(home.codeEdits().at(1)->hasFocus());
        // The third press clears box 0 from empty box 1. The fourth finds the first box empty and
        // does nothing, which leaves the focus on box 0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(home.code(), QString());
        QVERIFY(home.codeEdits().at(0)->hasFocus());
    }

    // After six digits, Backspace clears only the sixth; a new sixth digit asks again.
    void codeEntryRetypeLastDigit()
    {
        QnHomeWidget home;
        showActive(&home);
        QSignalSpy spy(&home, &QnHomeWidget::connectServer);
        typeKeys(QStringLiteral("123456"));
        // The focus is on the filled sixth box, so Backspace clears only that box and leaves
        // 12345.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(home.code(), QStringLiteral("12345"));
        typeKeys(QStringLiteral("9"));
        // The retyped sixth digit completes the code again; the second signal carries the new
        // code, 123459.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("123459"));
        // clearCode empties every box and returns the focus to the first box without emitting
        // connectServer, as the unchanged count shows.
        home.clearCode();
        QCOMPARE(home.code(), QString());
        QVERIFY(home.codeEdits().at(0)->hasFocus());
        QCOMPARE(spy.count(), 2);
    }

    // Rows: wireless flag, name given, text both badges must show, and whether the help button
    // shows. Only the Ethernet row expects help.
    void networkBadge_data()
    {
        QTest::addColumn<bool>("wireless");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("help");
        // "School-WiFi" has 11 characters, under the 18-character network limit, so it is shown
        // unchanged.
        QTest::newRow("wifi") << true << QStringLiteral("School-WiFi") << QStringLiteral("School-WiFi")
                              << false;
        // Narrow letters, so the count cut (not the badge's width) is what cuts.
        QTest::newRow("ethernet 19 chars") << false << QStringLiteral("iiiiiiiiiiiiiiiiiij")
                                           << QStringLiteral("iiiiiiiiiiiiiiiiii...") << true;
        // Markup must come out literally, because both labels are required to use the plain-text
        // format.
        QTest::newRow("rich text stays text")
            << true << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>") << false;
    }
    void networkBadge()
    {
        QFETCH(bool, wireless);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, help);
        QnHomeWidget home;
        QnLynAutoConnectWidget list;
        home.show();
        list.show();
        // Both pages get the same info and must show the same text, so the home badge and the
        // receiver-list badge follow one rule.
        home.setNetworkInfo(wireless, name);
        list.setNetworkInfo(wireless, name);
        auto *homeName = home.findChild<QLabel *>(QStringLiteral("netNameLabel"));
        auto *listName = list.findChild<QLabel *>(QStringLiteral("autonetNameLabel"));
        QCOMPARE(homeName->text(), shown);
        QCOMPARE(listName->text(), shown);
        // The plain-text format is what keeps the "<b>x</b>" row from rendering in bold.
        QCOMPARE(homeName->textFormat(), Qt::PlainText);
        QCOMPARE(listName->textFormat(), Qt::PlainText);
        QCOMPARE(home.findChild<QWidget *>(QStringLiteral("helpBtn"))->isVisible(), help);
        QCOMPARE(list.findChild<QWidget *>(QStringLiteral("autohelpBtn"))->isVisible(), help);
        home.setNetworkInfo(wireless, QString()); // an empty name keeps the shown one
        // Only the home badge is checked for this; the list page is left with the name it was
        // given.
        QCOMPARE(homeName->text(), shown);
    }

    // A name wider than the badge is cut to the badge's width, on whole characters, keeping "...".
    void networkBadgeFitsName_data()
    {
        QTest::addColumn<bool>("shownFirst");
        QTest::newRow("set before the page is shown") << false;
        QTest::newRow("set while shown") << true;
    }
    // One row sets the name before the first show and the other after it. Either order must end,
    // once the windows are exposed, with a text that fits the label's final width.
    void networkBadgeFitsName()
    {
        QFETCH(bool, shownFirst);
        // Longer than the 18-character count limit, and mixing wide CJK with Latin letters, so the
        // width cut has to take off more than the count cut does.
        const QString name = QStringLiteral("有线网络 Ethernet-Classroom-3F");
        QnHomeWidget home;
        QnLynAutoConnectWidget list;
        if (shownFirst) {
            home.show();
            list.show();
        }
        home.setNetworkInfo(false, name);
        list.setNetworkInfo(false, name);
        // Shown here in both rows, so the before-show row gets its first show only now, after the
        // name is set.
        home.show();
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        for (QLabel *label : {home.findChild<QLabel *>(QStringLiteral("netNameLabel")),
                              list.findChild<QLabel *>(QStringLiteral("autonetNameLabel"))}) {
            const QString shown = label->text();
            QVERIFY2(shown.endsWith(QStringLiteral("...")), qPrintable(shown));
            // The kept part must be a prefix of the name, since the cut only drops characters from
            // the end.
            QVERIFY2(name.startsWith(shown.chopped(3)), qPrintable(shown));
            QVERIFY2(shown.size() > 8, qPrintable(shown)); // cut to the room there is, not to nothing
            // Measured against contentsRect, the room inside the label's margins, not against the
            // label's whole width.
            QVERIFY2(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: %2 px in %3 px")
                                    .arg(shown)
                                    .arg(label->fontMetrics().horizontalAdvance(shown))
                                    .arg(label->contentsRect().width())));
        }
    }

    // The cut by width: the text as it is when it fits, else the longest run of whole characters
    // that fits with "..." after it (the count cut applies first).
    void cutToWidth_data()
    {
        // Rows: text, room in pixels, and whether the result must equal the count cut alone
        // (whole) instead of a width cut ending in "...".
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        const QString face = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("fits") << QStringLiteral("School-WiFi") << 300 << true;
        // Nineteen letters: the count cut gives 18 plus "...", and 1000 px holds that, so the
        // width cut changes nothing.
        QTest::newRow("count cut fits") << QStringLiteral("abcdefghijklmnopqrs") << 1000 << true;
        QTest::newRow("wider than the room")
            << QStringLiteral("有线网络 Ethernet-Classroom-3F") << 160 << false;
        // Twenty CJK characters: the count cut leaves 18 plus "...", still wider than 120 px, so
        // the width cut must take off more.
        QTest::newRow("count cut still too wide")
            << QStringLiteral("有线网络有线网络有线网络有线网络有线网络") << 120 << false;
        // The face is one character made of two UTF-16 units; a cut between the two would leave
        // half a character.
        QTest::newRow("outside the basic plane")
            << QStringLiteral("教室") + face + face + face + face + face << 70 << false;
        // Each accented e here is e plus a combining acute accent: two code units forming one
        // grapheme, which the cut must not split.
        QTest::newRow("combining accents")
            << QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301") << 30 << false;
    }
    void cutToWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, whole);
        // A fixed 16 px CJK font, so the widths checked below do not depend on the platform's
        // default font.
        QFont font(QnFonts::cjkFamily());
        font.setPixelSize(16);
        const QFontMetrics fm(font);
        const int max = QnSenderRules::kNetworkNameLength;
        const QString shown = QnSenderRules::cutToWidth(text, max, fm, width);
        if (whole) {
            // For whole rows the width cut must add nothing to the count cut.
            QCOMPARE(shown, QnSenderRules::cut(text, max));
            return;
        }
        QVERIFY2(shown.endsWith(QStringLiteral("...")), qPrintable(shown));
        QVERIFY2(fm.horizontalAdvance(shown) <= width, qPrintable(shown));
        const QString kept = shown.chopped(3);
        QVERIFY(text.startsWith(kept));
        // Grapheme boundaries define a whole character here, covering both surrogate pairs and
        // combining marks.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(kept.size());
        QVERIFY2(graphemes.isAtBoundary(), qPrintable(shown));
        // The longest such run: one character more does not fit.
        const int next = graphemes.toNextBoundary();
        QVERIFY(next > kept.size());
        QVERIFY(fm.horizontalAdvance(text.left(next) + QStringLiteral("...")) > width);
    }

    void receiverList()
    {
        QnLynAutoConnectWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *stack = page.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        // An empty device list switches the stack to the empty page; a non-empty list switches it
        // to the list page.
        page.setDevices({});
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("emptypage"));
        const QString longKey = QStringLiteral("0123456789abcdef");
        page.setDevices(
            {{longKey, QStringLiteral("Room")}, {QStringLiteral("222222"), QStringLiteral("Lab")}});
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("listpage"));
        QListWidget *list = page.listWidget();
        QCOMPARE(list->count(), 2);
        // The 16-character key is shown cut to 15 plus "...". The full key stays in the item under
        // kKeyRole and is what a click uses.
        QCOMPARE(list->item(0)->text(), QStringLiteral("0123456789abcde..."));
        QCOMPARE(list->item(0)->data(QnLynAutoConnectWidget::kKeyRole).toString(), longKey);
        // Pins the role value: 257 is Qt::UserRole + 1.
        QCOMPARE(QnLynAutoConnectWidget::kKeyRole, 257);
        QSignalSpy spy(&page, &QnLynAutoConnectWidget::connectServer);
        const QRect r = list->visualItemRect(list->item(0));
        // A click at the item's centre emits connectServer with the full key, not the cut display
        // text.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), longKey);
    }

    // Two clicks on refresh while it spins give one request, a second after the last click.
    void refreshTwiceAsksOnce()
    {
        QnLynAutoConnectWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.setDevices({{QStringLiteral("111111"), QStringLiteral("Room")}});
        QSignalSpy spy(&page, &QnLynAutoConnectWidget::refreshConnectItems);
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        // A click on refresh clears the list at once, before any request is sent.
        QCOMPARE(page.listWidget()->count(), 0);
        QTest::qWait(500);
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        // The button is still spinning after the second click, which came while the first one was
        // pending.
        QVERIFY(page.refreshButton()->isSpinning());
        QTest::qWait(700);
        // By now 1200 ms have passed since the first click. Had its one-second timer still been
        // running, it would have fired already; a count of 0 shows the second click restarted the
        // wait.
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE(spy.count(), 1);
        // Once the request goes out, the spinner's angle is back at 0.
        QCOMPARE(page.refreshButton()->angle(), 0);
        // The extra wait checks that no second, late request follows the first.
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);
    }

    void noLanPanel_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("no LAN") << false;
        QTest::newRow("LAN") << true;
    }
    // On Ethernet, a connected LAN shows the connection widgets and help; no LAN hides them all
    // and shows the no-network panel instead.
    void noLanPanel()
    {
        QFETCH(bool, connected);
        QnLynAutoConnectWidget page;
        page.show();
        page.setNetworkInfo(false, QStringLiteral("eth0"));
        page.setNetworkState(connected);
        page.setNoNetworkVisible(!connected);
        // Each named child must be visible exactly when the LAN is connected.
        for (const char *name : {"connectCodeWidget", "widget", "handBtn1", "handBtn2", "autohelpBtn"})
            QVERIFY2(page.findChild<QWidget *>(QLatin1String(name))->isVisible() == connected, name);
        QCOMPARE(page.noNetworkWidget()->isVisible(), !connected);
        // On Wi-Fi the Ethernet help stays hidden when the LAN comes back.
        page.setNetworkInfo(true, QStringLiteral("wlan"));
        page.setNetworkState(true);
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("autohelpBtn"))->isVisible());
    }

    void guideOpensAndCloses()
    {
        QnHomeWidget home;
        home.show();
        QSignalSpy spy(&home, &QnHomeWidget::guideWidgetShow);
        // A click on upBtnText opens the guidance widget, placed 10 px from the left edge and 10
        // px above the bottom of the home page.
        QTest::mouseClick(home.findChild<QWidget *>(QStringLiteral("upBtnText")), Qt::LeftButton);
        QVERIFY(home.guidanceWidget()->isVisible());
        QCOMPARE(home.guidanceWidget()->pos(),
                 QPoint(10, home.height() - home.guidanceWidget()->height() - 10));
        QTest::mouseClick(home.findChild<QWidget *>(QStringLiteral("downBtn")), Qt::LeftButton);
        QVERIFY(!home.guidanceWidget()->isVisible());
        // guideWidgetShow fires once per change: true on opening, false on closing.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    void mirrorQuality()
    {
        QnLynMirrorSwitchingResolutionWidget panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy high(&panel, &QnLynMirrorSwitchingResolutionWidget::changedHigh);
        QSignalSpy stop(&panel, &QnLynMirrorSwitchingResolutionWidget::stopScreen);
        QTest::mouseClick(panel.highButton(), Qt::LeftButton); // already checked: nothing
        QCOMPARE(high.count(), 0);
        // Choosing smooth emits changedHigh(false).
        QTest::mouseClick(panel.smoothButton(), Qt::LeftButton);
        QCOMPARE(high.count(), 1);
        QCOMPARE(high.at(0).at(0).toBool(), false);
        // selectHigh from code emits just as a click does. A second call while high is already
        // selected emits nothing.
        panel.selectHigh();
        QCOMPARE(high.count(), 2);
        QCOMPARE(high.at(1).at(0).toBool(), true);
        panel.selectHigh();
        QCOMPARE(high.count(), 2);
        auto *stopBtn = panel.findChild<QWidget *>(QStringLiteral("stopBtn"));
        QTest::mouseClick(stopBtn, Qt::LeftButton);
        // stopScreen fires on every click of the stop button, with no check on state, so two
        // clicks give two signals.
        QTest::mouseClick(stopBtn, Qt::LeftButton);
        QCOMPARE(stop.count(), 2);
    }

    void settingsPopup()
    {
        QnLynSettingWidget popup;
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // Signed out, the popup is 270 x 142; signing in grows it to 190 high so the log-out
        // button fits.
        QCOMPARE(popup.width(), 270);
        QCOMPARE(popup.height(), 142);
        QVERIFY(!popup.loginOutButton()->isVisible());
        QCOMPARE(popup.name(), QStringLiteral("登录"));
        popup.setLoginStatus(true);
        QCOMPARE(popup.height(), 190);
        QVERIFY(popup.loginOutButton()->isVisible());
        QSignalSpy start(&popup, &QnLynSettingWidget::selfStart);
        // setSelfStart emits selfStart only on a change, so the repeated call with the same value
        // is silent.
        popup.setSelfStart(true);
        QCOMPARE(start.count(), 1);
        QCOMPARE(start.at(0).at(0).toBool(), true);
        popup.setSelfStart(true);
        QCOMPARE(start.count(), 1);
        // A click on the box toggles it off and emits false.
        QTest::mouseClick(popup.selfStartBox(), Qt::LeftButton);
        QCOMPARE(start.count(), 2);
        QCOMPARE(start.at(1).at(0).toBool(), false);
        QSignalSpy person(&popup, &QnLynSettingWidget::clickedPersonalCenter);
        QSignalSpy out(&popup, &QnLynSettingWidget::loginOut);
        QTest::mouseClick(popup.findChild<QWidget *>(QStringLiteral("personBtn2")), Qt::LeftButton);
        QTest::mouseClick(popup.loginOutButton(), Qt::LeftButton);
        QCOMPARE(person.count(), 1);
        QCOMPARE(out.count(), 1);
        // Personal center and log-out leave the popup open; about closes it, as checked below.
        QVERIFY(popup.isVisible());
        QSignalSpy about(&popup, &QnLynSettingWidget::aboutClicked);
        QTest::mouseClick(popup.findChild<QWidget *>(QStringLiteral("aboutBtn")), Qt::LeftButton);
        QCOMPARE(about.count(), 1);
        QVERIFY(!popup.isVisible());
        // Signing out shrinks the popup back to 142 and resets the head button's image.
        popup.setLoginStatus(false);
        QCOMPARE(popup.height(), 142);
        QVERIFY(popup.headButton()->hasHeadImage()); // back to ":/img/icon_person1.svg"
    }

    // The rows fill the popup: below the lowest shown row only the frame's 9 px margin is left.
    void settingsPopupHasNoEmptyBand_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }
    void settingsPopupHasNoEmptyBand()
    {
        QFETCH(bool, signedIn);
        QnLynSettingWidget popup;
        // The login status is set before the show, so the frame is measured in its final layout.
        popup.setLoginStatus(signedIn);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        auto *frame = popup.findChild<QWidget *>(QStringLiteral("settingframe"));
        QVERIFY(frame);
        int lowest = 0;
        // Only direct children of the frame count, and hidden ones are skipped so they cannot push
        // the lowest edge down.
        for (QWidget *w : frame->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->isVisible())
                lowest = qMax(lowest, w->geometry().bottom() + 1);
        }
        const int band = frame->height() - lowest;
        // The 11 px limit allows the frame's 9 px margin plus 2 px of slack.
        QVERIFY2(band <= 11, qPrintable(QStringLiteral("%1 px empty at the bottom").arg(band)));
    }

    void aboutTextLimit()
    {
        QnLynAboutWidget page;
        showActive(&page);
        auto *edit = page.findChild<QTextEdit *>(QStringLiteral("textEdit"));
        auto *size = page.findChild<QLabel *>(QStringLiteral("sizelabel"));
        auto *submit = page.findChild<QWidget *>(QStringLiteral("submitBtn"));
        // Submit starts disabled. It needs at least five characters, like canSubmit in the rules
        // test, where 4 is refused and 5 allowed.
        QVERIFY(!submit->isEnabled());
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("abcd"));
        QVERIFY(!submit->isEnabled());
        // The counter reads length/120.
        QCOMPARE(size->text(), QStringLiteral("4/120"));
        QTest::keyClicks(edit, QStringLiteral("e"));
        QVERIFY(submit->isEnabled());
        // Backspace back to four characters disables submit again.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(!submit->isEnabled());
        // A paste of 130 characters keeps the first 120.
        QString text;
        // Builds 130 characters cycling through a to z.
        for (int i = 0; i < 130; ++i)
            text += QChar('a' + i % 26);
        edit->clear();
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->toPlainText(), text.left(120));
        QCOMPARE(size->text(), QStringLiteral("120/120"));
        // Typing in the middle of a full box removes the last character of the text.
        QTextCursor c = edit->textCursor();
        c.setPosition(10);
        edit->setTextCursor(c);
        QTest::keyClicks(edit, QStringLiteral("Z"));
        // Trace: Z goes in at position 10, and the old character at position 119 is dropped. The
        // text is the first 10, then Z, then the next 109, so the length stays 120.
        QCOMPARE(edit->toPlainText(), text.left(10) + "Z" + text.mid(10, 109));
        QCOMPARE(size->text(), QStringLiteral("120/120"));
    }

    void aboutVersionAndUpdate()
    {
        // Parses month-name dates in the __DATE__ layout, with a space-padded day, into
        // year/month/day with zero padding: "Feb  3 2023" gives "2023/02/03".
        QCOMPARE(QnLynAboutWidget::buildDateFrom(QStringLiteral("Feb  3 2023")),
                 QStringLiteral("2023/02/03"));
        QCOMPARE(QnLynAboutWidget::buildDateFrom(QStringLiteral("Dec 10 2026")),
                 QStringLiteral("2026/12/10"));
        // The build time comes back unchanged.
        QCOMPARE(QnLynAboutWidget::buildTimeFrom(QStringLiteral("10:04:33")), QStringLiteral("10:04:33"));
        QnLynAboutWidget page;
        page.show();
        page.setUpdateInfo(false, QStringLiteral("1.0.6"));
        auto *version = page.findChild<QLabel *>(QStringLiteral("versionLabel"));
        // The label joins a prefix, the version, build date and build time, with two spaces
        // between the last three.
        QCOMPARE(version->text(),
                 QStringLiteral("昆洛传屏 当前版本：1.0.6  ") + page.buildDate() + "  " + page.buildTime());
        QSignalSpy update(&page, &QnLynAboutWidget::updateProgram);
        QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("updateBtn")), Qt::LeftButton);
        // With no update, the update button emits nothing.
        QCOMPARE(update.count(), 0);
        page.setUpdateInfo(true, QStringLiteral("1.0.6"));
        // With an update, the label shows a dot and the button emits updateProgram.
        QVERIFY(page.findChild<QnSettingUpdateLabel *>(QStringLiteral("updatelabel"))->showDot());
        QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("updateBtn")), Qt::LeftButton);
        QCOMPARE(update.count(), 1);
    }

    // The feedback POST on the loopback fixture: reply table, body, token header.
    void feedbackPost_data()
    {
        // Rows: HTTP status, reply body, token, whether the feature button is picked, and the
        // expected feedbackAnswered value. Only the row with status 200 and code 200 expects 1;
        // every other row expects 2.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("feature");
        QTest::addColumn<int>("outcome");
        QTest::newRow("500") << 500 << QByteArray("{}") << QString() << false << 2;
        QTest::newRow("200 code 200")
            << 200 << QByteArray("{\"code\":200}") << QStringLiteral("tok") << true << 1;
        // A 200 reply without a code counts as a failure, just like an error status.
        QTest::newRow("200 code missing") << 200 << QByteArray("{\"msg\":\"x\"}") << QString() << false << 2;
        // A 401 with a token still fails, but the token header is still sent.
        QTest::newRow("401") << 401 << QByteArray("{\"code\":401}") << QStringLiteral("tok") << false << 2;
    }
    void feedbackPost()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(bool, feature);
        QFETCH(int, outcome);
        QnHttpFixture fixture;
        QVERIFY(fixture.listen());
        const QString path = QStringLiteral("/gateway/basic/feedbackManage/hero/addFeedback");
        fixture.setRoute("POST", path, QnHttpResponse::raw(status, body, "application/json"));
        // The manager is pointed at the fixture's base URL, so the real request reaches the
        // loopback server.
        QnLynInterNetWorkManager manager(fixture.baseUrl());
        QnLynAboutWidget page;
        page.setNetworkManager(&manager);
        // An empty token must leave the access_token header out entirely, as the hasHeader check
        // below requires.
        page.setToken(token);
        showActive(&page);
        // Without this click the sent type is 1; with it the type is 2.
        if (feature)
            QTest::mouseClick(page.findChild<QRadioButton *>(QStringLiteral("fradioButton")), Qt::LeftButton);
        auto *edit = page.findChild<QTextEdit *>(QStringLiteral("textEdit"));
        edit->setFocus();
        // The pasted text has six characters, enough to enable submit, which needs five.
        QApplication::clipboard()->setText(QStringLiteral("画面卡顿严重"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        auto *contact = page.findChild<QLineEdit *>(QStringLiteral("numLineEdit"));
        contact->setFocus();
        QTest::keyClicks(contact, QStringLiteral("13800000000"));
        QSignalSpy answered(&page, &QnLynAboutWidget::feedbackAnswered);
        QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("submitBtn")), Qt::LeftButton);
        QVERIFY(answered.wait(5000));
        QCOMPARE(answered.at(0).at(0).toInt(), outcome);
        // Exactly one request: one click sends once.
        QCOMPARE(fixture.requests().size(), 1);
        const QnHttpRecordedRequest request = fixture.requests().first();
        QCOMPARE(request.path, path);
        QCOMPARE(request.hasHeader("access_token"), !token.isEmpty());
        if (!token.isEmpty())
            QCOMPARE(request.header("access_token"), token.toUtf8());
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(sent.value("feedbackInfo").toString(), QStringLiteral("画面卡顿严重"));
        QCOMPARE(sent.value("feedbackType").toInt(), feature ? 2 : 1);
        QCOMPARE(sent.value("feedbackMobile").toString(), QStringLiteral("13800000000"));
        // Submit is enabled again after the reply, whatever the outcome.
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("submitBtn"))->isEnabled());
    }

    // A reply after the page is gone is dropped.
    void feedbackReplyAfterPageGone()
    {
        QnHttpFixture fixture;
        QVERIFY(fixture.listen());
        QnHttpResponse slow = QnHttpResponse::raw(200, "{\"code\":200}", "application/json");
        // A 300 ms delay keeps the request in flight while the page is deleted.
        slow.delayMs = 300;
        fixture.setRoute("POST", QStringLiteral("/gateway/basic/feedbackManage/hero/addFeedback"), slow);
        QnLynInterNetWorkManager manager(fixture.baseUrl());
        // Created on the heap so it can be deleted while the request is pending.
        auto *page = new QnLynAboutWidget;
        page->setNetworkManager(&manager);
        page->show();
        // Five characters set directly meet the minimum, so this test needs neither focus nor an
        // active window.
        page->findChild<QTextEdit *>(QStringLiteral("textEdit"))->setPlainText(QStringLiteral("12345"));
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("submitBtn")), Qt::LeftButton);
        // Waits until the fixture has the request, so the deletion falls after the send but before
        // the reply.
        QTRY_COMPARE(fixture.requests().size(), 1);
        // Collects visible top-level float tips. Comparing the set before and after ignores tips
        // left over from earlier tests.
        auto tips = [] {
            QSet<QWidget *> shown;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == QStringLiteral("QnFloatTip"))
                    shown << w;
            return shown;
        };
        const QSet<QWidget *> before = tips();
        delete page;
        // 600 ms covers the 300 ms reply delay with room to spare.
        QTest::qWait(600);
        // No new tip appeared, so the reply that came after the page was gone was dropped.
        QVERIFY((tips() - before).isEmpty());
    }

    void whatsNewDialog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("UpdateContext.ini"));
        {
            // Scoped so the QSettings object writes the file when it is destroyed, before the
            // dialog reads it.
            QSettings ini(path, QSettings::IniFormat);
            ini.setIniCodec("UTF-8");
            ini.setValue(QStringLiteral("Default/1.0.6.1"), QStringLiteral("第一行\n第二行"));
            ini.setValue(QStringLiteral("Default/1.0.5.9"), QStringLiteral("old"));
        }
        QPointer<UpdateContextDlg> dialog = new UpdateContextDlg;
        dialog->initUI(path);
        QVERIFY(dialog->hasContext());
        QCOMPARE(dialog->versionText(), QStringLiteral("更新至1.0.6.1"));
        QCOMPARE(dialog->notesText(), QStringLiteral("第一行\n第二行"));
        // Reading the notes deletes the file, so the same notes are not shown twice.
        QVERIFY(!QFile::exists(path));
        dialog->showContext();
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("btnOk")), Qt::LeftButton);
        // The QPointer turns null once the dialog deletes itself after OK.
        QTRY_VERIFY(dialog.isNull()); // deleted on close
        // A second dialog on the now missing file has no content, and showContext leaves it
        // hidden.
        auto *again = new UpdateContextDlg;
        again->initUI(path);
        again->showContext();
        QVERIFY(!again->hasContext());
        QVERIFY(!again->isVisible());
        delete again;
    }

    // With only userName set, displayName gives the userName; once name is set, the name is given,
    // markup and all.
    void personalCenterStandIn()
    {
        QnLynPersonalCenterWidget page;
        LoginUserInfo info;
        info.userName = QStringLiteral("13800000000");
        page.setUserInfo(info);
        QCOMPARE(page.userInfo().displayName(), QStringLiteral("13800000000"));
        info.name = QStringLiteral("<i>王老师</i>");
        page.setUserInfo(info);
        QCOMPARE(page.userInfo().displayName(), QStringLiteral("<i>王老师</i>"));
    }

private:
    // A member, so the translator lives for the whole run; installTranslator keeps a pointer to
    // it, not a copy.
    QTranslator m_translator;
};

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TstSenderPages)
#include "tst_senderpages.moc"
