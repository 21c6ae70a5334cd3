/*
 * Checks the client's window widgets: the prompt and message dialogs, the splash form, the
 * translucent ash overlay, the loading-dot animations and the connect-waiting overlay. Modal cases
 * schedule their clicks with whenModal before calling the blocking static show function, so the
 * clicks run inside the dialog's nested event loop and decide its return value. Pixel cases render
 * a widget into a transparent ARGB image and measure the opaque area with whiteBox. Fonts are
 * installed once in initTestCase, before any text is measured.
 */
#include "client/ui/NcFramelessHelper.h"
#include "client/ui/QnAshWidget.h"
#include "client/ui/QnFonts.h"
#include "client/ui/QnLoadingWidget.h"
#include "client/ui/QnLynClientStartWidget.h"
#include "client/ui/QnLynConnectWaittingWidget.h"
#include "client/ui/QnLynPromptDialog.h"
#include "client/ui/QnMessageDialog.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs action on the active modal dialog once the dialog's nested loop runs.
void whenModal(std::function<void(QWidget *)> action)
{
    // A zero timeout only posts the call, so it runs after exec() has entered its loop and a modal
    // widget exists. A failing QVERIFY inside returns from the lambda only, but the failure is
    // still recorded.
    QTimer::singleShot(0, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        action(modal);
    });
}

// Returns the bounding rectangle of every pixel whose alpha is above 128, or an empty QRect when
// there is none.
QRect whiteBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

class TstQnWindowKit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QnWindowTest::guardResources();
        // Installed before any case builds a widget, so later metric checks measure with these
        // fonts.
        QnFonts::install();
    }

    void promptTexts_data();
    void promptTexts();
    void promptRunsModally_data();
    void promptRunsModally();
    void promptIsFramelessAndFixed();

    void messageDialogButtons_data();
    void messageDialogButtons();
    void messageDialogCloseButton();
    void messageDialogCentresOnAnchor();
    void messageDialogTitleCentred_data();
    void messageDialogTitleCentred();

    void splashForm();
    void splashTextsFit();
    void ashOpacity();
    void loadingSteps();
    void loadingScalesAndCentres();
    void waitingCancelHidesFirst();
    void waitingWithoutCancel();
};

void TstQnWindowKit::promptTexts_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shownTitle");
    // An empty title gives an empty title label rather than a default.
    QTest::newRow("cap prompt: empty title line")
        << QStringLiteral("单次上传图片数量不超过9张") << QString() << QString();
    QTest::newRow("titled") << QStringLiteral("远程控制功能已被占用") << QStringLiteral("桌面同步")
                            << QStringLiteral("桌面同步");
    // With an empty message, the default title 提示 is kept and the given title is ignored.
    QTest::newRow("empty message keeps 提示")
        << QString() << QStringLiteral("桌面同步") << QStringLiteral("提示");
}

void TstQnWindowKit::promptTexts()
{
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, shownTitle);
    QnLynPromptDialog dialog;
    dialog.prepare(message, title);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("titlelabel"))->text(), shownTitle);
    auto *msg = dialog.findChild<QLabel *>(QStringLiteral("msglabe"));
    QCOMPARE(msg->text(), message);
    // The message label is plain text, so markup in a message is shown as written.
    QCOMPARE(msg->textFormat(), Qt::PlainText);
}

void TstQnWindowKit::promptRunsModally_data()
{
    QTest::addColumn<bool>("pressButton");
    QTest::addColumn<int>("result");
    // The closeBtn button returns 1, while Escape rejects and returns 0.
    QTest::newRow("知道了") << true << 1;
    QTest::newRow("Escape") << false << 0;
}

