#include "QnScreenShare/screencapture/CaptureGeometry.h"
#include "QnScreenShare/screencapture/CursorDraw.h"
#include "QnScreenShare/screencapture/I420Converter.h"

#include <QtTest>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

// Pure parts of the capture: letterboxing, screen choice, pointer drawing and the I420 conversion.
class TestCaptureMath : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fitRect_data();
    void fitRect();
    void screenRect_data();
    void screenRect();
    void cursorColor_data();
    void cursorColor();
    void cursorMonochrome();
    void cursorRejectsBadShape();
    void converterIgnoresRowPadding();
    void converterLetterbox();
    void converterRejectsBadSource_data();
    void converterRejectsBadSource();
    void unscaledMatchesScaler_data();
    void unscaledMatchesScaler();
    void scaledMatchesDirectScaler_data();
    void scaledMatchesDirectScaler();
    void changedRowsMatchWhole_data();
    void changedRowsMatchWhole();
    void changedRowsNeedTheLastSize();
};

void TestCaptureMath::fitRect_data()
{
    QTest::addColumn<QSize>("src");
    QTest::addColumn<QSize>("out");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("same ratio") << QSize(1920, 1080) << QSize(1280, 720) << QRect(0, 0, 1280, 720);
    QTest::newRow("same size") << QSize(1920, 1080) << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
    QTest::newRow("16:10 to 720p") << QSize(1920, 1200) << QSize(1280, 720) << QRect(64, 0, 1152, 720);
    QTest::newRow("16:10 to 1080p") << QSize(1920, 1200) << QSize(1920, 1080) << QRect(96, 0, 1728, 1080);
    QTest::newRow("5:4 to 720p") << QSize(1280, 1024) << QSize(1280, 720) << QRect(190, 0, 900, 720);
    // 1280 * 768 / 1366 = 719: odd, rounded down to 718 at an even offset.
    QTest::newRow("1366x768 to 720p") << QSize(1366, 768) << QSize(1280, 720) << QRect(0, 0, 1280, 718);
    QTest::newRow("4:3 to 720p") << QSize(1024, 768) << QSize(1280, 720) << QRect(160, 0, 960, 720);
    QTest::newRow("ultrawide to 720p") << QSize(3440, 1440) << QSize(1280, 720) << QRect(0, 92, 1280, 534);
    QTest::newRow("odd offset made even") << QSize(1000, 1000) << QSize(1282, 720) << QRect(280, 0, 720, 720);
    QTest::newRow("tall to tiny") << QSize(10, 10000) << QSize(64, 64) << QRect(30, 0, 2, 64);
    QTest::newRow("zero source") << QSize(0, 1080) << QSize(1280, 720) << QRect();
    QTest::newRow("negative out") << QSize(1920, 1080) << QSize(-2, 720) << QRect();
}

void TestCaptureMath::fitRect()
{
    QFETCH(QSize, src);
    QFETCH(QSize, out);
    QFETCH(QRect, expected);
    const QRect r = QnCaptureGeometry::fitRect(src.width(), src.height(), out.width(), out.height());
    QCOMPARE(r, expected);
    if (!r.isNull()) {
        QVERIFY(QRect(0, 0, out.width(), out.height()).contains(r));
        QCOMPARE(r.x() % 2, 0);
        QCOMPARE(r.y() % 2, 0);
        QCOMPARE(r.width() % 2, 0);
        QCOMPARE(r.height() % 2, 0);
    }
}

void TestCaptureMath::screenRect_data()
{
    QTest::addColumn<QVector<QRect>>("screens");
    QTest::addColumn<int>("primary");
    QTest::addColumn<int>("index");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QRect>("expected");
    const QVector<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    QTest::newRow("first") << two << 0 << 0 << 1.0 << QRect(0, 0, 1920, 1080);
    QTest::newRow("second") << two << 0 << 1 << 1.0 << QRect(1920, 0, 1280, 1024);
    QTest::newRow("beyond the list: primary") << two << 1 << 2 << 1.0 << QRect(1920, 0, 1280, 1024);
    QTest::newRow("negative: primary") << two << 0 << -1 << 1.0 << QRect(0, 0, 1920, 1080);
    QTest::newRow("scaled 2x") << QVector<QRect>{QRect(0, 0, 960, 540), QRect(960, 0, 640, 512)} << 0 << 1
                               << 2.0 << QRect(1920, 0, 1280, 1024);
    QTest::newRow("scaled 1.5x") << QVector<QRect>{QRect(0, 0, 1280, 720)} << 0 << 0 << 1.5
                                 << QRect(0, 0, 1920, 1080);
    QTest::newRow("no screens: whole desktop") << QVector<QRect>{} << 0 << 0 << 1.0 << QRect();
}

