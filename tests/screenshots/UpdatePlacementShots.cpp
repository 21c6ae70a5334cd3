// Where the update dialog opens on the screen: the application controller and its windows as the
// program makes them, the cloud fixture offering an update, the dialog opened through the about
// page (or, with the main window in the tray, by the root window's request). Each shot is the
// whole 1920x1080 screen at half size, the windows drawn at their real places.
#include "tests/screenshots/QnShooter.h"

#include "client/app/QnMainControl.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnLynAboutWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "common/settings/COption.h"
#include "tests/fixtures/cloud/QnCloudFixture.h"
#include "update/src/UpdateProgramDialog.h"

#include <QDebug>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

/// The screen with the main window (when shown) and the dialog drawn where they are, at half size.
QImage screenWith(QWidget *main, QWidget *dialog)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QImage image(screen.size(), QImage::Format_RGB32);
    image.fill(QColor(0x3A, 0x4A, 0x5C));
    QPainter p(&image);
    p.setPen(QColor(0xFF, 0xFF, 0xFF, 120));
    p.drawLine(screen.center().x(), 0, screen.center().x(), screen.height());
    p.drawLine(0, screen.center().y(), screen.width(), screen.center().y());
    if (main->isVisible())
        p.drawImage(main->frameGeometry().topLeft() - screen.topLeft(), QnShooter::grab(main));
    p.drawImage(dialog->frameGeometry().topLeft() - screen.topLeft(), QnShooter::grab(dialog));
    p.end();
    return image.scaled(screen.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

/// Opens the dialog (through the about page, or the root window's request while the main window is
/// hidden), writes the shot while it shows and closes it.
void shootOpening(QnShooter &shooter, const QString &name, QnMainWidget *root, bool fromAbout)
{
    QTimer::singleShot(0, [&shooter, name, root] {
        UpdateProgramDialog *dialog = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                dialog = root->findChild<UpdateProgramDialog *>();
                return dialog && dialog->isVisible();
            },
            10000);
        if (!shown) {
            qWarning() << "screenshots: the update dialog did not open for" << name;
            if (dialog)
                dialog->reject();
            return;
        }
        QnShooter::settle(300);
        shooter.write(name, screenWith(root->connectWidget(), dialog));
        dialog->reject();
    });
    QnLynConnectWidget *main = root->connectWidget();
    if (fromAbout) {
        main->stack()->setCurrentWidget(main->aboutWidget());
        QTest::mouseClick(main->aboutWidget()->findChild<QPushButton *>(QStringLiteral("updateBtn")),
                          Qt::LeftButton);
    } else {
        emit root->updateProgram();
    }
}

} // namespace

void updatePlacementShots(QnShooter &shooter)
{
    const QString overMain = QStringLiteral("UpdateProgramDialog-placed-over-main-window");
    const QString onScreen = QStringLiteral("UpdateProgramDialog-placed-main-window-in-tray");
    if (!shooter.wants(overMain) && !shooter.wants(onScreen))
        return;
    QnCloudFixture cloud;
    if (!cloud.listen()) {
        std::fprintf(stderr, "screenshots: cloud fixture did not listen\n");
        return;
    }
    cloud.setUpdateInfo(QJsonObject{{"app_version", "1.0.7"},
                                    {"app_update_desc", "修复了若干问题，提升了投屏的稳定性。"},
                                    {"app_size", 31457280},
                                    {"app_url", cloud.siteUrl() + "/files/update.bin"},
                                    {"md5", "00000000000000000000000000000000"}});
    COption(COption::configPath())
        .setValue(QStringLiteral("system"), QStringLiteral("cloudUrl"), cloud.siteUrl());

    auto control = std::make_unique<QnMainControl>();
    control->setStartDelay(0);
    if (!QTest::qWaitFor([&] { return control->isMainReady(); }, 20000)) {
        std::fprintf(stderr, "screenshots: the controller did not start\n");
        return;
    }
    QnMainWidget *root = control->mainWidget();
    QnLynConnectWidget *main = root->connectWidget();
    auto *dot = main->aboutWidget()->findChild<QnSettingUpdateLabel *>(QStringLiteral("updatelabel"));
    if (!dot || !QTest::qWaitFor([dot] { return dot->showDot(); }, 20000)) {
        std::fprintf(stderr, "screenshots: no update offered to the about page\n");
        return;
    }
    if (shooter.wants(overMain)) {
        // Off the screen's centre, where a teacher may have dragged it.
        main->move(1040, 400);
        QnShooter::settle();
        shootOpening(shooter, overMain, root, true);
    }
    if (shooter.wants(onScreen)) {
        main->hide();
        QnShooter::settle();
        shootOpening(shooter, onScreen, root, false);
    }
    control.reset();
}
