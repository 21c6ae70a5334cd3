// Shots of the window kit. Sample data only; nothing here touches the network.
#include "tests/screenshots/QnShooter.h"

#include "client/ui/QnAshWidget.h"
#include "client/ui/QnFloatTip.h"
#include "client/ui/QnLoadingWidget.h"
#include "client/ui/QnLynClientStartWidget.h"
#include "client/ui/QnLynConnectWaittingWidget.h"
#include "client/ui/QnLynDesktopTool.h"
#include "client/ui/QnLynFileListDelegate.h"
#include "client/ui/QnLynFileListModel.h"
#include "client/ui/QnLynPenTool.h"
#include "client/ui/QnLynPromptDialog.h"
#include "client/ui/QnLynUploadAgainWidget.h"
#include "client/ui/QnMessageDialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {

// A light page standing in for the main sender window behind masks and overlays.
std::unique_ptr<QWidget> samplePage(const QSize &size)
{
    // The page is returned as a unique_ptr, and every child below is parented to it, so all of
    // them are deleted with the page.
    auto page = std::make_unique<QWidget>();
    page->setObjectName(QStringLiteral("samplePage"));
    page->setFixedSize(size);
    // The "#samplePage" selector limits the grey background to the page itself; labels and the
    // button get their own rules.
    page->setStyleSheet(
        QStringLiteral("#samplePage{background:#F4F4F4;} QLabel{color:#333333;font-size:16px;}"
                       "QPushButton{font-size:14px;color:#FFFFFF;background:#DE6F6F;"
                       "border-radius:4px;padding:6px 18px;}"));
    // Passing the page to the layout's constructor installs the layout on that page.
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("接收端列表"), page.get());
    title->setStyleSheet(QStringLiteral("font-size:20px;"));
    layout->addWidget(title);
    for (const char *name : {"三年级二班 大屏", "物理实验室 投影", "多功能教室 左屏"}) {
        auto *row = new QLabel(QString::fromUtf8(name), page.get());
        row->setStyleSheet(QStringLiteral("background:#FFFFFF;border-radius:4px;padding:10px;"));
        layout->addWidget(row);
    }
    // The stretch takes up the spare height, which pushes the button to the bottom-right corner.
    layout->addStretch(1);
    auto *connect = new QPushButton(QStringLiteral("连接"), page.get());
    layout->addWidget(connect, 0, Qt::AlignRight);
    // The caller must keep the returned pointer alive for as long as it grabs the page or any
    // overlay parented to it.
    return page;
}

// A stand-in for the receiver's desktop behind the annotation tool bar.
class SampleVideo : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Paints the whole backdrop on every paint event from the current size; the class keeps no
    // state.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The gradient runs diagonally from the top-left to the bottom-right corner of the current
        // size.
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x2B, 0x4C, 0x6F));
        g.setColorAt(1, QColor(0x6A, 0x8C, 0xAF));
        p.fillRect(rect(), g);
        p.setPen(QColor(255, 255, 255, 200));
        QFont f(QStringLiteral("PingFang SC"));
        f.setPixelSize(28);
        p.setFont(f);
        // The text is inset 60 pixels on every side; on a 960×540 widget it starts at (60, 60).
        p.drawText(rect().adjusted(60, 60, -60, -60), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("第三单元 课堂练习\n\n1. 计算 3/4 + 5/8\n2. 解方程 2x + 7 = 19"));
    }
};

// Draws widget's grab over base at the widget's global position relative to origin.
void overlay(QImage &base, const QPoint &origin, QWidget *widget)
{
    QPainter p(&base);
    // The widget's global position minus origin gives its place in base's coordinates. For
    // example, a page at global (100, 100) and a widget at (300, 250) put the grab at (200, 150).
    // Both widgets therefore need real on-screen positions.
    p.drawImage(widget->mapToGlobal(QPoint(0, 0)) - origin, QnShooter::grab(widget));
}

