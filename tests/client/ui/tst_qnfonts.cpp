/*
 * Checks that QnFonts::install makes every family the forms name, and a stylesheet's quoted family
 * list, resolve to Noto Sans CJK SC with one-em ideographs. It also checks that a second install
 * adds no duplicate substitute. initTestCase fails early when that font is not installed.
 */
#include "client/ui/QnFonts.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

class TstQnFonts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void formFamiliesMapToCjk_data();
    void formFamiliesMapToCjk();
    void styleSheetFamilyListMapsToCjk();
    void installTwiceIsHarmless();
};

void TstQnFonts::initTestCase()
{
    QnWindowTest::guardResources();
    QVERIFY2(QnFonts::cjkFamilyAvailable(), "fonts-noto-cjk is not installed");
    QnFonts::install();
}

void TstQnFonts::formFamiliesMapToCjk_data()
{
    QTest::addColumn<QString>("family");
    for (const QString &f : QnFonts::formFamilies())
        QTest::newRow(qPrintable(f)) << f;
}

void TstQnFonts::formFamiliesMapToCjk()
{
    QFETCH(QString, family);
    QFont font(family);
    font.setPixelSize(16);
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"));
    const QFontMetrics fm(font);
    // Every ideograph the forms show must be in the font itself, not drawn by fallback.
    for (const QChar c : QStringLiteral("昆洛传屏让知识传递更轻松正在启动连接中取消"))
        QVERIFY2(fm.inFont(c), qPrintable(QString(c)));
    // A CJK ideograph at 16 px is one em wide in this font.
    QCOMPARE(fm.horizontalAdvance(QStringLiteral("昆")), 16);
}

void TstQnFonts::styleSheetFamilyListMapsToCjk()
{
    QLabel label(QStringLiteral("昆洛传屏"));
    // The quoted list reaches Qt as one family name, commas included, and that name must still map
    // to the CJK font.
    label.setStyleSheet(QStringLiteral("font-size: 36px; font-family: \"PingFangSC-Regular, PingFang SC\";"));
    label.ensurePolished();
    QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("Noto Sans CJK SC"));
    // Four ideographs at 36 px, one em each: 4 x 36 = 144.
    QCOMPARE(QFontMetrics(label.font()).horizontalAdvance(label.text()), 144);
}

void TstQnFonts::installTwiceIsHarmless()
{
    QnFonts::install();
    for (const QString &f : QnFonts::formFamilies())
        QCOMPARE(QFont::substitutes(f).filter(QnFonts::cjkFamily(), Qt::CaseInsensitive).size(), 1);
}

QTEST_MAIN(TstQnFonts)
#include "tst_qnfonts.moc"