void TestCaptureMath::screenRect()
{
    QFETCH(QVector<QRect>, screens);
    QFETCH(int, primary);
    QFETCH(int, index);
    QFETCH(qreal, ratio);
    QFETCH(QRect, expected);
    QCOMPARE(QnCaptureGeometry::screenRect(screens, primary, index, ratio), expected);
}

namespace {

struct Picture
{
    int width, height, stride;
    std::vector<uint8_t> bytes;
    Picture(int w, int h, int padding, uint32_t fill)
        : width(w), height(h), stride(w * 4 + padding), bytes(size_t(stride) * h, 0xee)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set(x, y, fill);
    }
    uint32_t at(int x, int y) const
    {
        uint32_t v;
        std::memcpy(&v, &bytes[size_t(y) * stride + size_t(x) * 4], 4);
        return v;
    }
    void set(int x, int y, uint32_t v) { std::memcpy(&bytes[size_t(y) * stride + size_t(x) * 4], &v, 4); }
};

/// Test pictures: "flat", "gradient", "blocks" (colour blocks on even boundaries, as window edges
/// and text runs usually are), "noise" (soft: neighbours differ a little, as in photos and video)
/// and "hard noise" (every pixel random: the worst case for any filter difference).
void paintPattern(Picture &p, const QString &pattern)
{
    uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            uint32_t c = 0x3080c0;
            if (pattern == "gradient") {
                c = uint32_t(x * 255 / p.width) << 16 | uint32_t(y * 255 / p.height) << 8 |
                    uint32_t((x + y) * 255 / (p.width + p.height));
            } else if (pattern == "blocks") {
                static const uint32_t colours[] = {0xffffff, 0x000000, 0xff0000,
                                                   0x00ff00, 0x0000ff, 0x808080};
                c = colours[((x / 16) + (y / 16) * 3) % 6];
            } else if (pattern == "noise") {
                const uint32_t n = (random() >> 8) & 3;
                c = (uint32_t(x * 200 / p.width) << 16 | uint32_t(y * 200 / p.height) << 8 | 0x40) +
                    n * 0x010101;
            } else if (pattern == "hard noise") {
                c = random() & 0xffffff;
            }
            p.set(x, y, c | 0xff000000);
        }
    }
}

/// One data row (source, out, pattern) per size pair and pattern, named "WxH <link> WxH pattern".
void addPatternRows(const QVector<QPair<QSize, QSize>> &sizes, const QStringList &patterns, const char *link)
{
    for (const auto &s : sizes)
        for (const QString &pattern : patterns)
            QTest::newRow(qPrintable(QString("%1x%2 %3 %4x%5 %6")
                                         .arg(s.first.width())
                                         .arg(s.first.height())
                                         .arg(QLatin1String(link))
                                         .arg(s.second.width())
                                         .arg(s.second.height())
                                         .arg(pattern)))
                << s.first << s.second << pattern;
}

} // namespace

void TestCaptureMath::cursorColor_data()
{
    QTest::addColumn<QPoint>("hotPos");
    // 3x2 shape with hot spot (1, 1); opaque red, transparent, half-transparent premultiplied white.
    QTest::newRow("inside") << QPoint(4, 4);
    QTest::newRow("clipped left and top") << QPoint(0, 0);
    QTest::newRow("clipped right and bottom") << QPoint(7, 5);
    QTest::newRow("far outside") << QPoint(-50, 100);
}

