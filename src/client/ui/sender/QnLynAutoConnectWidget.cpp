/*
 * Implements the receiver-list page and its spinning refresh button. QnRefreshButton uses two
 * timers: a single-shot end timer that bounds the spin and emits refreshEnd, and a repeating step
 * timer that turns the painted icon by 30 degrees and runs only while the button is shown.
 * QnLynAutoConnectWidget forwards refreshEnd as refreshConnectItems, fills its list from
 * setDevices, and turns a click on a row into connectServer with that row's full key. A stacked
 * widget switches between the list and an empty-state page, and a separate panel covers the no-LAN
 * case. Button slots are bound by object name.
 */
#include "client/ui/sender/QnLynAutoConnectWidget.h"

#include "client/ui/QnAshWidget.h"
#include "client/ui/QnFloatTip.h"
#include "client/ui/sender/QnLynGuidanceWidget.h"
#include "client/ui/sender/QnSenderRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QVBoxLayout>

QnRefreshButton::QnRefreshButton(QWidget *parent) : QPushButton(parent)
{
    // Only the end timer is single-shot; the step timer repeats until the end timer or hideEvent
    // stops it.
    m_endTimer.setSingleShot(true);
    connect(&m_spinTimer, &QTimer::timeout, this, [this] {
        // The angle grows by 30 on each step, so 12 steps make a full turn. With the defaults of
        // 1000 ms and 100 ms steps, about 10 steps run before the reset.
        m_angle += 30;
        update();
    });
    connect(&m_endTimer, &QTimer::timeout, this, [this] {
        // Stops turning, puts the icon back upright and asks once for a refresh. This fires even
        // if the button stayed hidden the whole time.
        m_spinTimer.stop();
        m_angle = 0;
        update();
        emit refreshEnd();
    });
}

void QnRefreshButton::startSpin(int endMsec, int stepMsec)
{
    // Restarting the end timer moves the deadline to endMsec from now, so a click during a spin
    // extends it. The step timer starts only when the turning would be seen; otherwise showEvent
    // starts it later if the spin is still pending.
    m_endTimer.start(endMsec);
    m_spinTimer.setInterval(stepMsec);
    if (isVisible() && !window()->isMinimized())
        m_spinTimer.start();
}

void QnRefreshButton::showEvent(QShowEvent *event)
{
    // Resumes turning on show only while the end timer still runs, and leaves an already running
    // step timer alone.
    if (m_endTimer.isActive() && !m_spinTimer.isActive())
        m_spinTimer.start();
    QPushButton::showEvent(event);
}

void QnRefreshButton::hideEvent(QHideEvent *event)
{
    // Stops turning while hidden. The end timer keeps running, so refreshEnd still arrives on
    // time.
    m_spinTimer.stop();
    QPushButton::hideEvent(event);
}

// Rotates the painter about the button's centre by m_angle and draws the SVG over the whole rect.
// The base class is not called, so the button's own style painting, including its stylesheet
// image, is not drawn. A new renderer is created on every paint.
void QnRefreshButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_angle);
    p.translate(-width() / 2.0, -height() / 2.0);
    QSvgRenderer svg(QStringLiteral(":/img/refresh1.svg"));
    svg.render(&p, QRectF(rect()));
}

namespace {

// Same role as a fixed-position button factory, with optional text. The object name must match an
// on_<name>_clicked slot for connectSlotsByName to wire it.
QPushButton *button(QWidget *parent, const char *name, const QRect &geometry, const QString &style,
                    const QString &text = QString())
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

} // namespace

