/*
 * Tests frameless-window support in two layers. The first layer is the pure NcFrameless functions:
 * edge hit testing, resize arithmetic with a minimum size, and cursor choice. Data rows check them
 * against the fixed rectangle kRect. The second layer is NcFramelessHelper attached to real
 * widgets, driven by synthetic mouse events and checked through frameGeometry, window flags,
 * attributes and cursor shape. Each widget test configures the helper, attaches it, shows the
 * window and waits for exposure before sending any event.
 */
#include "client/ui/NcFramelessGeometry.h"
#include "client/ui/NcFramelessHelper.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Registering NcEdgeZones as a metatype is what lets it be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(NcEdgeZones)

class TstNcFramelessHelper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QnWindowTest::guardResources(); }
    void edgeZones_data();
    void edgeZones();
    void resized_data();
    void resized();
    void cursorShape_data();
    void cursorShape();

    void attachMakesFramelessAndDetachRestores();
    void dragMovesWindow_data();
    void dragMovesWindow();
    void dragBorderResizes();
    void rightButtonIgnored();
    void childStillGetsClicks();
    void hoverCursor();
};

namespace {
// A press, one move with the button held and a release, as a window receives them.
void drag(QWidget *w, Qt::MouseButton button, const QPoint &from, const QPoint &to)
{
    // The move is built by hand so that the held button is in its buttons mask, which makes it
    // look like a drag. The changing-button argument is NoButton because a move changes no button.
    // The global position is mapped from the widget so both coordinates agree.
    QTest::mousePress(w, button, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, button, {}, to);
}

// QRect::right() here is 399, but the edge rows below treat x + width (400) as the right edge.
const QRect kRect(100, 200, 300, 150); // x 100..400, y 200..350 (edges inclusive)

// Rows only state the four sides. Corners are derived as conjunctions and onEdges as the
// disjunction. For example, zones(true, false, true, false) sets left, top, topLeft and onEdges,
// and leaves every other flag false.
NcEdgeZones zones(bool l, bool r, bool t, bool b)
{
    NcEdgeZones z;
    z.left = l;
    z.right = r;
    z.top = t;
    z.bottom = b;
    z.topLeft = t && l;
    z.bottomLeft = b && l;
    z.topRight = t && r;
    z.bottomRight = b && r;
    z.onEdges = l || r || t || b;
    return z;
}
} // namespace

void TstNcFramelessHelper::edgeZones_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<NcEdgeZones>("expected");
    // The left band is 10 pixels wide: 110 is 10 right of x = 100 and counts, while 111 in the
    // next row does not.
    QTest::newRow("10 inside left counts") << QPoint(110, 275) << zones(true, false, false, false);
    QTest::newRow("11 inside left does not") << QPoint(111, 275) << zones(false, false, false, false);
    QTest::newRow("on left edge") << QPoint(100, 275) << zones(true, false, false, false);
    QTest::newRow("one left of the window") << QPoint(99, 275) << zones(false, false, false, false);
    // The right band is measured back from x + width = 400, so it covers 390..400; 389 and 401
    // both fall outside.
    QTest::newRow("right at x+w") << QPoint(400, 275) << zones(false, true, false, false);
    QTest::newRow("right 10 inside x+w") << QPoint(390, 275) << zones(false, true, false, false);
    QTest::newRow("right 11 inside x+w") << QPoint(389, 275) << zones(false, false, false, false);
    QTest::newRow("past x+w") << QPoint(401, 275) << zones(false, false, false, false);
    // The top band works the same way from y = 200: 210 counts and 211 does not.
    QTest::newRow("top 10") << QPoint(250, 210) << zones(false, false, true, false);
    QTest::newRow("top 11") << QPoint(250, 211) << zones(false, false, false, false);
    QTest::newRow("bottom at y+h") << QPoint(250, 350) << zones(false, false, false, true);
    // (105, 205) lies within 10 of both the left and top edges, so both sides and the topLeft
    // corner are set.
    QTest::newRow("top-left corner") << QPoint(105, 205) << zones(true, false, true, false);
    QTest::newRow("bottom-right corner") << QPoint(400, 350) << zones(false, true, false, true);
    QTest::newRow("top-right corner") << QPoint(395, 200) << zones(false, true, true, false);
    QTest::newRow("bottom-left corner") << QPoint(100, 345) << zones(true, false, false, true);
    QTest::newRow("middle") << QPoint(250, 275) << zones(false, false, false, false);
}

