// The function page: the QML carousel in a QQuickWidget (software Quick backend, offscreen),
// upload progress on the covers found by objectName, clicks reaching the page's signals.
#include "client/ui/QnFonts.h"
#include "client/ui/sender/QnLynFunctionHomeWidget.h"
#include "tests/fixtures/ui/QnQuickItems.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QImage>
#include <QLabel>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QTest>

namespace {

// Searches by objectName below the QQuickWidget's root object; the result may be null, and the
// callers check for that.
QQuickItem *item(QnLynFunctionHomeWidget &page, const QString &name)
{
    return findQuickItem(page.quickWidget()->rootObject(), name);
}

// Returns "<missing>" when no count_ item exists, so a lookup failure shows as a failed comparison
// rather than a null dereference.
QString countText(QnLynFunctionHomeWidget &page, const QString &cover)
{
    QQuickItem *text = item(page, QStringLiteral("count_") + cover);
    return text ? text->property("text").toString() : QStringLiteral("<missing>");
}

// A missing loadRec_ item counts as not shown.
bool loadingShown(QnLynFunctionHomeWidget &page, const QString &cover)
{
    QQuickItem *box = item(page, QStringLiteral("loadRec_") + cover);
    return box && box->isVisible();
}

// Listed in carousel index order, 0 to 4, which coverClicks and the position loop both rely on.
const char *const kCovers[] = {"pic", "file", "mirror", "expand", "desktop"};

// Where a cover picture draws its white card, its icon circle and its action band.
struct CoverArt
{
    QRect card;    // the opaque white card
    QRect icon;    // bounding box of the brand-red pixels above the band (the icon circle)
    int actionTop; // first row of the pale action band
};

// Finds the card by walking along row 30 from the middle column while pixels stay opaque white,
// then down column left + 20 until white for the top. Scanning down column left + 4 from
// mid-height, pixels within 2 of the pale colour in red and green set the band's first row and the
// card's bottom.
CoverArt coverArt(const QString &path)
{
    const QImage img = QImage(path).convertToFormat(QImage::Format_ARGB32);
    CoverArt art;
    const int midX = img.width() / 2;
    const int midY = img.height() / 2;
    auto isWhite = [&](int x, int y) { return img.pixel(x, y) == qRgba(255, 255, 255, 255); };
    int left = midX, right = midX, top = 0, bottom = img.height() - 1;
    while (left > 0 && isWhite(left - 1, 30))
        --left;
    while (right < img.width() - 1 && isWhite(right + 1, 30))
        ++right;
    while (top < midY && !isWhite(left + 20, top))
        ++top;
    const QRgb pale = qRgb(0xFD, 0xF1, 0xF1);
    // actionTop starts at the image height, so if no band pixel is found it stays there and bottom
    // stays the last row.
    art.actionTop = img.height();
    for (int y = midY; y < img.height(); ++y) {
        const QRgb p = img.pixel(left + 4, y);
        if (qAlpha(p) == 255 && qAbs(qRed(p) - qRed(pale)) <= 2 && qAbs(qGreen(p) - qGreen(pale)) <= 2) {
            art.actionTop = qMin(art.actionTop, y);
            bottom = y;
        }
    }
    art.card = QRect(QPoint(left, top), QPoint(right, bottom));
    for (int y = top; y < art.actionTop; ++y) {
        for (int x = left; x <= right; ++x) {
            const QRgb p = img.pixel(x, y);
            // Reddish means red exceeds green by more than 60. The |= builds a bounding box from a
            // null QRect, so pixels at (40,50) and (90,100) give the box 40..90 by 50..100.
            if (qAlpha(p) == 255 && qRed(p) - qGreen(p) > 60)
                art.icon |= QRect(x, y, 1, 1);
        }
    }
    return art;
}

} // namespace

class TstFunctionPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QnWindowTest::guardResources();
        QnFonts::install();
    }

    void loadsWithMirroringInFront()
    {
        QnLynFunctionHomeWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.quickWidget()->status(), QQuickWidget::Ready);
        QVERIFY2(page.quickWidget()->errors().isEmpty(), "QML errors");
        QQuickItem *flow = item(page, QStringLiteral("coverFlow"));
        QVERIFY(flow);
        // Index 2 is the mirror cover, which starts in front at full scale.
        QCOMPARE(flow->property("currentIndex").toInt(), 2);
        QQuickItem *mirror = item(page, QStringLiteral("cover_mirror"));
        QQuickItem *pic = item(page, QStringLiteral("cover_pic"));
        QVERIFY(mirror && pic);
        // Retried because the cover's scale animates to 1.0.
        QTRY_COMPARE(mirror->scale(), 1.0);
        QVERIFY(mirror->z() > pic->z());
        QVERIFY(pic->scale() < 1.0);
        for (const char *name : {"pic", "file", "mirror", "expand", "desktop"}) {
            auto *image = item(page, QStringLiteral("image_") + QLatin1String(name));
            QVERIFY2(image && image->property("status").toInt() == 1, name); // Image.Ready
        }
    }

    void deviceName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Up to 12 characters show whole; 13 keep the first 12 and add "...". Markup stays literal
        // because the label is plain text.
        QTest::newRow("12") << QStringLiteral("abcdefghijkl") << QStringLiteral("abcdefghijkl");
        QTest::newRow("13") << QStringLiteral("abcdefghijklm") << QStringLiteral("abcdefghijkl...");
        QTest::newRow("markup stays text") << QStringLiteral("<b>R</b>") << QStringLiteral("<b>R</b>");
    }
    void deviceName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QnLynFunctionHomeWidget page;
        page.setDeviceName(name);
        QCOMPARE(page.deviceNameText(), shown);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("devicenameLabel"))->textFormat(), Qt::PlainText);
    }

    void uploadProgress()
    {
        QnLynFunctionHomeWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.quickWidget()->status(), QQuickWidget::Ready);
        // While done is below total, the cover shows its loading box and "done/total"; done equal
        // to total, or 0 of 0, hides the box and resets the count to "0/0".
        page.updateUploadDataChanged(QStringLiteral("file"), 3, 5);
        QCOMPARE(countText(page, QStringLiteral("file")), QStringLiteral("3/5"));
        QVERIFY(loadingShown(page, QStringLiteral("file")));
        QVERIFY(!loadingShown(page, QStringLiteral("pic")));
        QCOMPARE(countText(page, QStringLiteral("pic")), QStringLiteral("0/0"));
        // Afterwards, none of the other covers shows a loading box.
        page.updateUploadDataChanged(QStringLiteral("mirror"), 1, 2); // no cover of that kind
        for (const char *name : {"pic", "mirror", "expand", "desktop"})
            QVERIFY2(!loadingShown(page, QLatin1String(name)), name);
        page.updateUploadDataChanged(QStringLiteral("file"), 5, 5);
        QVERIFY(!loadingShown(page, QStringLiteral("file")));
        QCOMPARE(countText(page, QStringLiteral("file")), QStringLiteral("0/0"));
        page.updateUploadDataChanged(QStringLiteral("pic"), 1, 4);
        QVERIFY(loadingShown(page, QStringLiteral("pic")));
        page.updateUploadDataChanged(QStringLiteral("pic"), 0, 0);
        QVERIFY(!loadingShown(page, QStringLiteral("pic")));
    }

    // The progress row (spinner and count) of the pictures and documents covers stays clear of the
    // cover art's icon circle and its "点击使用 ›" band, inside the card and out from under the
    // covers in front of it, with the carousel at each of its positions. The art's places are read
    // from the cover pictures themselves.
    void progressClearsCoverArt()
    {
        QnLynFunctionHomeWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.quickWidget()->status(), QQuickWidget::Ready);
        page.updateUploadDataChanged(QStringLiteral("pic"), 3, 8);
        // Two-digit counts make the count row wider than single digits would, so the clearance
        // checks are done on the wider row.
        page.updateUploadDataChanged(QStringLiteral("file"), 12, 15);
        QQuickItem *flow = item(page, QStringLiteral("coverFlow"));
        QVERIFY(flow);
        for (int position = 0; position < 5; ++position) {
            // Moving currentIndex animates the carousel; waiting for the front cover's scale of
            // 1.0 lets it settle before measuring.
            flow->setProperty("currentIndex", position);
            QQuickItem *front = item(page, QStringLiteral("cover_") + kCovers[position]);
            QVERIFY(front);
            QTRY_COMPARE(front->scale(), 1.0);
            for (const char *cover : {"pic", "file"}) {
                const QString name = QLatin1String(cover);
                // The art is measured in picture pixels and compared with rectangles mapped into
                // the image item's coordinates, so the two spaces are treated as one.
                const CoverArt art = coverArt(QStringLiteral(":/img/icon_%1Shadow2.png").arg(name));
                // Checks the measurement itself: an icon was found and the band starts below it.
                QVERIFY(art.icon.isValid() && art.actionTop > art.icon.bottom());
                // The band runs from its first row to the card's bottom, across the card's width.
                const QRectF action(art.card.left(), art.actionTop, art.card.width(),
                                    art.card.bottom() - art.actionTop);
                QQuickItem *image = item(page, QStringLiteral("image_") + name);
                QVERIFY(image && loadingShown(page, name));
                for (const QString &part : {QStringLiteral("spinner_"), QStringLiteral("countRow_")}) {
                    QQuickItem *p = item(page, part + name);
                    QVERIFY(p && p->width() > 0);
                    // In the cover's own coordinates, rotation of the spinner included.
                    const QRectF r = p->mapRectToItem(image, QRectF(0, 0, p->width(), p->height()));
                    const QString where = QStringLiteral("%1%2 at position %3: %4,%5 %6x%7")
                                              .arg(part, name)
                                              .arg(position)
                                              .arg(r.x())
                                              .arg(r.y())
                                              .arg(r.width())
                                              .arg(r.height());
                    QVERIFY2(!r.intersects(art.icon), qPrintable(where + " over the icon circle"));
                    QVERIFY2(!r.intersects(action), qPrintable(where + " over the action band"));
                    QVERIFY2(QRectF(art.card).contains(r), qPrintable(where + " outside the card"));
                    // Not hidden behind a neighbour standing in front of this cover.
                    const QRectF onScene = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
                    QQuickItem *self = item(page, QStringLiteral("cover_") + name);
                    for (const char *other : kCovers) {
                        QQuickItem *otherCover = item(page, QStringLiteral("cover_") + QLatin1String(other));
                        QQuickItem *otherImage = item(page, QStringLiteral("image_") + QLatin1String(other));
                        // Only covers stacked higher than this one can hide it; this cover and
                        // those at equal or lower z are skipped.
                        if (otherCover == self || otherCover->z() <= self->z())
                            continue;
                        // This cover's card rectangle is mapped through the other cover's image
                        // item into scene space.
                        const QRectF card = otherImage->mapRectToScene(QRectF(art.card));
                        QVERIFY2(!onScene.intersects(card),
                                 qPrintable(where + " behind the cover " + QLatin1String(other)));
                    }
                }
            }
        }
    }

    void coverClicks_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("pictures") << 0;
        QTest::newRow("documents") << 1;
        QTest::newRow("mirror") << 2;
        QTest::newRow("expand") << 3;
        QTest::newRow("desktop") << 4;
    }
    void coverClicks()
    {
        QFETCH(int, index);
        QnLynFunctionHomeWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The spies are in the same order as names, so index i selects the single spy expected to
        // fire; all are deleted at the end.
        QList<QSignalSpy *> spies{new QSignalSpy(&page, &QnLynFunctionHomeWidget::clickedPicture),
                                  new QSignalSpy(&page, &QnLynFunctionHomeWidget::clickedFiles),
                                  new QSignalSpy(&page, &QnLynFunctionHomeWidget::clickedMirror),
                                  new QSignalSpy(&page, &QnLynFunctionHomeWidget::clickedExpand),
                                  new QSignalSpy(&page, &QnLynFunctionHomeWidget::clickedDesktop)};
        const QStringList names{"pic", "file", "mirror", "expand", "desktop"};
        QQuickItem *cover = item(page, QStringLiteral("image_") + names.at(index));
        QVERIFY(cover);
        QTRY_VERIFY(cover->isVisible());
        // A click in the visible middle of the cover (side covers are partly behind their neighbours).
        QPointF local(cover->width() / 2, cover->height() / 2);
        // The left covers are clicked at 30% of their width and the right ones at 70%. For a 300
        // px cover that gives x 90 for pictures and 210 for expand.
        if (index < 2)
            local.setX(cover->width() * 0.3);
        else if (index > 2)
            local.setX(cover->width() * 0.7);
        // Scene coordinates of the QQuickWidget's content are what mouseClick on the widget
        // receives as its position.
        const QPoint at = cover->mapToScene(local).toPoint();
        QTest::mouseClick(page.quickWidget(), Qt::LeftButton, {}, at);
        for (int i = 0; i < spies.size(); ++i)
            QVERIFY2(spies.at(i)->count() == (i == index ? 1 : 0), qPrintable(names.at(i)));
        qDeleteAll(spies);
    }

    void disconnectResetsCarousel()
    {
        QnLynFunctionHomeWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QQuickItem *flow = item(page, QStringLiteral("coverFlow"));
        // Invoked by name on the QML object, which moves the carousel from index 2 to 3.
        QMetaObject::invokeMethod(flow, "nextItem");
        QTRY_COMPARE(flow->property("currentIndex").toInt(), 3);
        QSignalSpy spy(&page, &QnLynFunctionHomeWidget::clickedDisconnectBtn);
        QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("disconnecrtBtn")), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // Disconnecting also brings the carousel back to the mirror cover at index 2.
        QCOMPARE(flow->property("currentIndex").toInt(), 2);
    }
};

QTEST_MAIN(TstFunctionPage)
#include "tst_functionpage.moc"
