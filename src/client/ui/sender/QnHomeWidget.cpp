/*
 * Builds the sender's code-entry page: a row of single-character boxes whose texts, joined in
 * order, form the connection code, plus the network badge, the guide controls and links to the
 * receiver list. Typing flows through codeChanged, which moves focus with QnSenderRules and emits
 * connectServer once the rules accept the whole code. eventFilter intercepts Backspace so it never
 * reaches the boxes. Buttons reach their on_<name>_clicked slots through their object names, so
 * those names and the slot names must stay in step. openGuide shows the guidance panel and reports
 * the change through guideWidgetShow.
 */
#include "client/ui/sender/QnHomeWidget.h"

#include "client/ui/QnFloatTip.h"
#include "client/ui/sender/QnLynCodeLineEdit.h"
#include "client/ui/sender/QnLynGuidanceWidget.h"
#include "client/ui/sender/QnSenderRules.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Creates a flat button with a hand cursor at a fixed position. The object name given here is what
// connectSlotsByName matches against the on_<name>_clicked slots, so it must agree with the slot's
// name.
QPushButton *imageButton(QWidget *parent, const char *name, const QRect &geometry, const QString &style)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

} // namespace

QnHomeWidget::QnHomeWidget(QWidget *parent) : QWidget(parent)
{
    // The fixed size matters beyond looks: the side spacing of the code row below is derived from
    // this width.
    resize(820, 570);

    auto *badge = new QWidget(this);
    badge->setObjectName(QStringLiteral("widget"));
    badge->setGeometry(313, 83, 206, 38);
    badge->setStyleSheet(QStringLiteral("#widget{background:rgb(176, 87, 87);border-radius:4px;}"));
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(5, 0, 5, 0);
    m_iconNet = new QLabel(badge);
    m_iconNet->setObjectName(QStringLiteral("iconNetLabel"));
    m_iconNet->setFixedSize(22, 16);
    m_netName = new QLabel(badge);
    m_netName->setObjectName(QStringLiteral("netNameLabel"));
    // Plain text makes a network name that contains markup appear literally instead of being read
    // as rich text.
    m_netName->setTextFormat(Qt::PlainText);
    m_netName->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:16px;"));
    // The name takes the badge's room left of the icon, whatever its text (cut to it when shown).
    m_netName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    badgeRow->addWidget(m_iconNet);
    badgeRow->addWidget(m_netName, 1);

    m_help = imageButton(this, "helpBtn", QRect(530, 92, 20, 20),
                         QStringLiteral("QPushButton{image:url(:/img/help.svg);border:none;}"));

    auto *prompt = new QLabel(QStringLiteral("请输入接收端展示的连接码"), this);
    prompt->setObjectName(QStringLiteral("label_7"));
    prompt->setGeometry(320, 275, 221, 22);
    prompt->setStyleSheet(QStringLiteral("font-size:16px;font-weight:400;color:#FFFFFF;"));

    auto *codeWidget = new QWidget(this);
    codeWidget->setObjectName(QStringLiteral("connectCodeWidget"));
    codeWidget->setGeometry(10, 154, 801, 109);
    auto *rowHolder = new QWidget(codeWidget);
    rowHolder->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    rowHolder->setGeometry(0, -1, 801, 111);
    auto *row = new QHBoxLayout(rowHolder);
    row->setObjectName(QStringLiteral("conhorizontalLayout"));
    row->setContentsMargins(0, 0, 0, 0);

    m_down = imageButton(
        this, "downBtn", QRect(400, 310, 31, 27),
        QStringLiteral("QPushButton{image:url(:/img/reddownarrow.svg);padding:10px;border:none;}"));
    // No member pointer is kept for this button: its object name alone links it to
    // on_upBtn_clicked.
    imageButton(this, "upBtn", QRect(405, 520, 17, 12),
                QStringLiteral("QPushButton{image:url(:/img/reduparrow.svg);padding:3px;border:none;}"));
    auto *upText = imageButton(this, "upBtnText", QRect(390, 530, 48, 17),
                               QStringLiteral("QPushButton{font-size:12px;color:#DE6F6F;border:none;}"));
    upText->setText(QStringLiteral("操作指南"));
    auto *auto1 = imageButton(this, "autoConnectBtn1", QRect(710, 525, 75, 23),
                              QStringLiteral("QPushButton{font-size:14px;color:#DE6F6F;border:none;}"));
    auto1->setText(QStringLiteral("自动识别 "));
    imageButton(this, "autoConnectBtn2", QRect(790, 532, 7, 11),
                QStringLiteral("QPushButton{image:url(:/img/redrightarrow.svg);border:none;}"));

    m_prompt = new QLabel(QStringLiteral("连接已断开"), this);
    m_prompt->setObjectName(QStringLiteral("connectpromptlabel"));
    m_prompt->setGeometry(270, 350, 311, 20);
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->setStyleSheet(QStringLiteral("font-size:16px;font-weight:400;color:#DE6F6F;"));

    // The guide panel and its close arrow start hidden, and openGuide shows them together. The
    // help button appears only after setNetworkInfo reports a wired network. The disconnected
    // prompt appears only through setDisconnectedVisible.
    m_guidance = new QnLynGuidanceWidget(this);
    m_guidance->hide();
    m_down->hide();
    m_help->hide();
    m_prompt->hide();

    // Centres the boxes in the 820-wide page: (820 - 528) / 2 = 146 px go before the first box and
    // 146 - 18 = 128 px after the last.
    const int spacing = (width() - 528) / 2;
    row->addSpacing(spacing);
    for (int i = 0; i < QnSenderRules::kCodeLength; ++i) {
        auto *edit = new QnLynCodeLineEdit(rowHolder);
        edit->setObjectName(QStringLiteral("codeEdit%1").arg(i));
        // eventFilter watches each box so that Backspace can be handled here, and each box's
        // textChanged feeds codeChanged. m_codeEdits keeps the boxes in on-screen order, which
        // code() and every index calculation rely on.
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, &QnHomeWidget::codeChanged);
        row->addWidget(edit);
        m_codeEdits << edit;
    }
    row->addSpacing(spacing - 18);
    // This must run after every named child exists, or the matching on_*_clicked slots stay
    // unconnected.
    QMetaObject::connectSlotsByName(this);
    focusFirstBox();
}

