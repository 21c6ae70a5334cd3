// The avatar crop: handle drags and pans, wheel zoom around the frame's centre and its limits, the
// clipped image, the size label, a wheel with no picture, an unloadable picture, and the buttons.

#include "qnloginbase/src/UI/ImageClipHelper.h"
#include "qnloginbase/src/UI/QnImageClip.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Builds the test picture so that every pixel names its own place: red is the column mod 256 and
// green is the row mod 256. A pixel read back from a crop therefore shows which picture column and
// row it came from; e.g. picture column 264 reads red 8.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 0));
    return image;
}

// Sends one vertical wheel event of the given angle delta at the widget's centre, with no pixel
// delta and no buttons. sendEvent delivers it straight away, so the zoom has changed by the time
// this returns.
void wheel(QWidget *widget, int delta)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Presses at from, sends a single move to from + offset, then releases there. The helper therefore
// sees the whole offset in one move event, which is what the expected frames in drags_data are
// worked out from.
void drag(QWidget *widget, const QPoint &from, const QPoint &offset)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    // QTest::mouseMove sends no buttons: send the move with the left button held.
    QMouseEvent move(QEvent::MouseMove, from + offset, widget->mapToGlobal(from + offset), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, from + offset);
}

} // namespace

class TestImageClip : public QObject
{
    Q_OBJECT
private:
    // Lives for the whole test case, so the picture written in initTestCase stays on disk for
    // every test that loads m_picture.
    QTemporaryDir m_dir;
    QString m_picture;

private Q_SLOTS:
    void initTestCase()
    {
        QnWindowTest::guardResources();
        QVERIFY(m_dir.isValid());
        m_picture = m_dir.filePath(QStringLiteral("picture.png"));
        // A 400x300 gradient. At zoom 10 it is shown at this size, and the expected rectangles
        // below are derived from it.
        QVERIFY(gradient(400, 300).save(m_picture));
    }

    void initialPlacement()
    {
        ImageClipHelper clip;
        clip.setFixedSize(525, 305);
        QVERIFY(clip.setImage(m_picture));
        // The 130 px frame is centred in the 525x305 widget: (525 - 130) / 2 = 197.5 gives 198,
        // and (305 - 130) / 2 = 87.5 gives 88.
        QCOMPARE(clip.cropFrame(), QRect(198, 88, 130, 130));
        // The picture is centred the same way: (525 - 400) / 2 = 62.5 gives 63, and (305 - 300) /
        // 2 = 2.5 gives 3. At zoom 10 it keeps its own size.
        QCOMPARE(clip.imageRect(), QRect(63, 3, 400, 300));
        QCOMPARE(clip.zoom(), 10);
        QCOMPARE(clip.sizeLabelText(), QStringLiteral("130*130"));
        // With room above the frame, the size label sits 5 px above the frame's top (88 - 5 = 83).
        QCOMPARE(clip.sizeLabelRect().bottomLeft(), QPoint(198, 83));
        const QImage cut = clip.clippedImage();
        QCOMPARE(cut.size(), QSize(130, 130));
        // Crop pixel (0, 0) is widget point (198, 88), which is picture point (198 - 63, 88 - 3) =
        // (135, 85).
        QCOMPARE(cut.pixel(0, 0), qRgb(135, 85, 0));
        // Crop pixel (129, 129) is picture point (264, 214). Its red wraps past 255 in gradient().
        QCOMPARE(cut.pixel(129, 129), qRgb(264 % 256, 214, 0));
    }

