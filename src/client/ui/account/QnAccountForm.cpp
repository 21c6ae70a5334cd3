/*
 * Helpers that build the account dialogs in code: style sheets for accent, outline and input
 * widgets, and factories for labels, error lines, icon cells, fields and buttons that set object
 * name, style and size. Row helpers centre a widget. dialogFrame turns a dialog into a translucent
 * box with a white rounded frame, a close button at the top right and a centred title. Each widget
 * gets the given parent, and each row layout is added to the given layout.
 */
#include "client/ui/account/QnAccountForm.h"

#include "client/ui/NcFramelessHelper.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace QnAccountForm {

// The radius fills %1, so accentButtonStyle(20) gives border-radius:20px.
QString accentButtonStyle(int radius)
{
    return QStringLiteral("QPushButton{border:0px;border-radius:%1px;background:#DE6F6F;color:#FFFFFF;"
                          "font-size:16px;font-family:\"Microsoft YaHei\";}"
                          "QPushButton:pressed{background:#BF5050;}"
                          "QPushButton:disabled{background:#CCCCCC;color:#FFFFFF;}")
        .arg(radius);
}

QString outlineButtonStyle()
{
    return QStringLiteral("QPushButton{border:1px solid #DE6F6F;border-radius:6px;background:#FFFFFF;"
                          "color:#DE6F6F;font-size:16px;font-family:\"Microsoft YaHei\";}"
                          "QPushButton:pressed{background:#DE6F6F;color:#FFFFFF;}"
                          "QPushButton:disabled{border:1px solid #CCCCCC;color:#CCCCCC;}");
}

QString fieldStyle()
{
    return QStringLiteral("QLineEdit{border:0px;background:#F0F0F0;font-size:14px;color:#333333;"
                          "padding-left:8px;font-family:\"Microsoft YaHei\";}");
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QString &style)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(style);
    return l;
}

QLabel *errorLine(QWidget *parent, const char *name, int height)
{
    auto *l = label(parent, name, QString(),
                    QStringLiteral("font-size:14px;color:#D35555;font-family:\"Microsoft YaHei\";"));
    // A fixed height keeps the row's space whether the label holds a message or is empty, so the
    // form does not shift; plain text shows messages as written.
    l->setFixedHeight(height);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel *iconCell(QWidget *parent, const char *name, const QString &image)
{
    // The cell pictures are drawn 40 x 40 with their 10 px margin inside, so the cell adds none.
    auto *l = label(parent, name, QString(),
                    QStringLiteral("QLabel{border:0px;background:#FAFAFA;image:url(%1);}").arg(image));
    l->setFixedSize(40, 40);
    return l;
}

QLineEdit *field(QWidget *parent, const char *name, const QString &placeholder, int width)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(placeholder);
    e->setFrame(false);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    // There is no context menu, and the 40 px height matches iconCell and inputFrame, so a field
    // lines up beside them.
    e->setFixedSize(width, 40);
    e->setStyleSheet(fieldStyle());
    return e;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QString &style)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    // With NoFocus, neither a click nor Tab moves keyboard focus onto the button, so a field being
    // typed in keeps it.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QPushButton *imageButton(QWidget *parent, const char *name, const QString &image, int w, int h)
{
    auto *b =
        button(parent, name, QString(),
               QStringLiteral("QPushButton{border:0px;background:transparent;image:url(%1);}").arg(image));
    b->setFixedSize(w, h);
    return b;
}

QHBoxLayout *centredLayout(QBoxLayout *into)
{
    auto *row = new QHBoxLayout;
    // Margins and spacing are zero; addLayout hands the row to the given layout, and the caller
    // fills it.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    into->addLayout(row);
    return row;
}

QHBoxLayout *centred(QBoxLayout *into, QWidget *widget)
{
    QHBoxLayout *row = centredLayout(into);
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    return row;
}

QFrame *inputFrame(QWidget *parent, const char *frameName, int width)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(frameName));
    frame->setFixedSize(width, 40);
    // The #name selector limits the grey background to the frame itself; a plain QFrame selector
    // would also reach its QLabel children, which derive from QFrame.
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1{border:0px;background:#F0F0F0;}").arg(QLatin1String(frameName)));
    // The row is reachable only through frame->layout(), and callers add their widgets there.
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return frame;
}

DialogFrame dialogFrame(QDialog *dialog, const char *frameName, const char *closeName, const QString &title,
                        const QMargins &margins, int titleGap)
{
    // className() gives the most derived class that declares Q_OBJECT, so the dialog's object name
    // matches that class.
    dialog->setObjectName(QLatin1String(dialog->metaObject()->className()));
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    // The window is translucent and the outer margins are zero, so only the rounded frame is
    // painted and its corners show what lies behind.
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    auto *helper = new NcFramelessHelper(dialog);
    helper->setMovable(false);
    helper->setResizable(false);
    helper->attachWidget(dialog);

    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    DialogFrame made;
    made.frame = new QFrame(dialog);
    made.frame->setObjectName(QLatin1String(frameName));
    made.frame->setStyleSheet(
        QStringLiteral("QFrame#%1{background:#FFFFFF;border-radius:6px;}").arg(QLatin1String(frameName)));
    outer->addWidget(made.frame);
    made.column = new QVBoxLayout(made.frame);
    made.column->setContentsMargins(margins);
    made.column->setSpacing(0);
    QHBoxLayout *closeRow = centredLayout(made.column);
    // The stretch pushes the 12 x 12 close button to the right end of its row.
    closeRow->addStretch(1);
    made.close = imageButton(made.frame, closeName, QStringLiteral(":/img/close.svg"), 12, 12);
    closeRow->addWidget(made.close);
    // A titleGap of zero or less adds no space between the close row and the title.
    if (titleGap > 0)
        made.column->addSpacing(titleGap);
    centred(made.column,
            label(made.frame, "label", title,
                  QStringLiteral("font-size:20px;color:#333333;font-family:\"Microsoft YaHei\";")));
    return made;
}

} // namespace QnAccountForm