void TstNcFramelessHelper::edgeZones()
{
    QFETCH(QPoint, point);
    QFETCH(NcEdgeZones, expected);
    QVERIFY(NcFrameless::edgeZones(point, kRect) == expected);
}

void TstNcFramelessHelper::resized_data()
{
    // press holds the zones grabbed at mouse-down, point is the current pointer, and minimum is
    // the size limit. valid says whether a rect comes back at all.
    QTest::addColumn<NcEdgeZones>("press");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRect>("expected");
    // kRect: left 100, top 200, right() 399, bottom() 349.
    QTest::newRow("right edge outwards") << zones(false, true, false, false) << QPoint(450, 0) << QSize()
                                         << true << QRect(QPoint(100, 200), QPoint(450, 349));
    // The pointer's x becomes the new left edge directly. Its y of 0 is ignored because the top
    // edge was not pressed.
    QTest::newRow("left edge inwards") << zones(true, false, false, false) << QPoint(150, 0) << QSize()
                                       << true << QRect(QPoint(150, 200), QPoint(399, 349));
    // A corner press moves both of its edges to the pointer, here left 90 and top 180.
    QTest::newRow("top-left corner wins") << zones(true, false, true, false) << QPoint(90, 180) << QSize()
                                          << true << QRect(QPoint(90, 180), QPoint(399, 349));
    // The pointer becomes the inclusive right() and bottom(), so (500, 400) gives right() 500, not
    // 499.
    QTest::newRow("bottom-right corner") << zones(false, true, false, true) << QPoint(500, 400) << QSize()
                                         << true << QRect(QPoint(100, 200), QPoint(500, 400));
    // A left edge at 420 would lie past right() 399, so no rect is returned.
    QTest::newRow("left dragged past right: invalid")
        << zones(true, false, false, false) << QPoint(420, 0) << QSize() << false << QRect();
    QTest::newRow("bottom dragged above top: invalid")
        << zones(false, false, false, true) << QPoint(0, 150) << QSize() << false << QRect();
    // Left at 300 would give a width of 399 - 300 + 1 = 100, below 200. The whole rect is then
    // left as kRect rather than clamped to the minimum.
    QTest::newRow("left below minimum width keeps the left edge")
        << zones(true, false, false, false) << QPoint(300, 0) << QSize(200, 0) << true
        << QRect(QPoint(100, 200), QPoint(399, 349));
    // Right at 200 gives a width of 101, which is below 200, so the rect is unchanged.
    QTest::newRow("right below minimum width keeps the right edge")
        << zones(false, true, false, false) << QPoint(200, 0) << QSize(200, 0) << true
        << QRect(QPoint(100, 200), QPoint(399, 349));
    // Top at 300 gives a height of 50, which is below 100, so the rect is unchanged.
    QTest::newRow("top below minimum height keeps the top edge")
        << zones(false, false, true, false) << QPoint(0, 300) << QSize(0, 100) << true
        << QRect(QPoint(100, 200), QPoint(399, 349));
    // Right at 299 gives a width of exactly 200, which is accepted, so the minimum is inclusive.
    QTest::newRow("right at minimum width")
        << zones(false, true, false, false) << QPoint(299, 0) << QSize(200, 0) << true
        << QRect(QPoint(100, 200), QPoint(299, 349));
}

void TstNcFramelessHelper::resized()
{
    QFETCH(NcEdgeZones, press);
    QFETCH(QPoint, point);
    QFETCH(QSize, minimum);
    QFETCH(bool, valid);
    QFETCH(QRect, expected);
    // Rows with a default, invalid QSize mean "no minimum" and are passed on as 0x0.
    const auto r = NcFrameless::resized(kRect, press, point, minimum.isValid() ? minimum : QSize(0, 0));
    QCOMPARE(r.has_value(), valid);
    // The optional is dereferenced only when a rect was expected.
    if (valid)
        QCOMPARE(*r, expected);
}

