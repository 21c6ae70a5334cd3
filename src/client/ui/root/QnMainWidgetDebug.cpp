// The root window's debug page: the form's first page, with a receiver code field, a list of the
// discovered receivers and one button per casting action, and the empty second page. The page is
// never made current (the login page is), so no user reaches it; its slots act on the receiver
// named by the field, or by the list's current item while the field is empty.
#include "client/object/QnLynClientObject.h"
#include "client/ui/root/QnMainWidget.h"
#include "lyn/discovery/QnLynItemInfo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// Builds one debug button. The object name set here is the one its on_<name>_clicked slot in
// QnMainWidget refers to, so renaming one means renaming the other.
QPushButton *debugButton(const char *name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}
} // namespace

// Appends two pages to m_stack, so m_stack must already exist. The debug page goes first and the
// empty "page_2" after it.
void QnMainWidget::buildDebugPages()
{
    auto *page = new QWidget(m_stack);
    page->setObjectName(QStringLiteral("page"));
    auto *column = new QVBoxLayout(page);
    auto *codeRow = new QHBoxLayout;
    // The field and the list are kept in members because debugReceivers reads them and
    // fillDebugList rewrites the list on every receiver refresh.
    m_debugCode = new QLineEdit(page);
    m_debugCode->setObjectName(QStringLiteral("lineEdit"));
    codeRow->addWidget(m_debugCode);
    codeRow->addWidget(debugButton("connectButton", QStringLiteral("连接"), page));
    column->addLayout(codeRow);
    m_debugList = new QListWidget(page);
    m_debugList->setObjectName(QStringLiteral("listWidget"));
    column->addWidget(m_debugList);
    auto *buttons = new QGridLayout;
    buttons->addWidget(debugButton("startButton", QStringLiteral("投屏"), page), 0, 0);
    buttons->addWidget(debugButton("stopButton", QStringLiteral("停止投屏"), page), 0, 1);
    buttons->addWidget(debugButton("desktopButton", QStringLiteral("桌面同步"), page), 1, 0);
    buttons->addWidget(debugButton("stopDesktopButton", QStringLiteral("停止同步"), page), 1, 1);
    buttons->addWidget(debugButton("uploadButton", QStringLiteral("上传图片"), page), 2, 0);
    buttons->addWidget(debugButton("docsButton", QStringLiteral("上传文档"), page), 2, 1);
    column->addLayout(buttons);
    m_stack->addWidget(page);

    auto *empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("page_2"));
    m_stack->addWidget(empty);
}

void QnMainWidget::fillDebugList(const QList<QnLynItemInfo> &items)
{
    // Clearing first makes each refresh replace the whole list instead of adding to it. An empty
    // receiver set leaves the list empty, and its currentItem() becomes null.
    m_debugList->clear();
    for (const QnLynItemInfo &info : items) {
        // A receiver name is peer text: shown as it is, never interpreted.
        auto *item = new QListWidgetItem(info.code + QLatin1Char(' ') + info.name, m_debugList);
        // The code is stored apart from the shown "code name" text, so debugReceivers can read it
        // back without splitting the label.
        item->setData(Qt::UserRole, info.code);
    }
}

QList<QnLynItemInfo> QnMainWidget::debugReceivers()
{
    // A typed code takes precedence over the list selection. Trimming makes a field holding only
    // spaces count as empty, so the list's current item is used instead.
    QString code = m_debugCode->text().trimmed();
    if (code.isEmpty()) {
        if (const QListWidgetItem *item = m_debugList->currentItem())
            code = item->data(Qt::UserRole).toString();
    }
    // If neither the field nor the selection gives a code, the result is empty and every slot
    // below does nothing. For example, an empty field with no current item returns {}.
    if (code.isEmpty())
        return {};
    // matching also overwrites m_receiverUrl and m_receiverId with the last match. A debug button
    // therefore changes the receiver used by the main window's later uploads and stops.
    return matching(code);
}

void QnMainWidget::on_connectButton_clicked()
{
    // The loop body runs only when matching found receivers, which requires a client object, so
    // m_client is never null inside it.
    for (const QnLynItemInfo &item : debugReceivers())
        m_client->startConnect(item.url, item.id, item.ip, item.port, item.roomId);
}

void QnMainWidget::on_startButton_clicked()
{
    // Starts mirroring with mode 0 and an empty sender name, unlike startMirror, which passes the
    // chosen mode and m_senderName.
    for (const QnLynItemInfo &item : debugReceivers())
        m_client->startLynSender(item.id, item.url, 0, true, QString());
}

void QnMainWidget::on_stopButton_clicked()
{
    for (const QnLynItemInfo &item : debugReceivers())
        m_client->stopLynSender(item.id, item.url);
}

void QnMainWidget::on_desktopButton_clicked()
{
    for (const QnLynItemInfo &item : debugReceivers())
        m_client->startDesktop(item.id, item.url);
}

void QnMainWidget::on_stopDesktopButton_clicked()
{
    for (const QnLynItemInfo &item : debugReceivers())
        m_client->stopDesktop(item.id, item.url);
}

void QnMainWidget::on_uploadButton_clicked()
{
    // Receivers are resolved before the dialog opens, so when no receiver is named no dialog
    // appears.
    const QList<QnLynItemInfo> receivers = debugReceivers();
    if (receivers.isEmpty())
        return;
    // The dialog opens in the desktop folder every time, not in a remembered folder, and no
    // nine-file limit is checked.
    const QStringList files =
        m_fileDialog(tr("select files"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                     QStringLiteral("Images(*.png *.jpg *.jpeg *.svg)"));
    if (files.isEmpty())
        return;
    // The whole selection goes to each receiver in one call, with no QnUploadBatch started, unlike
    // sendFiles.
    for (const QnLynItemInfo &item : receivers)
        m_client->uploadPixmaps(item.url, item.id, m_client->getUploadUrl(), files, QString());
}

void QnMainWidget::on_docsButton_clicked()
{
    const QList<QnLynItemInfo> receivers = debugReceivers();
    if (receivers.isEmpty())
        return;
    const QStringList files = m_fileDialog(
        tr("select documents files"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QStringLiteral("Images(*.ppt *.pptx *.xls *.xlsx *.doc *.docx *.pdf *.txt)"));
    if (files.isEmpty())
        return;
    // Same path as the pictures slot, but through uploadDocuments, which takes no sender name.
    for (const QnLynItemInfo &item : receivers)
        m_client->uploadDocuments(item.url, item.id, m_client->getUploadUrl(), files);
}