QnLynAutoConnectWidget::QnLynAutoConnectWidget(QWidget *parent) : QWidget(parent)
{
    resize(820, 570);

    // This panel holds the title, the refresh button and the list/empty stack. setCodePanelHeight
    // changes its height from outside, and setNetworkState shows or hides it.
    m_codePanel = new QnAshWidget(this);
    m_codePanel->setObjectName(QStringLiteral("connectCodeWidget"));
    m_codePanel->setGeometry(240, 150, 350, 253);
    m_codePanel->setStyleSheet(QStringLiteral("#connectCodeWidget{border-radius:8px;}"));
    m_codePanel->setOpacity(0.2);
    auto *title = new QLabel(QStringLiteral("连接设备"), m_codePanel);
    title->setObjectName(QStringLiteral("label"));
    title->setGeometry(15, 13, 71, 16);
    title->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:16px;"));
    m_refresh = new QnRefreshButton(m_codePanel);
    m_refresh->setObjectName(QStringLiteral("autoRefreshBtn"));
    m_refresh->setGeometry(318, 12, 20, 20);
    m_refresh->setStyleSheet(QStringLiteral("image:url(:/img/refresh1.svg);border:none;"));
    auto *rule = new QLabel(m_codePanel);
    rule->setObjectName(QStringLiteral("label_4"));
    rule->setGeometry(15, 40, 320, 1);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("border:1px solid #FFFFFF;"));
    m_stack = new QStackedWidget(m_codePanel);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setGeometry(15, 43, 321, 191);
    // The page is created without a parent; addWidget below makes the stack its parent and owner.
    m_listPage = new QWidget;
    m_listPage->setObjectName(QStringLiteral("listpage"));
    m_list = new QListWidget(m_listPage);
    m_list->setObjectName(QStringLiteral("listWidget"));
    m_list->setGeometry(0, 0, 321, 192);
    // Icons are sized to match the 47 px row height given to each item in setDevices.
    m_list->setIconSize(QSize(25, 22));
    m_list->setStyleSheet(
        QStringLiteral("QListWidget{background:transparent;border:none;outline:0px;}"
                       "QListWidget::item{padding-left:13px;color:#FFFFFF;}"
                       "QListWidget::item:selected{background:transparent;color:#FFFFFF;}"
                       "QListWidget::item:hover{background:transparent;}"
                       "QScrollBar:vertical{width:4px;background:transparent;}"
                       "QScrollBar::handle:vertical{background:#FFFFFF;border-radius:2px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"));
    m_emptyPage = new QWidget;
    m_emptyPage->setObjectName(QStringLiteral("emptypage"));
    auto *emptyPicture = new QLabel(m_emptyPage);
    emptyPicture->setObjectName(QStringLiteral("label_2"));
    emptyPicture->setGeometry(110, 30, 104, 81);
    emptyPicture->setStyleSheet(QStringLiteral("image:url(:/img/empty.svg);"));
    auto *emptyText = new QLabel(QStringLiteral("暂无设备"), m_emptyPage);
    emptyText->setObjectName(QStringLiteral("label_3"));
    emptyText->setGeometry(120, 130, 71, 21);
    emptyText->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:14px;"));
    m_stack->addWidget(m_listPage);
    m_stack->addWidget(m_emptyPage);
    // The stack starts on the empty page, and only setDevices switches pages after that.
    m_stack->setCurrentWidget(m_emptyPage);

    m_badge = new QWidget(this);
    m_badge->setObjectName(QStringLiteral("widget"));
    m_badge->setGeometry(313, 83, 206, 38);
    m_badge->setStyleSheet(QStringLiteral("#widget{background:rgb(176, 87, 87);border-radius:4px;}"));
    auto *badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(5, 0, 5, 0);
    m_iconNet = new QLabel(m_badge);
    m_iconNet->setObjectName(QStringLiteral("autoiconNetLabel"));
    m_iconNet->setFixedSize(22, 16);
    m_netName = new QLabel(m_badge);
    m_netName->setObjectName(QStringLiteral("autonetNameLabel"));
    // Plain text makes the network name appear literally, even if it contains markup.
    m_netName->setTextFormat(Qt::PlainText);
    m_netName->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:16px;"));
    // The name takes the badge's room left of the icon, whatever its text (cut to it when shown).
    m_netName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    badgeRow->addWidget(m_iconNet);
    badgeRow->addWidget(m_netName, 1);
    // The help button stays hidden until a wired network is reported and setNetworkState allows
    // it.
    m_help = button(this, "autohelpBtn", QRect(530, 92, 20, 20),
                    QStringLiteral("QPushButton{image:url(:/img/help.svg);border:none;}"));

    m_down =
        button(this, "autodownBtn", QRect(400, 310, 31, 27),
               QStringLiteral("QPushButton{image:url(:/img/reddownarrow.svg);padding:10px;border:none;}"));
    button(this, "autoupBtn", QRect(405, 520, 17, 12),
           QStringLiteral("QPushButton{image:url(:/img/reduparrow.svg);padding:3px;border:none;}"));
    // No pointer is kept for this button: the object name alone links it to
    // on_autoupBtnText_clicked.
    button(this, "autoupBtnText", QRect(390, 530, 48, 17),
           QStringLiteral("QPushButton{font-size:12px;color:#DE6F6F;border:none;}"),
           QStringLiteral("操作指南"));
    m_hand1 = button(this, "handBtn1", QRect(710, 525, 75, 23),
                     QStringLiteral("QPushButton{font-size:14px;color:#DE6F6F;border:none;}"),
                     QStringLiteral("识别码连接"));
    m_hand2 = button(this, "handBtn2", QRect(790, 532, 7, 11),
                     QStringLiteral("QPushButton{image:url(:/img/redrightarrow.svg);border:none;}"));
    m_prompt = new QLabel(QStringLiteral("连接已断开"), this);
    m_prompt->setObjectName(QStringLiteral("connectpromptlabel"));
    m_prompt->setGeometry(320, 430, 181, 20);
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->setStyleSheet(QStringLiteral("font-size:16px;font-weight:400;color:#DE6F6F;"));

    // The guide, its close arrow, the help and the disconnected prompt all start hidden. The guide
    // and arrow are shown together only through openGuide.
    m_down->hide();
    m_guidance = new QnLynGuidanceWidget(this);
    m_guidance->hide();
    m_help->hide();
    m_prompt->hide();
    // A finished spin is forwarded as refreshConnectItems. The list itself is refilled only when
    // setDevices is called.
    connect(m_refresh, &QnRefreshButton::refreshEnd, this, &QnLynAutoConnectWidget::refreshConnectItems);
    buildNoNetworkPanel();
    // Every named child must exist by this point, including the nested list and refresh button,
    // because connectSlotsByName searches all descendants.
    QMetaObject::connectSlotsByName(this);
}

