/*
 * Qt Test suite for QnFloatTip, the short-lived message window. It checks the static sizeFor rule
 * against a table of text widths. It checks that setText sizes the tip by measuring its text in
 * measureFont and passes the text and wrap flag to the labelMsg label. It also checks the window's
 * fixed form and where showTip and showTipAt place the tip. initTestCase must run first, because
 * every expected width depends on the fonts that QnFonts::install maps in.
 */
#include "client/ui/QnFloatTip.h"
#include "client/ui/QnFonts.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTest>

class TstQnFloatTip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sizeRules_data();
    void sizeRules();
    void setTextMeasuresThePinnedFont_data();
    void setTextMeasuresThePinnedFont();
    void form();
    void showTipWithoutAnchorShowsAndCloses();
    void showTipCentresOnAnchor();
    void showTipAtPlacement_data();
    void showTipAtPlacement();
    void textIsPlain();
};

void TstQnFloatTip::initTestCase()
{
    QnWindowTest::guardResources();
    QnFonts::install();
    // The size rules measure in the form font: pinned to the CJK font the program maps it to.
    QCOMPARE(QFontInfo(QnFloatTip::measureFont()).family(), QnFonts::cjkFamily());
}

void TstQnFloatTip::sizeRules_data()
{
    QTest::addColumn<int>("textWidth");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QSize>("expected");
    // The unwrapped rule as these rows pin it: text width plus 20, raised to 260 when that is
    // below 200, height 50. So 179 gives 199 and becomes 260, while 180 gives exactly 200 and
    // stays.
    QTest::newRow("empty text") << 0 << false << QSize(260, 50);
    QTest::newRow("170 wide: short tip") << 170 << false << QSize(260, 50);
    QTest::newRow("179 wide: 199 is below 200") << 179 << false << QSize(260, 50);
    QTest::newRow("180 wide: 200") << 180 << false << QSize(200, 50);
    QTest::newRow("195 wide: 215") << 195 << false << QSize(215, 50);
    QTest::newRow("400 wide unwrapped: 420") << 400 << false << QSize(420, 50);
    // Wrapped rows have height 65 and cap the padded width at 220. 400 and 201 both end at 220,
    // and 200 pads to exactly 220. 50 pads to 70, which is below 200, so it still takes 260.
    QTest::newRow("400 wide wrapped: 220") << 400 << true << QSize(220, 65);
    QTest::newRow("200 wide wrapped: 220 is not above 220") << 200 << true << QSize(220, 65);
    QTest::newRow("201 wide wrapped: capped") << 201 << true << QSize(220, 65);
    QTest::newRow("short text wrapped: 260") << 50 << true << QSize(260, 65);
}

void TstQnFloatTip::sizeRules()
{
    QFETCH(int, textWidth);
    QFETCH(bool, wrap);
    QFETCH(QSize, expected);
    // sizeFor is static, so the rule is checked without building a widget.
    QCOMPARE(QnFloatTip::sizeFor(textWidth, wrap), expected);
}

void TstQnFloatTip::setTextMeasuresThePinnedFont_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wrap");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("short") << QStringLiteral("连接成功") << false;
    QTest::newRow("long unwrapped") << QStringLiteral("网络连接已断开，请检查网络设置后重新连接接收端设备")
                                    << false;
    QTest::newRow("long wrapped") << QStringLiteral("网络连接已断开，请检查网络设置后重新连接接收端设备")
                                  << true;
}

