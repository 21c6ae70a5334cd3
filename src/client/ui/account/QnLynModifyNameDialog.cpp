/*
 * Runs the name-change dialog: a single line edit with a clear icon beside it and a done button.
 * The typed text drives m_hasText, which enables the done button, swaps the clear icon in and out
 * and decides whether a release on that icon empties the field. The event filter turns a mouse
 * release on the label into a clear, since a label has no click signal. Done accepts and the close
 * icon rejects; the caller reads the result through getName.
 */
#include "client/ui/account/QnLynModifyNameDialog.h"

#include "client/ui/account/QnAccountForm.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcModifyName, "qn.account.name")

using namespace QnAccountForm;

namespace {
// Both styles share the same grey background and right-hand rounding, so the label joins the
// edit's left-rounded corners; only the clear image differs.
const QString kClearWithText = QStringLiteral(
    "padding:13px;background: #EEEEEE;border-top-right-radius: 6px;border-bottom-right-radius: 6px;"
    "border:0px;image: url(:/img/clearBtn.svg);");
const QString kClearEmpty = QStringLiteral("padding:13px;background: #EEEEEE;border-top-right-radius: "
                                           "6px;border-bottom-right-radius: 6px;border:0px;");
} // namespace

QnLynModifyNameDialog::QnLynModifyNameDialog(QWidget *parent) : QDialog(parent)
{
    setFixedSize(500, 370);
    const DialogFrame form = dialogFrame(this, "modifyframe", "cancelBtn", QStringLiteral("修改姓名"),
                                         QMargins(20, 20, 20, 40), 10);
    m_frame = form.frame;
    // The frame keeps the dialog's full 500 x 370 size.
    m_frame->setMinimumSize(500, 370);
    m_cancel = form.close;
    QVBoxLayout *v = form.column;
    v->addStretch(1);

    QHBoxLayout *row = centredLayout(v);
    row->addStretch(1);
    row->addWidget(label(m_frame, "msglabe", QStringLiteral("姓名"),
                         QStringLiteral("font-size:16px;color:#333333;font-family:\"Microsoft YaHei\";")));
    row->addSpacing(16);
    m_edit = field(m_frame, "lineEdit", QString(), 300);
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit{border:0px;background:#EEEEEE;font-size:14px;color:#333333;"
                       "padding-left:8px;border-top-left-radius:6px;"
                       "border-bottom-left-radius:6px;font-family:\"Microsoft YaHei\";}"));
    m_edit->setClearButtonEnabled(false);
    // At most 11 characters can be typed or set into the name.
    m_edit->setMaxLength(11);
    row->addWidget(m_edit);
    m_clear = new QLabel(m_frame);
    m_clear->setObjectName(QStringLiteral("clearlabel"));
    m_clear->setFixedSize(40, 40);
    m_clear->setStyleSheet(kClearEmpty);
    row->addWidget(m_clear);
    row->addStretch(1);
    v->addStretch(1);

    m_done = button(m_frame, "closeBtn", QStringLiteral("完成"), outlineButtonStyle());
    m_done->setFixedSize(121, 40);
    m_done->setEnabled(false);
    centred(v, m_done);

    // Both widgets are watched by this dialog, which lets a click on the label clear the field.
    m_clear->installEventFilter(this);
    m_done->installEventFilter(this);
    connect(m_done, &QPushButton::clicked, this, &QnLynModifyNameDialog::on_closeBtn_clicked);
    connect(m_cancel, &QPushButton::clicked, this, &QnLynModifyNameDialog::on_cancelBtn_clicked);
    connect(m_edit, &QLineEdit::textChanged, this, &QnLynModifyNameDialog::on_lineEdit_textChanged);
}

void QnLynModifyNameDialog::setName(const QString &name)
{
    m_edit->setText(name);
    // Calls the text handler directly, so m_hasText, the done button and the clear icon match the
    // given name without relying on the signal.
    on_lineEdit_textChanged(m_edit->text());
}

QString QnLynModifyNameDialog::getName() const
{
    return m_edit->text();
}

bool QnLynModifyNameDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A release clears the field only while there is text; an empty field ignores the click.
    if (watched == m_clear && event->type() == QEvent::MouseButtonRelease && m_hasText)
        m_edit->clear();
    else if (watched == m_done && event->type() == QEvent::TouchBegin)
        qCDebug(lcModifyName) << "touch on the done button";
    // The base result is returned, so watched events still reach their widgets.
    return QDialog::eventFilter(watched, event);
}

void QnLynModifyNameDialog::on_closeBtn_clicked()
{
    accept();
}

void QnLynModifyNameDialog::on_cancelBtn_clicked()
{
    reject();
}

void QnLynModifyNameDialog::on_lineEdit_textChanged(const QString &arg1)
{
    // Empty text disables done and hides the clear image; any character enables both.
    m_hasText = !arg1.isEmpty();
    m_done->setEnabled(m_hasText);
    m_clear->setStyleSheet(m_hasText ? kClearWithText : kClearEmpty);
}