// Each shot is built only when the shooter wants its name, so a run can pick a subset. Every
// widget is a local object, destroyed right after its shot.
void toastShots(QnShooter &s)
{
    if (s.wants(QStringLiteral("QnFloatTip-short"))) {
        QnFloatTip tip;
        tip.setText(QStringLiteral("连接成功"), false);
        s.shoot(QStringLiteral("QnFloatTip-short"), &tip);
    }
    if (s.wants(QStringLiteral("QnFloatTip-long"))) {
        QnFloatTip tip;
        tip.setText(QStringLiteral("网络异常，请检查网络后重试"), false);
        s.shoot(QStringLiteral("QnFloatTip-long"), &tip);
    }
    // Besides the longer text, the wrapped shot differs only in passing true as setText's second
    // argument.
    if (s.wants(QStringLiteral("QnFloatTip-wrapped"))) {
        QnFloatTip tip;
        tip.setText(QStringLiteral("文件上传失败，请确认接收端网络正常后重新上传"), true);
        s.shoot(QStringLiteral("QnFloatTip-wrapped"), &tip);
    }
}

void dialogShots(QnShooter &s)
{
    // The three QnMessageDialog shots cover the last two setup arguments as (true, false), (false,
    // false) and (true, true).
    if (s.wants(QStringLiteral("QnMessageDialog-okCancel"))) {
        QnMessageDialog d;
        d.setup(QStringLiteral("接收端正在被其他用户投屏，是否继续连接？"), QStringLiteral("提示"), true,
                false);
        s.shoot(QStringLiteral("QnMessageDialog-okCancel"), &d);
    }
    if (s.wants(QStringLiteral("QnMessageDialog-okOnly"))) {
        QnMessageDialog d;
        d.setup(QStringLiteral("已有一个程序正在运行"), QStringLiteral("提示"), false, false);
        s.shoot(QStringLiteral("QnMessageDialog-okOnly"), &d);
    }
    if (s.wants(QStringLiteral("QnMessageDialog-withClose"))) {
        QnMessageDialog d;
        d.setup(QStringLiteral("确定要断开与接收端的连接吗？"), QStringLiteral("断开连接"), true, true);
        s.shoot(QStringLiteral("QnMessageDialog-withClose"), &d);
    }
    if (s.wants(QStringLiteral("QnLynPromptDialog-capNotice"))) {
        QnLynPromptDialog d;
        // This shot passes an empty second string, while the desktopSync shot passes a title.
        d.prepare(QStringLiteral("单次上传图片数量不超过9张"), QString());
        s.shoot(QStringLiteral("QnLynPromptDialog-capNotice"), &d);
    }
    if (s.wants(QStringLiteral("QnLynPromptDialog-desktopSync"))) {
        QnLynPromptDialog d;
        d.prepare(
            QStringLiteral("远程控制功能（桌面同步/鼠\n标遥控器）已被占用，请等\n待其他用户结束使用后重试"),
            QStringLiteral("桌面同步"));
        s.shoot(QStringLiteral("QnLynPromptDialog-desktopSync"), &d);
    }
}