void TestCaptureMath::cursorColor()
{
    QFETCH(QPoint, hotPos);
    const uint32_t shape[6] = {0xffff0000, 0x00000000, 0x80808080, // row 0
                               0x80808080, 0xffff0000, 0x00000000};
    QnCursor::Shape s;
    s.width = 3;
    s.height = 2;
    s.pitch = 12;
    s.hotX = 1;
    s.hotY = 1;
    s.data = reinterpret_cast<const uint8_t *>(shape);
    const uint32_t bg = 0x00204060;
    Picture p(8, 6, 16, bg);
    const std::vector<uint8_t> before = p.bytes;
    QnCursor::draw(p.bytes.data(), p.width, p.height, p.stride, s, hotPos.x(), hotPos.y());

    // Expected: blend over bg, per channel s + d * (255 - a) / 255.
    auto blendHalf = [](uint32_t d) {
        uint32_t out = 0;
        for (int sh = 0; sh < 24; sh += 8)
            out |= (0x80 + (((d >> sh) & 0xff) * 127 + 127) / 255) << sh;
        return out;
    };
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int sx = x - (hotPos.x() - 1), sy = y - (hotPos.y() - 1);
            uint32_t want = bg;
            if (sx >= 0 && sx < 3 && sy >= 0 && sy < 2) {
                const uint32_t v = shape[sy * 3 + sx];
                if ((v >> 24) == 0xff)
                    want = v & 0xffffff;
                else if (v)
                    want = blendHalf(bg);
            }
            QCOMPARE(p.at(x, y), want);
        }
        // Row padding is never written.
        QVERIFY(std::memcmp(&p.bytes[size_t(y) * p.stride + p.width * 4],
                            &before[size_t(y) * p.stride + p.width * 4], 16) == 0);
    }
}

void TestCaptureMath::cursorMonochrome()
{
    // 8x2 shape: AND mask rows then XOR mask rows, one byte per row.
    // Columns 0-1: AND 1 XOR 0 (transparent); 2-3: AND 1 XOR 1 (invert);
    // 4-5: AND 0 XOR 0 (black); 6-7: AND 0 XOR 1 (white).
    const uint8_t masks[4] = {0xf0, 0xf0, 0x33, 0x33};
    QnCursor::Shape s;
    s.type = QnCursor::Shape::Type::Monochrome;
    s.width = 8;
    s.height = 2;
    s.pitch = 1;
    s.data = masks;
    const uint32_t bg = 0x7f123456;
    Picture p(6, 3, 0, bg); // narrower than the shape: clipped on the right
    QnCursor::draw(p.bytes.data(), p.width, p.height, p.stride, s, -1, 1);
    // Shape column c lands at picture x = c - 1.
    const uint32_t expected[6] = {bg, bg ^ 0x00ffffff, bg ^ 0x00ffffff, 0x7f000000, 0x7f000000, 0x7fffffff};
    for (int x = 0; x < 6; ++x) {
        QCOMPARE(p.at(x, 0), bg);
        QCOMPARE(p.at(x, 1), expected[x]);
        QCOMPARE(p.at(x, 2), expected[x]);
    }
}