// Builds the hidden no-LAN panel, fixed at 350x190 at (250, 50): an icon row, a 25 px spacer
// label, then two centred 25 px text lines. It becomes visible only through setNoNetworkVisible.
void QnLynAutoConnectWidget::buildNoNetworkPanel()
{
    m_noNetwork = new QWidget(this);
    m_noNetwork->setObjectName(QStringLiteral("noNetworkWidget"));
    m_noNetwork->setFixedSize(350, 190);
    m_noNetwork->move(250, 50);
    auto *v = new QVBoxLayout(m_noNetwork);
    auto *iconRow = new QHBoxLayout;
    m_noNetworkIcon = new QLabel(m_noNetwork);
    m_noNetworkIcon->setObjectName(QStringLiteral("noNetworkIconLabel"));
    m_noNetworkIcon->setFixedSize(118, 91);
    m_noNetworkIcon->setStyleSheet(
        QStringLiteral("image:url(:/img/networkdis.svg);font-size: 16px;color: #FFFFFF;"));
    iconRow->addWidget(m_noNetworkIcon);
    v->addLayout(iconRow);
    auto *blank = new QLabel(m_noNetwork);
    blank->setFixedSize(10, 25);
    v->addWidget(blank);
    // The frame keeps the labels' room; in the background's colour it showed on the drawn band.
    const QString style = QStringLiteral("font-size: 16px;color: #FFFFFF;border: 1px solid transparent;");
    m_noNetworkText =
        new QLabel(tr("The current device is not connected to the local area network"), m_noNetwork);
    m_noNetworkText->setObjectName(QStringLiteral("noNetworkTextLabel"));
    m_noNetworkHint =
        new QLabel(tr("After connecting to the network, it will automatically jump to the function homepage"),
                   m_noNetwork);
    m_noNetworkHint->setObjectName(QStringLiteral("noNetworkHintLabel"));
    for (QLabel *l : {m_noNetworkText, m_noNetworkHint}) {
        l->setFixedHeight(25);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(style);
        v->addWidget(l);
    }
    m_noNetwork->hide();
}

void QnLynAutoConnectWidget::setDevices(const QMap<QString, QString> &devices)
{
    // clear() deletes the old items, so the list is rebuilt from scratch on every call.
    m_list->clear();
    QFont font = m_list->font();
    font.setPixelSize(16);
    QIcon icon;
    // The same icon is registered for the selected states as for the normal state, so a selected
    // row keeps its icon.
    icon.addFile(QStringLiteral(":/img/icon_autoCon.svg"), QSize(), QIcon::Selected, QIcon::Off);
    icon.addFile(QStringLiteral(":/img/icon_autoCon.svg"), QSize(), QIcon::Selected, QIcon::On);
    icon.addFile(QStringLiteral(":/img/icon_autoCon.svg"), QSize(), QIcon::Normal, QIcon::Off);
    // Rows are added in the map's key order. Each is labelled with the key shortened by
    // QnSenderRules::cut, while the whole key goes under kKeyRole for the click handler.
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        auto *item =
            new QListWidgetItem(icon, QnSenderRules::cut(it.key(), QnSenderRules::kReceiverKeyLength));
        item->setSizeHint(QSize(315, 47));
        item->setFont(font);
        item->setForeground(Qt::white);
        item->setData(kKeyRole, it.key());
        m_list->addItem(item);
    }
    // An empty map shows the empty page instead of the list.
    m_stack->setCurrentWidget(devices.isEmpty() ? m_emptyPage : m_listPage);
}