    void drags_data()
    {
        // Zones 1 to 8 are the handles from top-left to bottom-right in reading order; zone 9
        // moves the frame and zone 10 pans the picture when the press is outside the frame.
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QRect>("frame");
        // A corner follows the horizontal offset and keeps the opposite corner fixed. In the first
        // row, top-left +20 gives 130 - 20 = 110, and the bottom-right stays at (327, 217).
        QTest::addColumn<int>("zone");
        // Frame at start: (198, 88) to (327, 217), centre (262, 152).
        QTest::newRow("top-left +20,+5")
            << QPoint(198, 88) << QPoint(20, 5) << QRect(218, 108, 110, 110) << 1;
        // A top-middle drag resizes by dy only (130 - 10 = 120). The left and bottom edges stay,
        // so the right edge moves in to 317.
        QTest::newRow("top-middle uses dy")
            << QPoint(262, 88) << QPoint(7, 10) << QRect(198, 98, 120, 120) << 2;
        // A top-right drag grows by dx = 10 to 140 while the bottom-left stays at (198, 217), so
        // the top becomes 217 - 140 + 1 = 78.
        QTest::newRow("top-right +10,-4")
            << QPoint(327, 88) << QPoint(10, -4) << QRect(198, 78, 140, 140) << 3;
        // A left-middle drag uses dx = 10: the left edge moves to 208 with the top fixed, and the
        // bottom comes up to 207.
        QTest::newRow("left-middle uses dx")
            << QPoint(198, 152) << QPoint(10, 30) << QRect(208, 88, 120, 120) << 4;
        QTest::newRow("right-middle") << QPoint(327, 152) << QPoint(-30, 9) << QRect(198, 88, 100, 100) << 5;
        QTest::newRow("bottom-left") << QPoint(198, 217) << QPoint(-10, 0) << QRect(188, 88, 140, 140) << 6;
        QTest::newRow("bottom-middle uses dy")
            << QPoint(262, 217) << QPoint(50, 20) << QRect(198, 88, 150, 150) << 7;
        // Growth stops at the widget's bottom edge: 305 - 88 = 217. The frame stays square at that
        // size even though the drag was 300 px.
        QTest::newRow("bottom-right past both edges")
            << QPoint(327, 217) << QPoint(300, 300) << QRect(198, 88, 217, 217) << 8;
        // Growing to 280 would put the top at -62. The top is held at 0, which gives a size of 217
        // + 1 = 218 with the bottom-right still at (327, 217), so the left is 110.
        QTest::newRow("top-left past the top")
            << QPoint(198, 88) << QPoint(-150, 0) << QRect(110, 0, 218, 218) << 1;
        QTest::newRow("move") << QPoint(250, 150) << QPoint(-20, 30) << QRect(178, 118, 130, 130) << 9;
        // A moved frame stops at the right edge: 525 - 130 = 395.
        QTest::newRow("move past the right")
            << QPoint(250, 150) << QPoint(400, 0) << QRect(395, 88, 130, 130) << 9;
        QTest::newRow("move past the top-left")
            << QPoint(250, 150) << QPoint(-400, -400) << QRect(0, 0, 130, 130) << 9;
        // The press at (20, 20) is outside the frame, so the picture pans instead and the frame
        // stays put.
        QTest::newRow("pan outside") << QPoint(20, 20) << QPoint(30, 20) << QRect(198, 88, 130, 130) << 10;
    }
    void drags()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, offset);
        QFETCH(QRect, frame);
        QFETCH(int, zone);
        ImageClipHelper clip;
        clip.setFixedSize(525, 305);
        QVERIFY(clip.setImage(m_picture));
        clip.show();
        drag(&clip, from, offset);
        // zone() still reports the zone chosen at the press after the button is released.
        QCOMPARE(clip.zone(), zone);
        QCOMPARE(clip.cropFrame(), frame);
        QCOMPARE(clip.liveCropFrame(), frame);
        // Checked for every row, including the ones that overshoot the widget.
        QVERIFY(clip.rect().contains(clip.cropFrame()));
        if (zone == 10) {
            QCOMPARE(clip.imageRect(), QRect(63, 3, 400, 300).translated(offset));
            // Panning by (30, 20) moves the picture under the frame, so crop pixel (0, 0) now
            // comes from picture point (105, 65).
            QCOMPARE(clip.clippedImage().pixel(0, 0), qRgb(135 - 30, 85 - 20, 0));
        } else {
            QCOMPARE(clip.imageRect(), QRect(63, 3, 400, 300));
        }
    }

    void squareKeptWhenResizedPastEdge()
    {
        // A frame resized past an edge stays square (its width and height agree).
        const QRect bounds(0, 0, 525, 305);
        for (int zone = 1; zone <= 8; ++zone) {
            for (const QPoint &offset :
                 {QPoint(-500, -500), QPoint(500, 500), QPoint(500, -500), QPoint(-500, 500)}) {
                // Calls the two static steps directly, with no widget: first the raw drag result,
                // then its limitation to the 525x305 bounds, for every handle zone and for 500 px
                // offsets in all four diagonal directions.
                const QRect f = ImageClipHelper::limited(
                    bounds, ImageClipHelper::dragged(QRect(198, 88, 130, 130), zone, offset), zone);
                // Large offsets can push a handle past the opposite side and leave a frame with no
                // area. Only frames with area are checked for squareness.
                if (f.width() > 0 && f.height() > 0) {
                    QCOMPARE(f.width(), f.height());
                }
            }
        }
    }

    void cursorsFollowZones_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("shape");
        // One pixel inside the top-left corner (198, 88) still counts as that corner's handle.
        QTest::newRow("top-left") << QPoint(199, 89) << int(Qt::SizeFDiagCursor);
        // A point 2 px above the top edge, and likewise 2 px past the right edge or below the
        // bottom-left, still selects that edge's resize cursor.
        QTest::newRow("top") << QPoint(262, 86) << int(Qt::SizeVerCursor);
        QTest::newRow("right") << QPoint(329, 152) << int(Qt::SizeHorCursor);
        QTest::newRow("bottom-left") << QPoint(198, 219) << int(Qt::SizeBDiagCursor);
        QTest::newRow("inside") << QPoint(250, 150) << int(Qt::PointingHandCursor);
        QTest::newRow("outside") << QPoint(10, 10) << int(Qt::ArrowCursor);
    }
    void cursorsFollowZones()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, shape);
        ImageClipHelper clip;
        clip.setFixedSize(525, 305);
        clip.setImage(m_picture);
        clip.show();
        QTest::mouseMove(&clip, pos);
        // A move with no buttons held, delivered straight to the widget, so the hover cursor is
        // set before the shape is read.
        QMouseEvent move(QEvent::MouseMove, pos, clip.mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&clip, &move);
        QCOMPARE(int(clip.cursor().shape()), shape);
    }

    void zoomSteps_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QSize>("shown");
        // Each wheel event is one zoom step of 1, whatever the size of a positive delta. The shown
        // size is the picture times zoom / 10, e.g. 400 x 11 / 10 = 440.
        QTest::newRow("one up") << 120 << 1 << 11 << QSize(440, 330);
        QTest::newRow("30 up") << 120 << 30 << 40 << QSize(1600, 1200);
        // Zoom stops at 40: 10 + 35 would be 45, but it stays at 40, which is 1600x1200.
        QTest::newRow("35 up clamps") << 120 << 35 << 40 << QSize(1600, 1200);
        QTest::newRow("small delta is one step") << 1 << 1 << 11 << QSize(440, 330);
        QTest::newRow("5 down") << -120 << 5 << 5 << QSize(200, 150);
        // Zoom stops at 5 going down, which is 200x150.
        QTest::newRow("9 down clamps") << -120 << 9 << 5 << QSize(200, 150);
        // A zero delta counts as one step down, to zoom 9 and 360x270.
        QTest::newRow("zero delta is down") << 0 << 1 << 9 << QSize(360, 270);
    }
    void zoomSteps()
    {
        QFETCH(int, delta);
        QFETCH(int, steps);
        QFETCH(int, zoom);
        QFETCH(QSize, shown);
        ImageClipHelper clip;
        clip.setFixedSize(525, 305);
        QVERIFY(clip.setImage(m_picture));
        // Move the frame off-centre first so that the fixed point is not the picture's centre.
        clip.show();
        // Moves the frame by (-90, -40) to (108, 48). Its centre is then (172, 112), away from the
        // picture's centre.
        drag(&clip, QPoint(250, 150), QPoint(-90, -40));
        const QPoint c = clip.cropFrame().center();
        for (int i = 0; i < steps; ++i) {
            // Each step keeps the picture point under the frame's centre within a pixel.
            const QRect before = clip.imageRect();
            // The fraction of the picture's width and height that lies under the frame's centre
            // before the step. After the step, that same fraction must map back to the centre
            // within a pixel.
            const double px = double(c.x() - before.left()) / before.width();
            const double py = double(c.y() - before.top()) / before.height();
            wheel(&clip, delta);
            const QRect r = clip.imageRect();
            QVERIFY2(qAbs(r.left() + px * r.width() - c.x()) <= 1.0, qPrintable(QString::number(i)));
            QVERIFY(qAbs(r.top() + py * r.height() - c.y()) <= 1.0);
        }
        QCOMPARE(clip.zoom(), zoom);
        QCOMPARE(clip.shownSize(), shown);
        QCOMPARE(clip.imageRect().size(), shown);
        // Zooming changes only the picture; the frame and the crop keep their 130x130 size.
        QCOMPARE(clip.cropFrame().size(), QSize(130, 130));
        QCOMPARE(clip.clippedImage().size(), QSize(130, 130));
    }

    void wheelWithoutPicture()
    {
        ImageClipHelper clip;
        clip.setFixedSize(525, 305);
        clip.show();
        wheel(&clip, 120);
        wheel(&clip, -120);
        // With no picture, the wheel leaves the zoom at 10 in both directions.
        QCOMPARE(clip.zoom(), 10);
        QVERIFY(clip.imageRect().isEmpty());
        // A failed load keeps the widget without a picture, so the next wheel event still does
        // nothing and the frame stays at its centred default.
        QVERIFY(!clip.setImage(m_dir.filePath(QStringLiteral("missing.png"))));
        wheel(&clip, 120);
        QCOMPARE(clip.zoom(), 10);
        QCOMPARE(clip.cropFrame(), QRect(198, 88, 130, 130));
        const QImage cut = clip.clippedImage();
        QCOMPARE(cut.size(), QSize(130, 130));
        // The crop keeps the frame's size even with no picture; its pixels are fully transparent.
        QCOMPARE(qAlpha(cut.pixel(60, 60)), 0);
        // Paints the empty state synchronously.
        clip.repaint();
    }

    void frameOffPictureTransparent()
    {
        ImageClipHelper clip;
        clip.setFixedSize(525, 305);
        QVERIFY(clip.setImage(m_picture));
        clip.show();
        // Moving by -400 pins the frame at x 0, while the picture still begins at widget x 63.
        drag(&clip, QPoint(250, 150), QPoint(-400, 0)); // frame to the left edge, picture starts at 63
        QCOMPARE(clip.cropFrame().left(), 0);
        const QImage cut = clip.clippedImage();
        // Crop columns 0 to 62 have no picture under them, so they are transparent.
        QCOMPARE(qAlpha(cut.pixel(10, 50)), 0);
        // Crop column 63 is picture column 0. Crop row 50 is widget row 138, which is picture row
        // 135.
        QCOMPARE(cut.pixel(63, 50), qRgb(0, 135, 0));
    }

    void labelInsideNearTop()
    {
        ImageClipHelper clip;
        clip.setFixedSize(525, 305);
        QVERIFY(clip.setImage(m_picture));
        clip.show();
        drag(&clip, QPoint(250, 150), QPoint(0, -400));
        QCOMPARE(clip.cropFrame().top(), 0);
        // With no room above a frame at the top, the label goes inside the frame, 5 px below its
        // top.
        QCOMPARE(clip.sizeLabelRect().topLeft(), clip.cropFrame().topLeft() + QPoint(0, 5));
    }

    void collapsedFrame()
    {
        ImageClipHelper clip;
        clip.setFixedSize(525, 305);
        QVERIFY(clip.setImage(m_picture));
        clip.show();
        // Dragging the top-left handle 140 px right, past the right edge 130 px away, leaves the
        // frame with a width of zero or less.
        drag(&clip, QPoint(198, 88), QPoint(140, 0)); // past the opposite corner
        QVERIFY(clip.cropFrame().width() <= 0);
        QVERIFY(clip.clippedImage().isNull());
        // The label shows the width's magnitude, so a width of -10 would read "10*10".
        QCOMPARE(clip.sizeLabelText(), QStringLiteral("%1*%1").arg(qAbs(clip.cropFrame().width())));
        clip.repaint();
    }

    void dialogButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        // Each row names a tool button by object name, with the result exec() must return when it
        // is clicked.
        QTest::newRow("OK") << "okButton" << int(QDialog::Accepted);
        QTest::newRow("Cancel") << "cancelButton" << int(QDialog::Rejected);
        QTest::newRow("close") << "closeButton" << int(QDialog::Rejected);
    }
    void dialogButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        QnImageClip dialog;
        QVERIFY(dialog.clippedImage().isNull());
        // setImage fails before initUI() and succeeds after it.
        QVERIFY(!dialog.setImage(m_picture));
        dialog.initUI();
        QVERIFY(dialog.setImage(m_picture));
        dialog.setFixedSize(610, 480);
        QTimer::singleShot(
            0, &dialog, [&] { QTest::mouseClick(dialog.findChild<QToolButton *>(button), Qt::LeftButton); });
        QCOMPARE(dialog.exec(), result);
        // Rejecting the dialog, through Cancel or close, still leaves the crop available.
        QCOMPARE(dialog.clippedImage().size(), QSize(130, 130));
    }

    // The OK button refused for a picture that does not load is drawn grey, not in the accent
    // colour of an OK that can be pressed (its top border sampled from the drawn button).
    void disabledOkLooksDisabled()
    {
        QnImageClip dialog;
        dialog.initUI();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *ok = dialog.findChild<QToolButton *>(QStringLiteral("okButton"));
        // Grabs the button as drawn and samples the middle pixel of its top row.
        auto border = [ok] {
            const QImage drawn = ok->grab().toImage();
            return drawn.pixel(drawn.width() / 2, 0);
        };
        QVERIFY(!dialog.setImage(m_dir.filePath(QStringLiteral("missing.png"))));
        QVERIFY(!ok->isEnabled());
        const QRgb refused = border();
        // A grey sample has red and green within 20 of each other.
        QVERIFY2(qAbs(qRed(refused) - qGreen(refused)) < 20,
                 qPrintable(QColor(refused).name() + QStringLiteral(" is not grey")));
        QVERIFY(dialog.setImage(m_picture));
        const QRgb usable = border();
        // An enabled OK is drawn with red well above green, at least 60 higher.
        QVERIFY2(qRed(usable) - qGreen(usable) > 60, qPrintable(QColor(usable).name()));
    }

    void unloadablePictureRefused()
    {
        const QString bad = m_dir.filePath(QStringLiteral("bad.png"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A .png file whose bytes are not an image, so loading fails even though the file exists.
        file.write("not a picture");
        file.close();
        QnImageClip dialog;
        dialog.initUI();
        dialog.show();
        QVERIFY(!dialog.setImage(bad));
        auto *refused = dialog.findChild<QLabel *>(QStringLiteral("refusedLabel"));
        QVERIFY(refused->isVisible());
        QCOMPARE(refused->text(), QStringLiteral("The picture cannot be opened."));
        QVERIFY(!dialog.findChild<QToolButton *>(QStringLiteral("okButton"))->isEnabled());
        // A later good picture undoes the refusal: the message hides and OK is enabled again.
        QVERIFY(dialog.setImage(m_picture));
        QVERIFY(!refused->isVisible());
        QVERIFY(dialog.findChild<QToolButton *>(QStringLiteral("okButton"))->isEnabled());
    }
};

QTEST_MAIN(TestImageClip)
#include "tst_imageclip.moc"