void TstQnWindowKit::promptRunsModally()
{
    QFETCH(bool, pressButton);
    QFETCH(int, result);
    whenModal([pressButton](QWidget *modal) {
        auto *button = modal->findChild<QPushButton *>(QStringLiteral("closeBtn"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("知道了"));
        if (pressButton)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QTest::keyClick(modal, Qt::Key_Escape);
    });
    QCOMPARE(QnLynPromptDialog::showPrompt(QStringLiteral("单次上传文档数量不超过9个"), QString()), result);
}

void TstQnWindowKit::promptIsFramelessAndFixed()
{
    QnLynPromptDialog dialog;
    dialog.prepare(QStringLiteral("m"), QStringLiteral("t"));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    auto *helper = dialog.findChild<NcFramelessHelper *>();
    QVERIFY(helper);
    // The helper neither moves nor resizes the dialog, so the drag from (30, 30) to (90, 80) must
    // leave its position unchanged.
    QVERIFY(!helper->isMovable());
    QVERIFY(!helper->isResizable());
    dialog.move(300, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint before = dialog.pos();
    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseMove(&dialog, QPoint(90, 80));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(90, 80));
    QCOMPARE(dialog.pos(), before);
}

void TstQnWindowKit::messageDialogButtons_data()
{
    QTest::addColumn<bool>("showCancel");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    // Escape and Cancel both give 0 and OK gives 1, whether or not Cancel is shown. With the last
    // argument false, closeBtn stays hidden.
    QTest::newRow("with Cancel, Esc") << true << QString() << 0;
    QTest::newRow("with Cancel, Cancel") << true << QStringLiteral("cancelButton") << 0;
    QTest::newRow("with Cancel, OK") << true << QStringLiteral("okButton") << 1;
    QTest::newRow("OK only, Esc") << false << QString() << 0;
    QTest::newRow("OK only, OK") << false << QStringLiteral("okButton") << 1;
}

void TstQnWindowKit::messageDialogButtons()
{
    QFETCH(bool, showCancel);
    QFETCH(QString, press);
    QFETCH(int, result);
    whenModal([showCancel, press](QWidget *modal) {
        QCOMPARE(modal->findChild<QPushButton *>(QStringLiteral("cancelButton"))->isVisible(), showCancel);
        QVERIFY(modal->findChild<QPushButton *>(QStringLiteral("okButton"))->isVisible());
        QVERIFY(!modal->findChild<QPushButton *>(QStringLiteral("closeBtn"))->isVisible());
        QCOMPARE(modal->findChild<QLabel *>(QStringLiteral("titleLabel"))->textFormat(), Qt::PlainText);
        QCOMPARE(modal->findChild<QLabel *>(QStringLiteral("label"))->textFormat(), Qt::PlainText);
        if (press.isEmpty())
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            QTest::mouseClick(modal->findChild<QPushButton *>(press), Qt::LeftButton);
    });
    QCOMPARE(QnMessageDialog::showMessage(QStringLiteral("接收端正在使用中，是否继续？"),
                                          QStringLiteral("提示"), showCancel, false),
             result);
}

void TstQnWindowKit::messageDialogCloseButton()
{
    whenModal([](QWidget *modal) {
        auto *close = modal->findChild<QPushButton *>(QStringLiteral("closeBtn"));
        QVERIFY(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
    });
    // With the close button shown, clicking it closes the dialog with 0.
    QCOMPARE(QnMessageDialog::showMessage(QStringLiteral("text"), QStringLiteral("title"), true, true), 0);
}

void TstQnWindowKit::messageDialogCentresOnAnchor()
{
    QWidget anchor;
    anchor.setGeometry(400, 300, 200, 100);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    QnMessageDialog dialog;
    QCOMPARE(dialog.size(), QSize(370, 231));
    dialog.centreOn(&anchor);
    const QPoint p = anchor.mapToGlobal(QPoint(0, 0));
    // Smaller anchor: negative offsets, truncated toward zero.
    QCOMPARE(dialog.pos(), p + QPoint((200 - 370) / 2, (100 - 231) / 2));
    // (100 − 231) / 2 is −131 / 2, which C++ truncates to −65, not −66.
    QCOMPARE(dialog.pos(), p + QPoint(-85, -65));
}

void TstQnWindowKit::messageDialogTitleCentred_data()
{
    QTest::addColumn<bool>("showCancel");
    QTest::addColumn<bool>("showClose");
    QTest::newRow("OK only") << false << false;
    QTest::newRow("OK and Cancel") << true << false;
    QTest::newRow("with close button") << true << true;
}

// The title is centred on the dialog whether the close button shows or not.
void TstQnWindowKit::messageDialogTitleCentred()
{
    QFETCH(bool, showCancel);
    QFETCH(bool, showClose);
    QnMessageDialog dialog;
    dialog.setup(QStringLiteral("已有一个程序正在运行"), QStringLiteral("提示"), showCancel, showClose);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *title = dialog.findChild<QLabel *>(QStringLiteral("titleLabel"));
    QCOMPARE(title->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    const QRect r(title->mapTo(&dialog, QPoint(0, 0)), title->size());
    // Compares the label's centre with the dialog's centre. QRect::right() is left + width − 1,
    // hence the + 1. One pixel of difference is allowed.
    const double offset = (r.left() + r.right() + 1) / 2.0 - dialog.width() / 2.0;
    QVERIFY2(qAbs(offset) <= 1.0, qPrintable(QStringLiteral("title %1 px off centre").arg(offset)));
}

void TstQnWindowKit::splashForm()
{
    QnLynClientStartWidget splash;
    QCOMPARE(splash.size(), QSize(410, 460));
    // The flags are compared exactly, so any extra window flag fails the check.
    QCOMPARE(splash.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
    QCOMPARE(splash.windowModality(), Qt::WindowModal);
    QVERIFY(splash.testAttribute(Qt::WA_TranslucentBackground));
    auto *helper = splash.findChild<NcFramelessHelper *>();
    QVERIFY(helper && helper->isMovable() && !helper->isResizable());
    QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("label"))->geometry(), QRect(185, 73, 48, 48));
    QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("昆洛传屏"));
    QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("label_3"))->geometry(), QRect(140, 200, 131, 22));
    QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("label_4"))->text(), QStringLiteral("正在启动..."));
}