void QnLynAutoConnectWidget::setNetworkInfo(bool wireless, const QString &name)
{
    if (wireless) {
        m_iconNet->setStyleSheet(QStringLiteral("QLabel{image:url(:/img/wifi.svg);border:0px;}"));
        m_iconNet->setFixedHeight(16);
        m_help->hide();
        // Remembered so that setNetworkState can decide on the help button without new network
        // info.
        m_wired = false;
    } else {
        m_iconNet->setStyleSheet(QStringLiteral("QLabel{image:url(:/img/localNet.svg);border:0px;}"));
        m_iconNet->setFixedHeight(20);
        m_help->show();
        m_wired = true;
    }
    // An empty name leaves the name already in the badge unchanged.
    if (!name.isEmpty())
        QnSenderRules::setCutText(m_netName, name, QnSenderRules::kNetworkNameLength);
}

void QnLynAutoConnectWidget::setNetworkState(bool connected)
{
    // The code panel, network badge and both hand-code links follow the connection state together.
    for (QWidget *w : {static_cast<QWidget *>(m_codePanel), m_badge, static_cast<QWidget *>(m_hand1),
                       static_cast<QWidget *>(m_hand2)})
        w->setVisible(connected);
    // The Ethernet help only belongs to a wired network.
    m_help->setVisible(connected && m_wired);
}

void QnLynAutoConnectWidget::setNoNetworkVisible(bool visible)
{
    m_noNetwork->setVisible(visible);
}

void QnLynAutoConnectWidget::setDisconnectedVisible(bool visible)
{
    m_prompt->setVisible(visible);
}

// Only the height changes; the panel keeps its top at y 150. The window passes 165 while the guide
// is open and 253 otherwise.
void QnLynAutoConnectWidget::setCodePanelHeight(int height)
{
    m_codePanel->setFixedHeight(height);
}

void QnLynAutoConnectWidget::openGuide(bool open)
{
    if (open) {
        // Places the guide 10 px from the left and bottom edges of the 570-high page and raises
        // it. The down arrow is raised afterwards so that it sits on top and can close the guide.
        m_guidance->move(10, height() - m_guidance->height() - 10);
        m_guidance->raise();
    }
    m_guidance->setVisible(open);
    m_down->setVisible(open);
    if (open)
        m_down->raise();
    // guideWidgetShow lets the window swap its background and resize the code panel.
    emit guideWidgetShow(open);
}

void QnLynAutoConnectWidget::on_handBtn1_clicked()
{
    emit handCodeConnect();
}

void QnLynAutoConnectWidget::on_handBtn2_clicked()
{
    emit handCodeConnect();
}

void QnLynAutoConnectWidget::on_autoupBtnText_clicked()
{
    openGuide(true);
}

void QnLynAutoConnectWidget::on_autoupBtn_clicked()
{
    openGuide(true);
}

void QnLynAutoConnectWidget::on_autodownBtn_clicked()
{
    openGuide(false);
}

void QnLynAutoConnectWidget::on_listWidget_itemClicked(QListWidgetItem *item)
{
    // The item is checked because the slot can also be called directly. The emitted code is the
    // full key from kKeyRole, not the shortened label.
    if (item)
        emit connectServer(item->data(kKeyRole).toString());
}

void QnLynAutoConnectWidget::on_autoRefreshBtn_clicked()
{
    // The rows are cleared at once, but the stack stays on its current page, so the list page
    // shows empty until setDevices refills it. refreshConnectItems follows when the spin ends, one
    // second later by default.
    m_refresh->startSpin();
    m_list->clear();
}

void QnLynAutoConnectWidget::on_autohelpBtn_clicked()
{
    // Shows the Ethernet tip under the help button, 3 px below its bottom edge, for 6000 ms.
    QnFloatTip::showTipAt(tr("The current device is using Ethernet, please make sure that the sender and the "
                             "current device are in the same LAN"),
                          m_help->x(), m_help->geometry().bottom() + 3, this, 6000, true);
}