void splashAndLoadingShots(QnShooter &s)
{
    if (s.wants(QStringLiteral("QnLynClientStartWidget-starting"))) {
        QnLynClientStartWidget splash;
        s.shoot(QStringLiteral("QnLynClientStartWidget-starting"), &splash);
    }
    if (s.wants(QStringLiteral("QnAshWidget-overPage"))) {
        auto page = samplePage(QSize(560, 400));
        // The mask is a child sized to the page's rect, so one grab of the page captures both.
        auto *ash = new QnAshWidget(page.get());
        ash->setGeometry(page->rect());
        s.shoot(QStringLiteral("QnAshWidget-overPage"), page.get());
    }
    // The dots are white: each indicator is shown on a dark box like the overlay's.
    for (bool login : {true, false}) {
        const QString name = login ? QStringLiteral("QnLoadingWidget-running")
                                   : QStringLiteral("QnFileLoadingFileWidget-running");
        if (!s.wants(name))
            continue;
        QWidget box;
        box.setObjectName(QStringLiteral("darkBox"));
        box.setFixedSize(221, 141);
        box.setStyleSheet(QStringLiteral("#darkBox{background:#4D4D4D;}"));
        // Both indicator types are reached through their common base, QnLoadingDots, so a single
        // path sets the geometry and starts them.
        QnLoadingDots *dots = login ? static_cast<QnLoadingDots *>(new QnLoadingWidget(&box))
                                    : static_cast<QnLoadingDots *>(new QnFileLoadingFileWidget(&box));
        // Insets of 10 and 20 centre the 201×101 dots in the 221×141 box: 10+201+10 = 221 and
        // 20+101+20 = 141.
        dots->setGeometry(10, 20, 201, 101);
        box.show(); // the dots turn only while shown
        dots->start();
        // The two kinds get different run times, 250 ms and 450 ms, before the grab.
        QnShooter::settle(login ? 250 : 450);
        s.shoot(name, &box);
    }
    for (bool cancel : {true, false}) {
        const QString name = cancel ? QStringLiteral("QnLynConnectWaittingWidget-cancel")
                                    : QStringLiteral("QnLynConnectWaittingWidget-noCancel");
        if (!s.wants(name))
            continue;
        auto page = samplePage(QSize(560, 400));
        // The page is moved and shown so that mapToGlobal returns a real position to centre the
        // waiting window on.
        page->move(100, 100);
        page->show();
        QnLynConnectWaittingWidget w;
        if (!cancel)
            w.hideCancelButton();
        const QPoint p = page->mapToGlobal(QPoint(0, 0));
        // Centres the waiting window over the page: x = (560 − its width) / 2 and y = (400 − its
        // height) / 2, added to the page's global corner.
        w.move(p + QPoint((page->width() - w.width()) / 2, (page->height() - w.height()) / 2));
        w.show();
        QnShooter::settle(300);
        // The waiting window is a separate top-level widget, so the page grab leaves it out;
        // overlay paints it onto the page image.
        QImage base = QnShooter::grab(page.get());
        overlay(base, p, &w);
        s.write(name, QnShooter::onBackdrop(base, QColor(0xD9, 0xDD, 0xE3)));
    }
}

void toolBarShots(QnShooter &s)
{
    for (bool open : {false, true}) {
        const QString name = open ? QStringLiteral("QnLynDesktopTool-paletteOpen")
                                  : QStringLiteral("QnLynDesktopTool-collapsed");
        if (!s.wants(name))
            continue;
        QWidget window;
        // Each shot builds its own 960×540 window at (100, 100).
        window.setGeometry(100, 100, 960, 540);
        auto *video = new SampleVideo(&window);
        video->setGeometry(window.rect());
        auto *tool = new QnLynDesktopTool(video);
        // x = 960 − 75 = 885 puts the bar near the right edge; y = (540 − 410) / 2 = 65 is the
        // offset that centres a 410-pixel-tall bar.
        tool->move(960 - 75, (540 - 410) / 2);
        window.show();
        QnShooter::settle();
        if (open) {
            // The clicks run in order: the hide button, then the pen button, then the third colour
            // button (index 2) of the pen tool.
            tool->findChild<QPushButton *>(QStringLiteral("hideButton"))->click();
            tool->findChild<QPushButton *>(QStringLiteral("penButton"))->click();
            tool->penTool()->findChildren<QnColorButton *>().at(2)->click();
        }
        QnShooter::settle(200);
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        QImage base = QnShooter::grab(&window);
        // The open pen tool is painted onto the window grab separately, the same way as in the
        // waiting-window shot.
        if (open)
            overlay(base, origin, tool->penTool());
        // The pen tool is hidden before the window and its children are destroyed at the end of
        // the loop pass.
        tool->penTool()->hide();
        s.write(name, QnShooter::onBackdrop(base, QColor(0xD9, 0xDD, 0xE3)));
    }
}

