// The video view draws a known pattern; read back its pixels. Registered twice: on Xvfb with Mesa
// OpenGL (QN_EXPECT_OPENGL=1, the shader path) and offscreen (the software path).

#include "client/ui/desktop/QnYuvView.h"
#include "tests/client/ui/desktop/QnTestPattern.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QtTest>

#include <thread>

using namespace QnTestPattern;

// Every test function checks pixels read back from the view. The same binary is expected to take
// the OpenGL path when QN_EXPECT_OPENGL is 1 and the software path otherwise.
class TstQnYuvView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QnWindowTest::guardResources(); }
    void backendAsExpected();
    void patternPillarboxed();
    void badPicturesKeepTheLastGood_data();
    void badPicturesKeepTheLastGood();
    void latestFromAnotherThreadWins();
    void idlePicture();

private:
    bool expectGl() const { return qEnvironmentVariableIntValue("QN_EXPECT_OPENGL") == 1; }
    void checkPattern(QnYuvView &view);
};

void TstQnYuvView::backendAsExpected()
{
    QnYuvView view;
    // Availability must match the environment, so a silent fallback to software under Xvfb, or
    // OpenGL turning up offscreen, both fail.
    QCOMPARE(QnYuvView::openGLAvailable(), expectGl());
    QCOMPARE(view.isOpenGL(), expectGl());
    QnYuvView soft(nullptr, QnYuvView::Backend::Software);
    QVERIFY(!soft.isOpenGL());
}

// A 320x240 picture in a 640x360 view is scaled by 360 / 240 = 1.5 to 480x360. That leaves 80-px
// bars on each side, hence the video rectangle x = 80.
void TstQnYuvView::checkPattern(QnYuvView &view)
{
    const QRect r = view.videoRect();
    QCOMPARE(r, QRect(80, 0, 480, 360));
    const QImage img = view.grabImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!img.isNull());
    const qreal dpr = img.devicePixelRatio();
    // Grabbed images may be larger by the device pixel ratio, so logical points are scaled before
    // sampling.
    auto at = [&](int x, int y) { return img.pixel(qRound(x * dpr), qRound(y * dpr)); };
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            // Samples the centre of each quadrant; for qx = 0 and qy = 0 that is (80 + 480/4,
            // 360/4) = (200, 90).
            const QPoint p(r.x() + r.width() * (2 * qx + 1) / 4, r.y() + r.height() * (2 * qy + 1) / 4);
            const QRgb px = at(p.x(), p.y());
            QVERIFY2(near(px, quadrant(qx, qy)),
                     qPrintable(QStringLiteral("quadrant %1,%2: %3").arg(qx).arg(qy).arg(px, 8, 16)));
        }
    // x = 20 and x = 620 both fall inside the 80-px bars.
    QVERIFY(near(at(20, 180), Qt::black, 4)); // bars left and right
    QVERIFY(near(at(620, 180), Qt::black, 4));
}

void TstQnYuvView::patternPillarboxed()
{
    QnYuvView view;
    view.resize(640, 360);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy sized(&view, &QnYuvView::frameSizeChanged);
    QVERIFY(view.present(quadrants(320, 240), 320, 240));
    QVERIFY(sized.wait(5000));
    QCOMPARE(sized.first().first().toSize(), QSize(320, 240));
    checkPattern(view);
}

void TstQnYuvView::badPicturesKeepTheLastGood_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("bytes");
    // The short buffer gives 320*240 bytes for a 320x240 picture. The last row gives 321x241 with
    // one byte less than 321*241 luma bytes plus two 161x121 planes, where 161 and 121 are the
    // halved sides rounded up. The other rows give a zero width, negative sides, and a width of
    // 16385.
    QTest::newRow("short buffer") << 320 << 240 << 320 * 240;
    QTest::newRow("zero width") << 0 << 240 << 320 * 240 * 2;
    QTest::newRow("negative sides") << -320 << -240 << 320 * 240 * 2;
    QTest::newRow("too wide") << 16385 << 2 << 16385 * 4;
    QTest::newRow("odd sides short by one") << 321 << 241 << 321 * 241 + 2 * 161 * 121 - 1;
}

void TstQnYuvView::badPicturesKeepTheLastGood()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, bytes);
    QnYuvView view;
    view.resize(640, 360);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy presented(&view, &QnYuvView::framePresented);
    QVERIFY(view.present(quadrants(320, 240), 320, 240));
    QVERIFY(presented.wait(5000));
    // A refused picture makes present return false, sends no framePresented, and leaves the frame
    // size and the last good pattern on screen.
    QVERIFY(!view.present(QByteArray(bytes, char(200)), w, h));
    QTest::qWait(50);
    QCOMPARE(presented.count(), 1);
    QCOMPARE(view.frameSize(), QSize(320, 240));
    checkPattern(view);
}

void TstQnYuvView::latestFromAnotherThreadWins()
{
    QnYuvView view;
    view.resize(640, 360);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QByteArray grey = solid(320, 240, QColor(128, 128, 128));
    const QByteArray pattern = quadrants(320, 240);
    // 200 grey pictures then the pattern arrive back to back from another thread. With one pending
    // picture at a time, at least 199 are dropped, and the one finally drawn must be the pattern.
    std::thread decoder([&] {
        for (int i = 0; i < 200; ++i)
            view.present(grey, 320, 240);
        view.present(pattern, 320, 240);
    });
    decoder.join(); // the GUI thread drew nothing meanwhile: the slot held one picture at a time
    QVERIFY(view.droppedFrames() >= 199);
    QTRY_COMPARE(view.frameSize(), QSize(320, 240));
    QTest::qWait(20);
    checkPattern(view);
}

void TstQnYuvView::idlePicture()
{
    QnYuvView view;
    view.resize(640, 360);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The idle picture is 1920x1080, the same 16:9 shape as the 640x360 view, so it fills the view
    // with no bars. Its centre must be the dark grey 0x333333.
    view.presentIdle();
    QCOMPARE(view.frameSize(), QSize(1920, 1080));
    QCOMPARE(view.videoRect(), QRect(0, 0, 640, 360));
    const QImage img = view.grabImage();
    QVERIFY(near(img.pixel(img.width() / 2, img.height() / 2), QColor(0x33, 0x33, 0x33), 3));
}

QTEST_MAIN(TstQnYuvView)
#include "tst_qnyuvview.moc"
