// Where the update dialog opens: the application controller and its windows come up on the test's
// Xvfb display, in a network namespace of their own, against the cloud fixture, which offers an
// update. The teacher asks for it on the about page of the main sender window (or, with that
// window in the tray, the root window asks); the dialog must open centred over the main sender
// window, or over the screen when that window is hidden, at every opening.
#include "client/app/QnMainControl.h"
#include "client/ui/QnFonts.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnLynAboutWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "common/settings/COption.h"
#include "tests/fixtures/cloud/QnCloudFixture.h"
#include "tests/fixtures/netns/QnNetnsTestMain.h"
#include "tests/fixtures/support/QnPrivateHome.h"
#include "tests/fixtures/ui/QnWindowTest.h"
#include "update/src/UpdateProgramDialog.h"

#include <QApplication>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

/// One opening of the dialog: the main sender window at this position, or hidden in the tray.
struct Opening
{
    bool hidden = false;
    QPoint at;
};

} // namespace

Q_DECLARE_METATYPE(QList<Opening>)

class TstUpdateDialogPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void opensCentred_data();
    void opensCentred();

private:
    /// Opens the dialog as the user does, waits until it shows and closes it with "忽略"; the
    /// dialog's geometry while it showed, or an empty rectangle when it did not show.
    QRect openAndIgnore(QnMainWidget *root, bool hidden);

    QnCloudFixture m_cloud;
};

void TstUpdateDialogPlacement::initTestCase()
{
    QVERIFY2(QnSimNetns::onlyOwnInterfaces(), "not in a private namespace");
    QnWindowTest::guardResources();
    QnFonts::install();
    QVERIFY(m_cloud.listen());
    m_cloud.setUpdateInfo(QJsonObject{{"app_version", "1.0.7"},
                                      {"app_update_desc", "notes"},
                                      {"app_size", 3145728},
                                      {"app_url", m_cloud.siteUrl() + "/files/update.bin"},
                                      {"md5", "00000000000000000000000000000000"}});
    // Before anything reads it: the cloud service (and its update check) is the fixture.
    COption(COption::configPath())
        .setValue(QStringLiteral("system"), QStringLiteral("cloudUrl"), m_cloud.siteUrl());
}

QRect TstUpdateDialogPlacement::openAndIgnore(QnMainWidget *root, bool hidden)
{
    QRect shown;
    // Runs in the dialog's own event loop.
    QTimer::singleShot(0, this, [root, &shown] {
        UpdateProgramDialog *dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    dialog = root->findChild<UpdateProgramDialog *>();
                    return dialog && dialog->isVisible();
                },
                20000))
            return;
        if (QTest::qWaitForWindowExposed(dialog, 20000)) {
            shown = dialog->frameGeometry();
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("ignoreBtn")), Qt::LeftButton);
        }
        if (dialog->isVisible())
            dialog->reject(); // whatever happened, the test goes on
    });
    QnLynConnectWidget *main = root->connectWidget();
    if (hidden) {
        // The about page is out of reach: the root window asks, as the page's button makes it.
        emit root->updateProgram();
    } else {
        main->stack()->setCurrentWidget(main->aboutWidget());
        QTest::mouseClick(main->aboutWidget()->findChild<QPushButton *>(QStringLiteral("updateBtn")),
                          Qt::LeftButton);
    }
    return shown;
}

void TstUpdateDialogPlacement::opensCentred_data()
{
    QTest::addColumn<QList<Opening>>("openings");
    QTest::newRow("main window shown") << QList<Opening>{{false, QPoint(1040, 410)}};
    QTest::newRow("main window moved between openings")
        << QList<Opening>{{false, QPoint(30, 20)}, {false, QPoint(1040, 410)}};
    QTest::newRow("main window in the tray") << QList<Opening>{{true, QPoint()}};
    QTest::newRow("shown, then in the tray")
        << QList<Opening>{{false, QPoint(1040, 410)}, {true, QPoint()}, {false, QPoint(60, 400)}};
}

void TstUpdateDialogPlacement::opensCentred()
{
    QFETCH(QList<Opening>, openings);
    auto control = std::make_unique<QnMainControl>();
    control->setStartDelay(0);
    QTRY_VERIFY_WITH_TIMEOUT(control->isMainReady(), 20000);
    QnMainWidget *root = control->mainWidget();
    QnLynConnectWidget *main = root->connectWidget();
    QVERIFY(QTest::qWaitForWindowExposed(main, 20000));
    // The start-up check has found the offered update: the about page offers it.
    auto *dot = main->aboutWidget()->findChild<QnSettingUpdateLabel *>(QStringLiteral("updatelabel"));
    QVERIFY(dot);
    QTRY_VERIFY_WITH_TIMEOUT(dot->showDot(), 20000);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (int i = 0; i < openings.size(); ++i) {
        const Opening &o = openings.at(i);
        if (o.hidden) {
            main->hide();
        } else {
            main->show();
            QVERIFY(QTest::qWaitForWindowExposed(main, 20000));
            main->move(o.at);
            QTRY_COMPARE_WITH_TIMEOUT(main->frameGeometry().topLeft(), o.at, 20000);
        }
        const QRect dialog = openAndIgnore(root, o.hidden);
        QVERIFY2(!dialog.isEmpty(), qPrintable(QStringLiteral("opening %1: the dialog did not show").arg(i)));
        const QPoint expected = o.hidden ? screen.center() : main->frameGeometry().center();
        const QPoint off = dialog.center() - expected;
        QVERIFY2(qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2,
                 qPrintable(QStringLiteral("opening %1: dialog centred at %2,%3, expected %4,%5 (%6)")
                                .arg(i)
                                .arg(dialog.center().x())
                                .arg(dialog.center().y())
                                .arg(expected.x())
                                .arg(expected.y())
                                .arg(o.hidden ? QStringLiteral("screen") : QStringLiteral("main window"))));
        QTRY_VERIFY_WITH_TIMEOUT(!root->findChild<UpdateProgramDialog *>()->isVisible(), 20000);
    }
    control.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char **argv)
{
    static QTemporaryDir home;
    if (!home.isValid())
        return 1;
    return qnNetnsTestMain<TstUpdateDialogPlacement, QApplication>(argc, argv,
                                                                   [] { qnUsePrivateHome(home); });
}
#include "tst_updatedialogplacement.moc"