void TstQnWindowKit::splashTextsFit()
{
    QnLynClientStartWidget splash;
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // For each label, the text must fit its width, its tight glyph box must fit its height, and
    // the label's own font must contain the first character.
    for (const char *name : {"label_2", "label_3", "label_4"}) {
        auto *label = splash.findChild<QLabel *>(QLatin1String(name));
        label->ensurePolished();
        const QFontMetrics fm(label->font());
        QVERIFY2(fm.horizontalAdvance(label->text()) <= label->width(), name);
        QVERIFY2(fm.tightBoundingRect(label->text()).height() <= label->height(), name);
        QVERIFY2(fm.inFont(label->text().at(0)), name);
    }
}

void TstQnWindowKit::ashOpacity()
{
    QnAshWidget ash;
    ash.resize(100, 60);
    // The centre pixel's alpha must be within 1 of round(0.6 × 255) = 153, and a corner pixel must
    // be more transparent than the centre.
    QCOMPARE(ash.opacity(), 0.6);
    QImage image(ash.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    ash.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QVERIFY(qAbs(qAlpha(image.pixel(50, 30)) - qRound(0.6 * 255)) <= 1);
    QCOMPARE(qAlpha(image.pixel(0, 0)) < qAlpha(image.pixel(50, 30)), true); // rounded corner

    // At opacity 0 no pixel is drawn above alpha 128, so the box is empty.
    ash.setOpacity(0);
    image.fill(Qt::transparent);
    ash.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QCOMPARE(whiteBox(image), QRect());
}

void TstQnWindowKit::loadingSteps()
{
    // The angle steps by 40 and wraps from 320 to 0, giving nine positions.
    QCOMPARE(QnLoadingDots::nextAngle(0), 40);
    QCOMPARE(QnLoadingDots::nextAngle(320), 0);
    QnFileLoadingFileWidget file;
    QnLoadingWidget login;
    // Both widgets are cast to their common base so the same checks run on each.
    for (QnLoadingDots *w : {static_cast<QnLoadingDots *>(&file), static_cast<QnLoadingDots *>(&login)}) {
        // The dots turn only while shown (see tst_qnidleanimations).
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(!w->isRunning());
        w->start();
        // A second start() still leaves a single QTimer child running at 100 ms.
        w->start();
        QVERIFY(w->isRunning());
        QCOMPARE(w->timer()->interval(), 100);
        QCOMPARE(w->findChildren<QTimer *>().size(), 1);
        // Reaching 80 takes at least two ticks.
        QTRY_VERIFY(w->angle() >= 80);
        w->stop();
        const int kept = w->angle();
        // 250 ms covers more than two intervals, so an unchanged angle shows stop() really halted
        // the timer. The kept angle is still a multiple of 40.
        QTest::qWait(250);
        QCOMPARE(w->angle(), kept);
        QCOMPARE(kept % 40, 0);
    }
}

void TstQnWindowKit::loadingScalesAndCentres()
{
    QnLoadingWidget w;
    w.resize(40, 200);
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRect box = whiteBox(image);
    QVERIFY(!box.isEmpty());
    // Dots on a circle of 30 units scaled by 0.4: within 12 + 6 * 0.4 pixels of the centre (20, 100).
    const QRect limit(20 - 15, 100 - 15, 30, 30);
    QVERIFY2(limit.contains(box), qPrintable(QStringLiteral("dots at %1,%2 %3x%4")
                                                 .arg(box.x())
                                                 .arg(box.y())
                                                 .arg(box.width())
                                                 .arg(box.height())));
    // Together with the 30-pixel limit, this keeps the drawn span between 19 and 30 pixels.
    QVERIFY(box.width() > 18 && box.height() > 18);
}

void TstQnWindowKit::waitingCancelHidesFirst()
{
    QnLynConnectWaittingWidget overlay;
    QCOMPARE(overlay.size(), QSize(221, 221));
    QVERIFY(overlay.testAttribute(Qt::WA_ShowModal));
    // The loading animation is already running when construction finishes.
    QVERIFY(overlay.loading()->isStarted());
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(
        overlay.findChild<QWidget *>(QStringLiteral("waittingframe"))->graphicsEffect());
    QVERIFY(effect);
    QCOMPARE(effect->opacity(), 0.7);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    // The lambda is connected before the spy and records visibility at the moment the signal is
    // emitted. That proves the overlay hides itself before emitting closeConnect.
    bool hiddenWhenSignalled = false;
    connect(&overlay, &QnLynConnectWaittingWidget::closeConnect, this,
            [&] { hiddenWhenSignalled = !overlay.isVisible(); });
    QSignalSpy spy(&overlay, &QnLynConnectWaittingWidget::closeConnect);
    auto *cancel = overlay.findChild<QPushButton *>(QStringLiteral("closeConnectBtn"));
    QCOMPARE(cancel->text(), QStringLiteral("取消连接"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QVERIFY(hiddenWhenSignalled);
}

void TstQnWindowKit::waitingWithoutCancel()
{
    QnLynConnectWaittingWidget overlay;
    auto *label = overlay.findChild<QLabel *>(QStringLiteral("label"));
    auto *loading = overlay.findChild<QWidget *>(QStringLiteral("widget"));
    const QRect labelBefore = label->geometry();
    QCOMPARE(loading->geometry(), QRect(10, 20, 201, 101));
    overlay.hideCancelButton();
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    // hideCancelButton moves both the label and the loading widget down by 20 pixels.
    QCOMPARE(label->geometry(), labelBefore.translated(0, 20));
    QCOMPARE(loading->geometry(), QRect(10, 40, 201, 101));
    QVERIFY(!overlay.findChild<QPushButton *>(QStringLiteral("closeConnectBtn"))->isVisible());
    QSignalSpy spy(&overlay, &QnLynConnectWaittingWidget::closeConnect);
    // A click at (110, 175) lands where the button would sit; with the button hidden, no
    // closeConnect is emitted.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(110, 175));
    QCOMPARE(spy.count(), 0);
    // The label still fits its text in the CJK font.
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());
}

QTEST_MAIN(TstQnWindowKit)
#include "tst_qnwindowkit.moc"
