/*
 * Implements the update dialog around its one UpdateMain child. The constructor builds a
 * frameless, translucent tool window, forces plain text on the labels that show server texts,
 * creates the UpdateMain and connects its progress and finish signals to the bar and page slots.
 * The accept button switches to the progress page and starts the download. downloadFinished(true)
 * moves to the install page and false rejects the dialog. The install button emits startInstall,
 * accepts and then asks UpdateMain to run the update.
 */
#include "update/src/UpdateProgramDialog.h"

#include "ui_UpdateProgramDialog.h"
#include "update/src/UpdateMain.h"
#include "update/src/UpdateProgress.h"

#include <QGraphicsDropShadowEffect>
#include <QLoggingCategory>
#include <QScroller>
#include <QShowEvent>

Q_LOGGING_CATEGORY(lcUpdateDialog, "qn.update.dialog")

namespace {

// Gives the widget a light grey glow centred on it; the effect is parented to the widget, so it
// goes with it.
void addShadow(QWidget *widget)
{
    auto *shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(200, 200, 200, 255));
    shadow->setBlurRadius(10);
    widget->setGraphicsEffect(shadow);
}

} // namespace

UpdateProgramDialog::UpdateProgramDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::UpdateProgramDialog>())
{
    ui->setupUi(this);
    // With a translucent background and no frame, only the widgets of the form are drawn, which is
    // why the buttons get their shadows.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    // Version, size, notes and progress texts come from the server or from numbers, so rich-text
    // markup in them is shown literally.
    for (QLabel *label : {ui->label_2, ui->versionlabel, ui->label_3, ui->sizelabel, ui->label_4,
                          ui->updatelabel, ui->valuelabel})
        label->setTextFormat(Qt::PlainText);
    addShadow(ui->ignoreBtn);
    addShadow(ui->acceptBtn);
    addShadow(ui->installBtn);
    ui->stackedWidget->setCurrentWidget(ui->page);
    ui->textEdit->setReadOnly(true);
    // The button pages' area begins 6 px above the notes' bottom edge; the notes lie over it, so
    // their last line and their scroll bar's lower arrow stay visible and clickable.
    ui->textEdit->raise();
    // Lets the read-only notes be scrolled by dragging with the left mouse button.
    QScroller::grabGesture(ui->textEdit->viewport(), QScroller::LeftMouseButtonGesture);

    // Created before anything can call updateMain(), so the pointer is never null afterwards.
    m_updateMain = new UpdateMain(this);
    connect(m_updateMain, &UpdateMain::downloadPercent, this, &UpdateProgramDialog::setDownloadPercent);
    connect(m_updateMain, &UpdateMain::downloadFinished, this, &UpdateProgramDialog::onDownloadFinished);
}

UpdateProgramDialog::~UpdateProgramDialog() = default;

void UpdateProgramDialog::showEvent(QShowEvent *event)
{
    // A showing asked for by the program (not the window system restoring it) starts afresh.
    if (!event->spontaneous() && !m_updateMain->isDownloading()) {
        ui->stackedWidget->setCurrentWidget(ui->page);
        ui->progressBar->setRange(0, 100);
        ui->progressBar->setValue(0);
        ui->valuelabel->setText(QStringLiteral("0%"));
    }
    QDialog::showEvent(event);
}

void UpdateProgramDialog::setAppType(int type)
{
    if (type == 1)
        ui->label->setStyleSheet(QStringLiteral("border-image: url(:/resource/lynServerlogo.png);"));
    else if (type == 2)
        ui->label->setStyleSheet(QStringLiteral("border-image: url(:/resource/lynjieshou.png);"));
}

void UpdateProgramDialog::setForceUpdate(bool force)
{
    ui->ignoreBtn->setVisible(!force);
    ui->closeButton->setVisible(!force);
}

void UpdateProgramDialog::setUpdateInfo(const QVariantMap &info)
{
    // Each call opens update.ini in the application folder again.
    m_updateMain->setConfigDir(m_updateMain->environment().appDir);
    ui->sizelabel->setText(UpdateProgress::sizeText(info.value(QStringLiteral("totalsize")).toLongLong()));
    ui->textEdit->setPlainText(info.value(QStringLiteral("content")).toString());
    // A version of "2.1.0" is shown as "V2.1.0".
    ui->versionlabel->setText(QLatin1Char('V') + info.value(QStringLiteral("ver")).toString());
}

void UpdateProgramDialog::onUpdateInfo(qlonglong totalSize, QString versioncontent)
{
    ui->sizelabel->setText(UpdateProgress::sizeText(totalSize));
    ui->textEdit->setPlainText(versioncontent);
}

void UpdateProgramDialog::setDownloadPercent(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // A total of zero or less reports no known size; the bar and label keep their last values.
    if (bytesTotal <= 0)
        return;
    const UpdateProgress::Bar bar = UpdateProgress::bar(bytesReceived, bytesTotal);
    // The range is set on every report, because bar returns its maximum together with the value.
    ui->progressBar->setRange(0, bar.maximum);
    ui->progressBar->setValue(bar.value);
    ui->valuelabel->setText(UpdateProgress::percentText(bytesReceived, bytesTotal));
}

void UpdateProgramDialog::onDownloadFinished(bool finished)
{
    m_downloadFinished = finished;
    // A failed download closes the dialog as rejected; the caller sees isDownloadFinished() false.
    if (!finished) {
        reject();
        return;
    }
    ui->stackedWidget->setCurrentWidget(ui->page_3);
}

void UpdateProgramDialog::on_ignoreBtn_clicked()
{
    reject();
}

void UpdateProgramDialog::on_closeButton_clicked()
{
    close();
}

void UpdateProgramDialog::on_acceptBtn_clicked()
{
    qCDebug(lcUpdateDialog) << "accept ==1111111111111111";
    // The progress page is shown before onStartDown, so every progress report lands on the
    // visible, zeroed bar.
    ui->stackedWidget->setCurrentWidget(ui->page_2);
    ui->progressBar->setValue(0);
    qCDebug(lcUpdateDialog) << "accept ==222222222222222222";
    m_updateMain->onStartDown();
}

void UpdateProgramDialog::on_installBtn_clicked()
{
    // The signal and accept come before runUpdate because runUpdate may end the program through
    // exitProgram(0).
    emit startInstall();
    accept();
    m_updateMain->runUpdate();
}
