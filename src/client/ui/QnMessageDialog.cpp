/*
 * Builds a fixed 370 x 231 modal message box in code: a white rounded panel holding a title row, a
 * wrapped centred text and the cancel and OK buttons. The static helpers make one on the stack,
 * fill it with setup, optionally centre it on a widget and return the result of exec(). Buttons
 * reach their slots through connectSlotsByName, which matches the object names set here, so object
 * names and slot names must change together. Clicking the close button also sets m_closedByUser
 * before rejecting.
 */
#include "client/ui/QnMessageDialog.h"

#include "client/ui/NcFramelessHelper.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Outlined red button that fills red with white text on hover or press; when disabled it takes an
// image border and grey, larger text.
const char *const kButtonStyle =
    "QPushButton{\n\tfont-size: 14px;\n\tcolor: #DE6F6F;\n\tbackground: #FFFFFF;\n"
    "\tborder: 1px solid #DE6F6F;\n\tborder-radius: 6px;\n}\n"
    "QPushButton:hover, QPushButton:pressed{\n\tcolor: #FFFFFF;\n"
    "\tbackground: #DE6F6F;\n}\n"
    "QPushButton:disabled{\n\tborder-image: url(:/res/imgs/btn_ok.svg);\n"
    "\tcolor: #cccccc;\n\tfont-size: 18px;\n}";

// Each button is fixed at 121 x 40. The object name is what connectSlotsByName matches against
// on_<name>_clicked.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(121, 40);
    button->setStyleSheet(QLatin1String(kButtonStyle));
    return button;
}

} // namespace

QnMessageDialog::QnMessageDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QnMessageDialog"));
    setWindowTitle(QStringLiteral("Dialog"));
    setFixedSize(370, 231);

    auto *verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(16);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    auto *backWidget = new QWidget(this);
    backWidget->setObjectName(QStringLiteral("backWidget"));
    backWidget->setAttribute(Qt::WA_StyledBackground, true);
    backWidget->setStyleSheet(QStringLiteral("#backWidget{\nbackground: #FFFFFF;\nborder-radius: 6px;\n}"));
    verticalLayout_2->addWidget(backWidget);

    auto *verticalLayout = new QVBoxLayout(backWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(20, 12, 12, 28);
    verticalLayout->setSpacing(0);

    auto *horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    auto *label_2 = new QLabel(backWidget);
    label_2->setObjectName(QStringLiteral("label_2"));
    // Balances the close button and the panel's wider left margin (20 against 12), so the title
    // is centred on the dialog; the close button keeps its room while hidden for the same reason.
    label_2->setFixedSize(16, 29);
    horizontalLayout_2->addWidget(label_2);
    m_title = new QLabel(backWidget);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    // Plain text format shows the caller's strings as written, never as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("\nfont: 16px;\nfont-family: \"PingFangSC-Regular, PingFang SC\";\n"
                                          "font-weight: 400;\ncolor: #333333;"));
    horizontalLayout_2->addWidget(m_title, 1);
    m_close = new QPushButton(backWidget);
    m_close->setObjectName(QStringLiteral("closeBtn"));
    m_close->setFixedSize(24, 20);
    m_close->setStyleSheet(QStringLiteral(
        "QPushButton{\n\timage: url(:/img/close.svg);\n\tborder:0px;\npadding:0px 0px 8px 8px;\n}"));
    QSizePolicy keepRoom = m_close->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_close->setSizePolicy(keepRoom);
    horizontalLayout_2->addWidget(m_close, 0, Qt::AlignTop);
    verticalLayout->addLayout(horizontalLayout_2);

    m_text = new QLabel(QStringLiteral("TextLabel"), backWidget);
    m_text->setObjectName(QStringLiteral("label"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    // The 8 px right margin plus the panel's 12 equals its 20 px left margin, so the text centres
    // on the dialog; the button row below uses the same 8.
    m_text->setContentsMargins(0, 0, 8, 0);
    m_text->setStyleSheet(QStringLiteral("font: 16px;\nfont-weight: 400;\ncolor: #333333;"));
    verticalLayout->addWidget(m_text, 1);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(24);
    horizontalLayout->setContentsMargins(0, 0, 8, 0);
    // Stretches on both sides keep the buttons centred, also when the cancel button is hidden and
    // the OK button stands alone.
    horizontalLayout->addStretch(1);
    m_cancel = makeButton(backWidget, "cancelButton", QStringLiteral("取消"));
    horizontalLayout->addWidget(m_cancel);
    auto *ok = makeButton(backWidget, "okButton", QStringLiteral("确定"));
    ok->setDefault(true);
    horizontalLayout->addWidget(ok);
    horizontalLayout->addStretch(1);
    verticalLayout->addLayout(horizontalLayout);

    // The window is translucent and the outer margins are zero, so only the panel is painted and
    // the area outside its rounded corners shows through.
    setAttribute(Qt::WA_TranslucentBackground, true);
    auto *helper = new NcFramelessHelper(this);
    helper->setMovable(false);
    helper->setResizable(false);
    helper->attachWidget(this);
    // This replaces the placeholder title set at the start of the constructor.
    setWindowTitle(QApplication::applicationName());
    m_close->hide();
    // The tablet press-and-hold switch of the original platform has no counterpart on X11.

    QMetaObject::connectSlotsByName(this);
}

void QnMessageDialog::setup(const QString &text, const QString &title, bool showCancel, bool showClose)
{
    m_title->setText(title);
    m_text->setText(text);
    m_cancel->setVisible(showCancel);
    m_close->setVisible(showClose);
}

void QnMessageDialog::centreOn(const QWidget *anchor)
{
    // With a null anchor the dialog keeps the position the window system gives it.
    if (!anchor)
        return;
    const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
    // Example: an 800 x 600 anchor at global (100, 50) puts the 370 x 231 dialog at (315, 234),
    // since (800 - 370) / 2 = 215 and (600 - 231) / 2 = 184 in integer division.
    move(p.x() + (anchor->width() - width()) / 2, p.y() + (anchor->height() - height()) / 2);
}

int QnMessageDialog::showMessage(const QString &text, const QString &title, bool showCancel, bool showClose)
{
    return showMessageAt(text, title, nullptr, showCancel, showClose);
}

int QnMessageDialog::showMessageAt(const QString &text, const QString &title, QWidget *anchor,
                                   bool showCancel, bool showClose)
{
    QnMessageDialog dialog;
    dialog.setup(text, title, showCancel, showClose);
    dialog.centreOn(anchor);
    // Blocks in a local event loop and returns QDialog::Accepted for OK, or QDialog::Rejected for
    // cancel, the close button or Escape.
    return dialog.exec();
}

void QnMessageDialog::on_cancelButton_clicked()
{
    reject();
}

void QnMessageDialog::on_okButton_clicked()
{
    accept();
}

void QnMessageDialog::on_closeBtn_clicked()
{
    m_closedByUser = true;
    reject();
}
