// Animations cost nothing while nobody sees them: every animated widget of the windows keeps its
// timer stopped while it, a parent or its window is hidden or minimized, and turns while shown.
// Offscreen, on the real widgets as their owners place them.
#include "client/ui/QnFonts.h"
#include "client/ui/QnLoadingWidget.h"
#include "client/ui/QnLynConnectWaittingWidget.h"
#include "client/ui/sender/QnLynAutoConnectWidget.h"
#include "client/ui/sender/QnLynFunctionHomeWidget.h"
#include "qnloginbase/src/UI/LoginWindowKit.h"
#include "tests/fixtures/ui/QnQuickItems.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

/// One animated widget in the window its owner puts it in.
struct Animated
{
    std::unique_ptr<QWidget> window; ///< the top-level window that the user sees or not
    std::function<void()> start;     ///< what the owner does to animate it
    std::function<bool()> running;   ///< its animation timer runs
    std::function<int()> angle;      ///< what the animation turns
};

using Factory = std::function<Animated()>;

} // namespace

Q_DECLARE_METATYPE(Factory)

class TstQnIdleAnimations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QnWindowTest::guardResources();
        QnFonts::install();
    }

    void animationRunsOnlyWhileShown_data();
    void animationRunsOnlyWhileShown();
};

void TstQnIdleAnimations::animationRunsOnlyWhileShown_data()
{
    QTest::addColumn<Factory>("make");

    // The main sender window's overlay: a window of its own, its dots started when it is built.
    QTest::newRow("connecting overlay") << Factory([] {
        auto *overlay = new QnLynConnectWaittingWidget;
        QnLoadingDots *dots = overlay->loading();
        return Animated{std::unique_ptr<QWidget>(overlay), [] {}, [dots] { return dots->isRunning(); },
                        [dots] { return dots->angle(); }};
    });
    // The root window's overlay: a shown child of the desktop-sync window, which stays hidden.
    QTest::newRow("desktop-sync overlay") << Factory([] {
        auto desktop = std::make_unique<QWidget>();
        desktop->resize(640, 400);
        auto *overlay = new QnLynConnectWaittingWidget(desktop.get());
        overlay->hideCancelButton();
        overlay->setAttribute(Qt::WA_ShowModal, false);
        overlay->hide();
        QnLoadingDots *dots = overlay->loading();
        return Animated{std::move(desktop), [overlay] { overlay->show(); },
                        [dots] { return dots->isRunning(); }, [dots] { return dots->angle(); }};
    });
    // A media tile's loading dots, started and shown by the tile.
    QTest::newRow("tile loading dots") << Factory([] {
        auto tile = std::make_unique<QWidget>();
        tile->resize(200, 150);
        auto *dots = new QnLoadingWidget(tile.get());
        dots->setGeometry(75, 50, 50, 50);
        return Animated{std::move(tile), [dots] { dots->start(); }, [dots] { return dots->isRunning(); },
                        [dots] { return dots->angle(); }};
    });
    // The login page's ring: started, raised and shown on the login button.
    QTest::newRow("login ring") << Factory([] {
        auto page = std::make_unique<QWidget>();
        page->resize(300, 200);
        auto *button = new QPushButton(QStringLiteral("登录"), page.get());
        button->setGeometry(20, 80, 260, 44);
        auto *ring = new LoginLoadingWidget(button);
        ring->hide();
        return Animated{std::move(page),
                        [ring] {
                            ring->start();
                            ring->raise();
                            ring->show();
                        },
                        [ring] { return ring->isRunning(); }, [ring] { return ring->angle(); }};
    });
    // The receiver list's refresh icon, clicked, with a spin long enough to outlast the test.
    QTest::newRow("refresh spin") << Factory([] {
        auto page = std::make_unique<QWidget>();
        page->resize(100, 60);
        auto *refresh = new QnRefreshButton(page.get());
        refresh->setGeometry(10, 10, 20, 20);
        return Animated{std::move(page), [refresh] { refresh->startSpin(600000); },
                        [refresh] { return refresh->isSpinning(); }, [refresh] { return refresh->angle(); }};
    });
    // The function page's pictures cover while an upload runs: its spinner (QML) turns.
    QTest::newRow("upload spinner") << Factory([] {
        auto *page = new QnLynFunctionHomeWidget;
        QQuickItem *spinner = findQuickItem(page->quickWidget()->rootObject(), QStringLiteral("spinner_pic"));
        QObject *spin = spinner ? spinner->findChild<QObject *>(QStringLiteral("spin_pic")) : nullptr;
        return Animated{std::unique_ptr<QWidget>(page),
                        [page] { page->updateUploadDataChanged(QStringLiteral("pic"), 1, 4); },
                        [spin] { return spin && spin->property("running").toBool(); },
                        [spinner] { return spinner ? qRound(spinner->rotation()) : -1; }};
    });
}

void TstQnIdleAnimations::animationRunsOnlyWhileShown()
{
    QFETCH(Factory, make);
    Animated a = make();
    QWidget *window = a.window.get();

    // Started before its window was ever shown: no timer.
    a.start();
    QVERIFY2(!a.running(), "the animation's timer runs while its window is hidden");

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(a.running());
    const int first = a.angle();
    QTRY_VERIFY_WITH_TIMEOUT(a.angle() != first, 20000);

    window->hide();
    QVERIFY2(!a.running(), "the animation's timer runs on after its window was hidden");

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(a.running());

    window->showMinimized();
    QVERIFY2(!a.running(), "the animation's timer runs while its window is minimized");
    window->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(a.running(), 20000);
    const int restored = a.angle();
    QTRY_VERIFY_WITH_TIMEOUT(a.angle() != restored, 20000);

    a.window.reset();
}

QTEST_MAIN(TstQnIdleAnimations)
#include "tst_qnidleanimations.moc"