void TstNcFramelessHelper::cursorShape_data()
{
    QTest::addColumn<NcEdgeZones>("zones");
    QTest::addColumn<int>("shape");
    // The top-left/bottom-right diagonal uses SizeFDiagCursor and the top-right/bottom-left
    // diagonal uses SizeBDiagCursor. Corners take precedence over the single-side cursors.
    QTest::newRow("top-left") << zones(true, false, true, false) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << zones(false, true, false, true) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << zones(false, true, true, false) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << zones(true, false, false, true) << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << zones(true, false, false, false) << int(Qt::SizeHorCursor);
    QTest::newRow("bottom") << zones(false, false, false, true) << int(Qt::SizeVerCursor);
    QTest::newRow("none") << zones(false, false, false, false) << int(Qt::ArrowCursor);
}

void TstNcFramelessHelper::cursorShape()
{
    QFETCH(NcEdgeZones, zones);
    QFETCH(int, shape);
    // Shapes are compared as ints, matching the int column.
    QCOMPARE(int(NcFrameless::cursorShape(zones)), shape);
}

void TstNcFramelessHelper::attachMakesFramelessAndDetachRestores()
{
    QWidget window;
    window.resize(300, 200);
    // The window is shown before attaching, so the test covers the helper re-showing it after the
    // flag change.
    window.show();
    // The flags are captured before attach so the comparison after the helper is gone is exact.
    const Qt::WindowFlags original = window.windowFlags();
    // The helper has no parent and is deleted by hand, so its destructor is what undoes the
    // attach.
    auto *helper = new NcFramelessHelper;
    helper->attachWidget(&window);
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(window.testAttribute(Qt::WA_Hover));
    QVERIFY(window.hasMouseTracking());
    QVERIFY(window.isVisible());   // changing flags hides a window: the helper shows it again
    helper->attachWidget(&window); // a second attach is harmless
    // Deleting the helper must restore the original flags, clear WA_Hover and mouse tracking, and
    // leave the window visible.
    delete helper;
    QCOMPARE(window.windowFlags(), original);
    QVERIFY(!window.testAttribute(Qt::WA_Hover));
    QVERIFY(!window.hasMouseTracking());
    QVERIFY(window.isVisible());
}

void TstNcFramelessHelper::dragMovesWindow_data()
{
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QPoint>("pressAt");
    QTest::newRow("movable, middle") << true << QPoint(150, 100);
    // With resizing off, a press 3 pixels from the left is not a resize grip, so it starts a move
    // instead.
    QTest::newRow("resizing off, press on a border moves") << false << QPoint(3, 100);
}

void TstNcFramelessHelper::dragMovesWindow()
{
    QFETCH(bool, resizable);
    QFETCH(QPoint, pressAt);
    QWidget window;
    window.setGeometry(200, 200, 300, 200);
    // The helper is declared after the window, so it is destroyed first, while the window still
    // exists.
    NcFramelessHelper helper(&window);
    helper.setResizable(resizable);
    helper.attachWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.frameGeometry();
    drag(&window, Qt::LeftButton, pressAt, pressAt + QPoint(40, 25));
    // A move shifts the frame by exactly the pointer delta (40, 25) and keeps the size.
    QCOMPARE(window.frameGeometry().topLeft(), before.topLeft() + QPoint(40, 25));
    QCOMPARE(window.size(), before.size());
}