void TestCaptureMath::cursorRejectsBadShape()
{
    const uint32_t px[4] = {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    QnCursor::Shape s;
    s.width = 2;
    s.height = 2;
    s.pitch = 4; // shorter than a row of two pixels
    s.data = reinterpret_cast<const uint8_t *>(px);
    Picture p(4, 4, 0, 0);
    const auto before = p.bytes;
    QnCursor::draw(p.bytes.data(), p.width, p.height, p.stride, s, 1, 1);
    QVERIFY(p.bytes == before);
    s.pitch = 8;
    QnCursor::draw(p.bytes.data(), p.width, p.height, 8 /* stride < width * 4 */, s, 1, 1);
    QVERIFY(p.bytes == before);
    QnCursor::draw(p.bytes.data(), p.width, p.height, p.stride, s, 1, 1);
    QVERIFY(p.bytes != before);
}

void TestCaptureMath::converterIgnoresRowPadding()
{
    // Black picture whose row padding is white: the padding must not reach the frame.
    Picture p(320, 180, 256, 0x000000);
    for (int y = 0; y < p.height; ++y)
        std::memset(&p.bytes[size_t(y) * p.stride + p.width * 4], 0xff, 256);
    I420Converter c(160, 90);
    QByteArray out;
    QVERIFY(c.convert(p.bytes.data(), p.width, p.height, p.stride, out));
    QCOMPARE(out.size(), 160 * 90 * 3 / 2);
    const auto *y = reinterpret_cast<const uint8_t *>(out.constData());
    for (int i = 0; i < 160 * 90; ++i)
        QVERIFY2(y[i] <= 18, qPrintable(QString("luma %1 at %2").arg(y[i]).arg(i)));
    for (int i = 160 * 90; i < out.size(); ++i)
        QVERIFY(qAbs(int(y[i]) - 128) <= 2);
}

void TestCaptureMath::converterLetterbox()
{
    // A white 16:10 picture into 1280x720: white band at x 64..1215, black bars (Y 0, UV 128).
    Picture p(1920, 1200, 0, 0xffffff);
    I420Converter c(1280, 720);
    QByteArray out;
    QVERIFY(c.convert(p.bytes.data(), p.width, p.height, p.stride, out));
    QCOMPARE(c.fitted(), QRect(64, 0, 1152, 720));
    const auto *y = reinterpret_cast<const uint8_t *>(out.constData());
    const auto *u = y + 1280 * 720;
    const auto *v = u + 640 * 360;
    for (int row : {0, 359, 719}) {
        QCOMPARE(int(y[row * 1280 + 0]), 0);
        QCOMPARE(int(y[row * 1280 + 63]), 0);
        QVERIFY(y[row * 1280 + 64] >= 230);
        QVERIFY(y[row * 1280 + 1215] >= 230);
        QCOMPARE(int(y[row * 1280 + 1216]), 0);
        QCOMPARE(int(y[row * 1280 + 1279]), 0);
    }
    for (int row : {0, 179, 359}) {
        for (int x : {0, 31, 32, 200, 607, 608, 639}) {
            QVERIFY(qAbs(int(u[row * 640 + x]) - 128) <= 2);
            QVERIFY(qAbs(int(v[row * 640 + x]) - 128) <= 2);
        }
    }
    // The same converter follows a new source size.
    Picture q(1280, 1024, 0, 0xffffff);
    QVERIFY(c.convert(q.bytes.data(), q.width, q.height, q.stride, out));
    QCOMPARE(c.fitted(), QRect(190, 0, 900, 720));
    QCOMPARE(int(y[189]), 0);
    QVERIFY(y[190] >= 230);
}

void TestCaptureMath::converterRejectsBadSource_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("stride");
    QTest::addColumn<QSize>("out");
    QTest::newRow("zero width") << 0 << 10 << 64 << QSize(16, 16);
    QTest::newRow("zero height") << 16 << 0 << 64 << QSize(16, 16);
    QTest::newRow("stride shorter than a row") << 16 << 10 << 60 << QSize(16, 16);
    QTest::newRow("negative stride") << 16 << 10 << -64 << QSize(16, 16);
    QTest::newRow("huge width") << 20000 << 1 << 80000 << QSize(16, 16);
    QTest::newRow("odd output") << 16 << 10 << 64 << QSize(15, 16);
}

void TestCaptureMath::converterRejectsBadSource()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, stride);
    QFETCH(QSize, out);
    std::vector<uint8_t> buf(80000 * 2, 0);
    I420Converter c(out.width(), out.height());
    QByteArray frame("untouched");
    QVERIFY(!c.convert(buf.data(), width, height, stride, frame));
    QCOMPARE(frame, QByteArray("untouched"));
}

void TestCaptureMath::unscaledMatchesScaler_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("out");
    QTest::addColumn<QString>("pattern");
    const QVector<QPair<QSize, QSize>> sizes = {
        {QSize(322, 242), QSize(322, 242)},     // odd chroma planes (161 x 121)
        {QSize(1366, 768), QSize(1366, 768)},   // odd chroma width
        {QSize(1920, 1080), QSize(1920, 1080)}, //
        {QSize(1920, 1080), QSize(1920, 1200)}, // letterboxed: bars above and below
    };
    addPatternRows(sizes, {"flat", "gradient", "blocks", "noise"}, "in");
}