QnHomeWidget::~QnHomeWidget() = default;

// Joins the boxes from left to right. Empty boxes add nothing, so a partly filled row gives a
// shorter string, not one with gaps.
QString QnHomeWidget::code() const
{
    QString joined;
    for (const QnLynCodeLineEdit *edit : m_codeEdits)
        joined += edit->text();
    return joined;
}

// Each empty setText that changes a box reaches codeChanged with empty text, which neither moves
// focus nor emits connectServer. Focus then goes back to the first box.
void QnHomeWidget::clearCode()
{
    for (QnLynCodeLineEdit *edit : m_codeEdits)
        edit->setText(QString());
    focusFirstBox();
}

void QnHomeWidget::setDisconnectedVisible(bool visible)
{
    m_prompt->setVisible(visible);
}

// On wireless this picks the wifi icon at 16 px high and hides the Ethernet help; otherwise it
// picks the wired icon at 20 px and shows the help. An empty name leaves the previous name in the
// badge.
void QnHomeWidget::setNetworkInfo(bool wireless, const QString &name)
{
    if (wireless) {
        m_iconNet->setStyleSheet(QStringLiteral("QLabel{image:url(:/img/wifi.svg);border:0px;}"));
        m_iconNet->setFixedHeight(16);
        m_help->hide();
    } else {
        m_iconNet->setStyleSheet(QStringLiteral("QLabel{image:url(:/img/localNet.svg);border:0px;}"));
        m_iconNet->setFixedHeight(20);
        m_help->show();
    }
    if (!name.isEmpty())
        QnSenderRules::setCutText(m_netName, name, QnSenderRules::kNetworkNameLength);
}

void QnHomeWidget::focusFirstBox()
{
    if (!m_codeEdits.isEmpty())
        m_codeEdits.first()->setFocus();
}