void TstQnFloatTip::setTextMeasuresThePinnedFont()
{
    QFETCH(QString, text);
    QFETCH(bool, wrap);
    QnFloatTip tip;
    tip.setText(text, wrap);
    // The width is measured again here in the same pinned font, so the tip's size must equal the
    // bare rule for it. A tip that measured in another font, such as the label's own, would come
    // out a different size.
    const int textWidth = QFontMetrics(QnFloatTip::measureFont()).boundingRect(text).width();
    QCOMPARE(tip.size(), QnFloatTip::sizeFor(textWidth, wrap));
    auto *label = tip.findChild<QLabel *>(QStringLiteral("labelMsg"));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->wordWrap(), wrap);
    // An empty string measures 0 wide, which the rule maps to the short size.
    if (text.isEmpty())
        QCOMPARE(tip.size(), QSize(260, 50));
    if (wrap) {
        // The long sentence is wide enough that the wrapped cap applies.
        QCOMPARE(tip.size(), QSize(220, 65));
        // Two wrapped lines of the label font fit the 65-pixel tip.
        tip.show();
        QVERIFY(label->heightForWidth(220) <= 65);
    }
}

void TstQnFloatTip::form()
{
    QnFloatTip tip;
    // The tip must be a frameless, translucent, modal window without a system shadow. What it
    // shows comes from the child named QnFloatTipBg and from a stylesheet that must carry the
    // colour string checked last.
    QCOMPARE(tip.objectName(), QStringLiteral("QnFloatTip"));
    QVERIFY(tip.findChild<QWidget *>(QStringLiteral("QnFloatTipBg")));
    QVERIFY(tip.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(tip.testAttribute(Qt::WA_ShowModal));
    QVERIFY(tip.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(tip.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    QVERIFY(tip.styleSheet().contains(QStringLiteral("#C4000000")));
}

void TstQnFloatTip::showTipWithoutAnchorShowsAndCloses()
{
    // Without an anchor the tip still shows. With a 100 ms lifetime it must destroy itself, not
    // merely hide, because only destruction nulls the QPointer that QTRY_VERIFY polls.
    QPointer<QnFloatTip> tip = QnFloatTip::showTip(QStringLiteral("已断开"), nullptr, 100);
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QTRY_VERIFY(tip.isNull());
}

void TstQnFloatTip::showTipCentresOnAnchor()
{
    QWidget anchor;
    anchor.setGeometry(300, 200, 800, 600);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    QPointer<QnFloatTip> tip = QnFloatTip::showTip(QStringLiteral("连接成功"), &anchor, 5000);
    const QPoint p = anchor.mapToGlobal(QPoint(0, 0));
    // The tip is top-level, so its pos is global. It is the anchor's global origin plus
    // (800-260)/2 = 270 across and (600-50)/2 = 275 down, which centres the 260x50 short tip.
    QCOMPARE(tip->pos(), p + QPoint((800 - 260) / 2, (600 - 50) / 2));
    QVERIFY(!tip->parentWidget());
    // The 5000 ms lifetime outlasts the test, so the tip is deleted here instead.
    delete tip;
}

void TstQnFloatTip::showTipAtPlacement_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QPoint>("expected");
    // The one-character text gets the 260-wide short size either way. Only unwrapped tips shift
    // left by half of that width, 130, so x 100 becomes -30; wrapped tips keep the point as their
    // top-left.
    QTest::newRow("wrapped: top-left at the point") << true << QPoint(100, 40);
    QTest::newRow("unwrapped: top edge centred on the point") << false << QPoint(100 - 130, 40);
}

void TstQnFloatTip::showTipAtPlacement()
{
    QFETCH(bool, wrap);
    QFETCH(QPoint, expected);
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QPointer<QnFloatTip> tip = QnFloatTip::showTipAt(QStringLiteral("短"), 100, 40, &parent, 5000, wrap);
    QCOMPARE(tip->pos(), expected);
    // Given a parent, the tip becomes its child, so pos is in the parent's coordinates.
    QCOMPARE(tip->parentWidget(), &parent);
    QVERIFY(tip->isVisible());
}

void TstQnFloatTip::textIsPlain()
{
    QnFloatTip tip;
    // Markup must come through as literal characters, so text containing tags is shown as typed
    // and not rendered.
    tip.setText(QStringLiteral("<b>receiver</b>"), false);
    QCOMPARE(tip.findChild<QLabel *>(QStringLiteral("labelMsg"))->textFormat(), Qt::PlainText);
}

QTEST_MAIN(TstQnFloatTip)
#include "tst_qnfloattip.moc"