void TestCaptureMath::unscaledMatchesScaler()
{
    QFETCH(QSize, source);
    QFETCH(QSize, out);
    QFETCH(QString, pattern);
    Picture p(source.width(), source.height(), 64, 0x000000);
    paintPattern(p, pattern);
    I420Converter fast(out.width(), out.height());
    I420Converter scaler(out.width(), out.height());
    scaler.setScalerOnly(true);
    QByteArray a, b;
    QVERIFY(fast.convert(p.bytes.data(), p.width, p.height, p.stride, a));
    QVERIFY(fast.lastWasUnscaled());
    QVERIFY(scaler.convert(p.bytes.data(), p.width, p.height, p.stride, b));
    QVERIFY(!scaler.lastWasUnscaled());
    QCOMPARE(fast.fitted(), scaler.fitted());
    QCOMPARE(a.size(), b.size());
    // Luma: within one code value everywhere. Chroma: the scaler filters the 2:1 vertical
    // subsampling bicubically while the unscaled path averages each 2 x 2 block, and libyuv's
    // chroma coefficients are 8-bit: the two agree within two code values wherever the source is
    // even around a chroma sample (flat areas, smooth gradients); at sharp colour edges they
    // legitimately differ more.
    const int w = out.width(), h = out.height();
    const QRect fit = fast.fitted();
    const auto *ya = reinterpret_cast<const uint8_t *>(a.constData());
    const auto *yb = reinterpret_cast<const uint8_t *>(b.constData());
    for (int i = 0; i < w * h; ++i) {
        if (qAbs(int(ya[i]) - int(yb[i])) > 1)
            QFAIL(qPrintable(QString("luma %1 vs %2 at %3").arg(ya[i]).arg(yb[i]).arg(i)));
    }
    auto even = [&](int cx, int cy) {
        // Source pixels of the 2 x 2 block and three more rows and columns around it.
        const int sx = cx * 2 - fit.x(), sy = cy * 2 - fit.y();
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int y = qMax(sy - 3, 0); y <= qMin(sy + 4, p.height - 1); ++y) {
            const uint8_t *row = p.bytes.data() + size_t(y) * p.stride;
            for (int x = qMax(sx - 3, 0); x <= qMin(sx + 4, p.width - 1); ++x) {
                for (int k = 0; k < 3; ++k) {
                    const int v = row[x * 4 + k];
                    lo[k] = v < lo[k] ? v : lo[k];
                    hi[k] = v > hi[k] ? v : hi[k];
                }
            }
        }
        return hi[0] - lo[0] <= 8 && hi[1] - lo[1] <= 8 && hi[2] - lo[2] <= 8;
    };
    // Which chroma samples are compared; the same for both planes.
    std::vector<bool> comparedAt(size_t(w / 2) * (h / 2));
    for (int cy = 0; cy < h / 2; ++cy)
        for (int cx = 0; cx < w / 2; ++cx)
            comparedAt[size_t(cy) * (w / 2) + cx] = !fit.contains(cx * 2, cy * 2) || even(cx, cy);
    int compared = 0;
    for (int plane = 0; plane < 2; ++plane) {
        const int base = w * h + plane * (w / 2) * (h / 2);
        for (int cy = 0; cy < h / 2; ++cy)
            for (int cx = 0; cx < w / 2; ++cx) {
                if (!comparedAt[size_t(cy) * (w / 2) + cx])
                    continue;
                const int i = base + cy * (w / 2) + cx;
                ++compared;
                if (qAbs(int(ya[i]) - int(yb[i])) > 2)
                    QFAIL(qPrintable(
                        QString("chroma %1 vs %2 at %3,%4").arg(ya[i]).arg(yb[i]).arg(cx).arg(cy)));
            }
    }
    QVERIFY(compared > (w / 2) * (h / 2) / 4); // a good share of the chroma samples was compared
}

void TestCaptureMath::scaledMatchesDirectScaler_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("out");
    QTest::addColumn<QString>("pattern");
    const QVector<QPair<QSize, QSize>> sizes = {
        {QSize(1920, 1080), QSize(1280, 720)}, // the usual case
        {QSize(1366, 768), QSize(1280, 720)},  //
        {QSize(1365, 767), QSize(1280, 720)},  // odd source
        {QSize(1920, 1200), QSize(1280, 720)}, // letterboxed: bars left and right
        {QSize(3840, 2160), QSize(640, 360)},  // far down
        {QSize(640, 360), QSize(1280, 720)},   // up: the chroma of every column is kept
    };
    addPatternRows(sizes, {"gradient", "blocks", "noise", "hard noise"}, "to");
}