// Returns the index of the box that has focus, or 0 when none has it, so callers get a usable
// index as long as at least one box exists.
int QnHomeWidget::focusedIndex() const
{
    for (int i = 0; i < m_codeEdits.size(); ++i) {
        if (m_codeEdits.at(i)->hasFocus())
            return i;
    }
    return 0;
}

void QnHomeWidget::codeChanged(const QString &text)
{
    // The box that changed is the one typed into; focus moves on only when a digit arrived, so
    // clearing boxes never pushes the focus forward.
    int changed = m_codeEdits.indexOf(qobject_cast<QnLynCodeLineEdit *>(sender()));
    // sender() is not a box when the slot is called directly; in that case the focused box, or box
    // 0, takes its place.
    if (changed < 0)
        changed = focusedIndex();
    if (!text.isEmpty())
        m_codeEdits.at(QnSenderRules::focusAfterChange(changed, m_codeEdits.size()))->setFocus();
    QStringList texts;
    for (const QnLynCodeLineEdit *edit : m_codeEdits)
        texts << edit->text();
    // An empty result from completeCode means the code is not yet acceptable. connectServer fires
    // only for a non-empty result reached by adding a character, so clearing or deleting never
    // starts a connection.
    const QString complete = QnSenderRules::completeCode(texts);
    if (!text.isEmpty() && !complete.isEmpty())
        emit connectServer(complete);
}

bool QnHomeWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Backspace is handled here, once, on the press: the box's own editing of it is suppressed so
    // one key press clears one digit.
    const int index = m_codeEdits.indexOf(qobject_cast<QnLynCodeLineEdit *>(watched));
    if (index >= 0 && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Backspace) {
            if (event->type() == QEvent::KeyPress) {
                QStringList texts;
                for (const QnLynCodeLineEdit *edit : m_codeEdits)
                    texts << edit->text();
                // From all box texts and the box that got the key, the rules decide which box to
                // empty and where focus goes. A negative clear index means no box is emptied.
                const QnSenderRules::BackspaceStep step = QnSenderRules::backspace(texts, index);
                if (step.clear >= 0)
                    m_codeEdits.at(step.clear)->setText(QString());
                m_codeEdits.at(step.focus)->setFocus();
            }
            // Both the press and the release of Backspace are swallowed, so the box itself never
            // edits on that key.
            return true;
        }
    }
    // Every other event, and every event on objects that are not code boxes, goes on to the base
    // filter.
    return QWidget::eventFilter(watched, event);
}

// After the base handling, this focuses the first empty box so typing resumes where the code
// stops. When every box is filled, focus stays where it was.
void QnHomeWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    for (QnLynCodeLineEdit *edit : m_codeEdits) {
        if (edit->text().isEmpty()) {
            edit->setFocus();
            break;
        }
    }
}

void QnHomeWidget::openGuide(bool open)
{
    if (open) {
        // Places the guide 10 px from the page's left and bottom edges; at the default height of
        // 570 this gives y = 560 minus the guide's height. The guide is raised above its siblings.
        m_guidance->move(10, height() - m_guidance->height() - 10);
        m_guidance->raise();
    }
    m_guidance->setVisible(open);
    m_down->setVisible(open);
    // The down arrow is raised after the guide so that it stays on top of it and can be clicked to
    // close.
    if (open)
        m_down->raise();
    emit guideWidgetShow(open);
}

void QnHomeWidget::on_upBtn_clicked()
{
    openGuide(true);
}

void QnHomeWidget::on_upBtnText_clicked()
{
    openGuide(true);
}

void QnHomeWidget::on_downBtn_clicked()
{
    openGuide(false);
}

void QnHomeWidget::on_helpBtn_clicked()
{
    // Shows the tip under the help button, 3 px below its bottom edge, for 6000 ms. The last flag
    // is passed through unchanged.
    QnFloatTip::showTipAt(tr("The current device is using Ethernet, please make sure that the sender and the "
                             "current device are in the same LAN"),
                          m_help->x(), m_help->geometry().bottom() + 3, this, 6000, true);
}

void QnHomeWidget::on_autoConnectBtn1_clicked()
{
    emit showAutoConnectWidget();
}

void QnHomeWidget::on_autoConnectBtn2_clicked()
{
    emit showAutoConnectWidget();
}