// A picture file to list as a failed upload.
QString samplePicture(const QTemporaryDir &dir)
{
    // A real image file is needed because the list shot loads a thumbnail from this path.
    QImage image(320, 212, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 212);
    g.setColorAt(0, QColor(0x87, 0xCE, 0xEB));
    g.setColorAt(1, QColor(0xE0, 0xF2, 0xFB));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4C, 0xAF, 0x50));
    p.drawEllipse(QPoint(80, 260), 180, 110);
    p.setBrush(QColor(0xFF, 0xC1, 0x07));
    p.drawEllipse(QPoint(250, 55), 28, 28);
    // Painting is ended before the image is saved.
    p.end();
    // The file lives inside the temporary directory, so its path is valid only while that
    // directory object exists.
    const QString path = dir.filePath(QStringLiteral("课堂照片.JPG"));
    image.save(path, "JPG");
    return path;
}

void fileListShots(QnShooter &s)
{
    // The QTemporaryDir removes its folder, and the picture with it, when fileListShots returns.
    QTemporaryDir dir;
    const QString picture = samplePicture(dir);
    // Only the first path exists on disk; the rest are plain names chosen to show different
    // extensions, letter cases, a long name and a double suffix.
    const QStringList files = {
        picture,
        QStringLiteral("/home/teacher/文档/Report.DOCX"),
        QStringLiteral("/home/teacher/文档/第三单元课堂练习题目答案汇总与讲评.pptx"),
        QStringLiteral("/home/teacher/文档/minutes.final.pdf"),
        QStringLiteral("/home/teacher/文档/成绩表.xlsx"),
        QStringLiteral("/home/teacher/文档/readme.txt"),
        QStringLiteral("/home/teacher/文档/archive.tar.gz"),
    };
    if (s.wants(QStringLiteral("QnLynFileListDelegate-kinds"))) {
        QListView view;
        view.setFrameShape(QFrame::NoFrame);
        // The height gives room for seven 60-pixel rows, one for each entry in files.
        view.setFixedSize(319, 7 * 60);
        view.setStyleSheet(QStringLiteral("QListView{background:#F4F4F4;}"));
        QnLynFileListDelegate delegate;
        QnLynFileListModel model;
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        for (const QString &path : files) {
            auto *item = new QnLynFileItem;
            item->fileInfo = QFileInfo(path);
            item->name = item->fileInfo.fileName();
            // Only the real picture gets a thumbnail; the other entries have no file to load.
            if (path == picture)
                item->thumbnail.load(path);
            model.addItem(item);
        }
        s.shoot(QStringLiteral("QnLynFileListDelegate-kinds"), &view, QColor(0xFF, 0xFF, 0xFF));
    }
    if (s.wants(QStringLiteral("QnLynUploadAgainWidget-failed"))) {
        QnLynUploadAgainWidget page;
        // mid(1, 4) takes indices 1 to 4: the .DOCX, .pptx, .pdf and .xlsx entries.
        page.setFiles(files.mid(1, 4), QnLynUploadKind::Document);
        s.shoot(QStringLiteral("QnLynUploadAgainWidget-failed"), &page);
    }
    if (s.wants(QStringLiteral("QnLynUploadAgainWidget-pictures"))) {
        QnLynUploadAgainWidget page;
        // The same picture path five times fills the picture layout without needing more files.
        page.setFiles({picture, picture, picture, picture, picture}, QnLynUploadKind::Picture);
        s.shoot(QStringLiteral("QnLynUploadAgainWidget-pictures"), &page);
    }
}

} // namespace

// Runs the shot groups in a fixed order; each group checks wants() itself, so unwanted shots cost
// nothing.
void kitShots(QnShooter &shooter)
{
    toastShots(shooter);
    dialogShots(shooter);
    splashAndLoadingShots(shooter);
    toolBarShots(shooter);
    fileListShots(shooter);
}