void TestCaptureMath::scaledMatchesDirectScaler()
{
    // The scaled path (libyuv to YUV, then the bicubic scaler) against libswscale scaling the BGRX
    // picture itself with the same filter: within one code value of luma and two of chroma, also on
    // noise where any difference in the filters would show.
    QFETCH(QSize, source);
    QFETCH(QSize, out);
    QFETCH(QString, pattern);
    Picture p(source.width(), source.height(), 16, 0);
    paintPattern(p, pattern);
    I420Converter c(out.width(), out.height());
    QByteArray frame;
    QVERIFY(c.convert(p.bytes.data(), p.width, p.height, p.stride, frame));
    QVERIFY(!c.lastWasUnscaled());
    const QRect fit = c.fitted();

    SwsContext *sws = sws_getContext(p.width, p.height, AV_PIX_FMT_BGR0, fit.width(), fit.height(),
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    QVERIFY(sws);
    const int fw = fit.width(), fh = fit.height();
    std::vector<uint8_t> direct(size_t(fw) * fh * 3 / 2);
    uint8_t *planes[4] = {direct.data(), direct.data() + size_t(fw) * fh,
                          direct.data() + size_t(fw) * fh * 5 / 4, nullptr};
    const int linesizes[4] = {fw, fw / 2, fw / 2, 0};
    const uint8_t *src[4] = {p.bytes.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {p.stride, 0, 0, 0};
    const int scaled = sws_scale(sws, src, srcStride, 0, p.height, planes, linesizes);
    sws_freeContext(sws);
    QCOMPARE(scaled, fh);

    const int w = out.width(), h = out.height();
    const auto *ours = reinterpret_cast<const uint8_t *>(frame.constData());
    // Chroma columns that reach the last source column of an odd-width picture are left out: the
    // direct scaler pairs that column with a pixel beyond the row (padding), libyuv repeats it.
    const int chromaEdge = (p.width & 1) ? fw / 2 - 3 : fw / 2;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane ? 1 : 0, width = plane ? chromaEdge : fw;
        const uint8_t *mine = ours + (plane ? size_t(w) * h + size_t(plane - 1) * (w / 2) * (h / 2) : 0);
        const int stride = w >> shift;
        int compared = 0, beyondOne = 0;
        for (int y = 0; y < fh >> shift; ++y)
            for (int x = 0; x < width; ++x) {
                const int a = mine[size_t((fit.y() >> shift) + y) * stride + size_t((fit.x() >> shift) + x)];
                const int b = planes[plane][size_t(y) * linesizes[plane] + size_t(x)];
                ++compared;
                beyondOne += qAbs(a - b) > 1;
                if (qAbs(a - b) > 2)
                    QFAIL(qPrintable(
                        QString("plane %1 at %2,%3: %4 vs %5").arg(plane).arg(x).arg(y).arg(a).arg(b)));
            }
        // Luma: 8-bit YUV before the scaler rounds once more, which shows as two code values only at
        // a few rounding ties when the picture shrinks a lot.
        if (plane == 0)
            QVERIFY2(beyondOne * 1000 <= compared,
                     qPrintable(QString("%1 luma samples off by 2").arg(beyondOne)));
    }
}

void TestCaptureMath::changedRowsMatchWhole_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("out");
    QTest::addColumn<bool>("scalerOnly");
    QTest::newRow("unscaled 1080p") << QSize(1920, 1080) << QSize(1920, 1080) << false;
    QTest::newRow("unscaled letterboxed") << QSize(1920, 1080) << QSize(1920, 1200) << false;
    QTest::newRow("scaler at 1:1") << QSize(640, 360) << QSize(640, 360) << true;
    QTest::newRow("1080p to 720p") << QSize(1920, 1080) << QSize(1280, 720) << false;
    QTest::newRow("1366x768 to 720p") << QSize(1366, 768) << QSize(1280, 720) << false;
    QTest::newRow("16:10 to 720p") << QSize(1920, 1200) << QSize(1280, 720) << false;
    QTest::newRow("5:4 to 720p") << QSize(1280, 1024) << QSize(1280, 720) << false;
    QTest::newRow("upscaled") << QSize(640, 360) << QSize(1280, 720) << false;
    QTest::newRow("4k to 360p") << QSize(3840, 2160) << QSize(640, 360) << false;
}