void TstNcFramelessHelper::dragBorderResizes()
{
    QWidget window;
    window.setGeometry(200, 200, 300, 200);
    window.setMinimumSize(150, 100);
    NcFramelessHelper helper(&window);
    // Moving is off, so any press that does not resize must leave the geometry alone. The failed
    // resizes and the middle drag below rely on this.
    helper.setMovable(false);
    helper.attachWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.frameGeometry();
    // With width 300, x = 297 sits 2 inside right() 299, well within the right band.
    const QPoint rightBorder(before.width() - 3, 100);
    drag(&window, Qt::LeftButton, rightBorder, rightBorder + QPoint(50, 0));
    // The pointer becomes the inclusive right edge. Dragging from local 297 to 347 sets right() to
    // 347, so the width is 348 = 300 + 50 - 2.
    QCOMPARE(window.frameGeometry().width(), before.width() + 50 - 2);
    QCOMPARE(window.frameGeometry().left(), before.left());
    // Dragging the right border past the left one: the window keeps its geometry.
    const QRect wide = window.frameGeometry();
    // In a 348-wide window, x = 346 is on the right border. Dragging it to -40, past the left
    // edge, gives no valid rect, so nothing changes.
    drag(&window, Qt::LeftButton, QPoint(wide.width() - 2, 100), QPoint(-40, 100));
    QCOMPARE(window.frameGeometry(), wide);
    // Below the minimum width: the dragged edge stays.
    drag(&window, Qt::LeftButton, QPoint(wide.width() - 2, 100), QPoint(60, 100));
    // Right at local 60 would give a width of 61, below the 150 minimum, so the geometry stays as
    // it was.
    QCOMPARE(window.frameGeometry(), wide);

    // Not movable: a drag in the middle changes nothing.
    const QRect after = window.frameGeometry();
    // (100, 100) is far from every border. With moving off, the drag does nothing.
    drag(&window, Qt::LeftButton, QPoint(100, 100), QPoint(160, 140));
    QCOMPARE(window.frameGeometry(), after);
}

void TstNcFramelessHelper::rightButtonIgnored()
{
    QWidget window;
    window.setGeometry(200, 200, 300, 200);
    NcFramelessHelper helper(&window);
    helper.attachWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.frameGeometry();
    // The two presses cover the move case (middle) and the resize case (left border). Neither may
    // act with the right button.
    for (const QPoint p : {QPoint(150, 100), QPoint(2, 100)})
        drag(&window, Qt::RightButton, p, p + QPoint(30, 30));
    QCOMPARE(window.frameGeometry(), before);
}

void TstNcFramelessHelper::childStillGetsClicks()
{
    QWidget window;
    window.resize(300, 200);
    // The window owns the button and deletes it.
    auto *button = new QPushButton(QStringLiteral("ok"), &window);
    button->setGeometry(100, 80, 80, 30);
    NcFramelessHelper helper(&window);
    helper.attachWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(button, &QPushButton::clicked);
    // A click on a child must reach it and not be taken by the helper.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    // Events on the window itself reach it too.
    struct Counter : QObject
    {
        int presses = 0;
        // Returning false lets the press carry on to the window. The filter only counts events.
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The bool converts to 0 or 1, so only presses are counted.
            presses += e->type() == QEvent::MouseButtonPress;
            return false;
        }
    } counter;
    window.installEventFilter(&counter); // runs after the helper's filter
    // (20, 20) lies past the 10-pixel border band, on the window body.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(20, 20));
    // Exactly one press is counted; the release is not.
    QCOMPARE(counter.presses, 1);
}

void TstNcFramelessHelper::hoverCursor()
{
    QWidget window;
    window.setGeometry(200, 200, 300, 200);
    NcFramelessHelper helper(&window);
    helper.attachWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // (2, 100) is in the left band of the 300x200 window, so it shows a horizontal resize cursor.
    QTest::mouseMove(&window, QPoint(2, 100));
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    // (298, 198) is near both the right and bottom edges, so it shows the bottom-right diagonal
    // cursor.
    QTest::mouseMove(&window, QPoint(298, 198));
    QCOMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(&window, QPoint(150, 100));
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

    // A maximized window shows no resize cursors.
    window.showMaximized();
    // QTRY_VERIFY polls until the window manager has maximized the window or the timeout ends.
    QTRY_VERIFY(window.isMaximized());
    // A point in the left band must give the arrow cursor while the window is maximized.
    QTest::mouseMove(&window, QPoint(2, 100));
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

// QTEST_MAIN creates the QApplication that the widget tests need.
QTEST_MAIN(TstNcFramelessHelper)
#include "tst_ncframelesshelper.moc"