void TestCaptureMath::changedRowsMatchWhole()
{
    // A picture converted whole, then changed in some rows and brought up to date with
    // convertRows(), equals byte for byte the whole conversion of the changed picture.
    QFETCH(QSize, source);
    QFETCH(QSize, out);
    QFETCH(bool, scalerOnly);
    Picture p(source.width(), source.height(), 32, 0);
    uint32_t seed = 2024;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto paint = [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y)
            for (int x = 0; x < p.width; ++x)
                p.set(x, y, random() | 0xff000000);
    };
    paint(0, p.height);
    I420Converter c(out.width(), out.height());
    c.setScalerOnly(scalerOnly);
    QByteArray frame;
    QVERIFY(c.convert(p.bytes.data(), p.width, p.height, p.stride, frame));
    const QByteArray before = frame; // shared: the update must not write through to it
    const QByteArray beforeBytes(before.constData(), before.size());

    const int h = p.height;
    const QVector<QPair<int, int>> bands = {{0, 1},  {h - 1, 1},   {h / 2, 1},     {h / 3 + 1, 7},
                                            {5, 40}, {h - 37, 37}, {h / 4, h / 2}, {0, h}};
    QByteArray whole;
    for (const auto &band : bands) {
        paint(band.first, band.second);
        QVERIFY(c.convertRows(p.bytes.data(), p.width, p.height, p.stride, band.first, band.second, frame));
        const QPair<int, int> written = c.outputRowsOf(band.first, band.second);
        QVERIFY(written.first < written.second);
        QVERIFY(written.first >= 0 && written.second <= out.height());
        QVERIFY(c.convert(p.bytes.data(), p.width, p.height, p.stride, whole));
        QVERIFY2(frame == whole, qPrintable(QString("rows %1+%2").arg(band.first).arg(band.second)));
    }
    QCOMPARE(before, beforeBytes);

    // A band drawn for one frame only and put back (the pointer) leaves no trace in the next update
    // of a band near it.
    const int drawn = qMin(h / 2, h - 30), drawnRows = qMin(12, h - drawn - 18);
    const std::vector<uint8_t> kept(p.bytes.begin() + ptrdiff_t(drawn) * p.stride,
                                    p.bytes.begin() + ptrdiff_t(drawn + drawnRows) * p.stride);
    paint(drawn, drawnRows);
    QByteArray withPointer(frame.constData(), frame.size());
    QVERIFY(c.convertRows(p.bytes.data(), p.width, p.height, p.stride, drawn, drawnRows, withPointer));
    std::copy(kept.begin(), kept.end(), p.bytes.begin() + ptrdiff_t(drawn) * p.stride);
    paint(drawn + drawnRows + 2, 3);
    QVERIFY(c.convertRows(p.bytes.data(), p.width, p.height, p.stride, drawn + drawnRows + 2, 3, frame));
    QVERIFY(c.convert(p.bytes.data(), p.width, p.height, p.stride, whole));
    QVERIFY(frame == whole);

    // Nothing changed: nothing written, still equal.
    QVERIFY(c.convertRows(p.bytes.data(), p.width, p.height, p.stride, 10, 0, frame));
    QVERIFY(frame == whole);
}

void TestCaptureMath::changedRowsNeedTheLastSize()
{
    Picture p(640, 360, 0, 0xff336699);
    Picture q(320, 180, 0, 0xff336699);
    I420Converter c(640, 360);
    QByteArray frame;
    // Before any whole conversion, and for another source size, the caller must convert whole.
    QVERIFY(!c.convertRows(p.bytes.data(), p.width, p.height, p.stride, 0, 10, frame));
    QVERIFY(c.convert(p.bytes.data(), p.width, p.height, p.stride, frame));
    const QByteArray converted = frame;
    QVERIFY(!c.convertRows(q.bytes.data(), q.width, q.height, q.stride, 0, 10, frame));
    QByteArray wrongSize(100, 'x');
    QVERIFY(!c.convertRows(p.bytes.data(), p.width, p.height, p.stride, 0, 10, wrongSize));
    QCOMPARE(frame, converted);
    QCOMPARE(wrongSize, QByteArray(100, 'x'));
}

QTEST_GUILESS_MAIN(TestCaptureMath)
#include "tst_capturemath.moc"
