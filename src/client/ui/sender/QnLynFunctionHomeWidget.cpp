/*
 * Builds the page shown while a receiver is connected: a QQuickWidget loading the QML carousel,
 * with the shared FunctionChangedInfo exposed as "functionCtrl", plus a device bar holding the
 * receiver's name and a disconnect button. Clicks travel from QML into the shared object, which
 * emits fChanged; this widget maps that index to one of five click signals. Upload progress and
 * reset travel the other way: the widget emits the shared object's signals for the QML to receive.
 * Show and hide events toggle "pageShown".
 */
#include "client/ui/sender/QnLynFunctionHomeWidget.h"

#include "client/ui/internal/QnUiLog.h"
#include "client/ui/sender/QnSenderRules.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickWidget>

FunctionChangedInfo::FunctionChangedInfo(QObject *parent) : QObject(parent) {}

FunctionChangedInfo *FunctionChangedInfo::instance()
{
    // A function-local static is built once, on the first call. It has no parent, so it is never
    // deleted, and every caller gets the same object.
    static FunctionChangedInfo *info = new FunctionChangedInfo;
    return info;
}

void FunctionChangedInfo::functionChanged(int index)
{
    qCDebug(lcUi) << "function chosen" << index;
    emit fChanged(index);
}

namespace {
/// QML context property: the page is shown (its animations may run).
const char kPageShown[] = "pageShown";
} // namespace

QnLynFunctionHomeWidget::QnLynFunctionHomeWidget(QWidget *parent) : QWidget(parent)
{
    resize(820, 570);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("functionframe"));
    frame->setGeometry(10, 70, 801, 450);
    frame->setStyleSheet(QStringLiteral("#functionframe{border-radius:10px;}"));
    auto *frameRow = new QHBoxLayout(frame);
    frameRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    frameRow->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("widget"));
    bar->setGeometry(10, 525, 800, 30);
    bar->setStyleSheet(QStringLiteral("#widget{background:rgb(153, 153, 153);border-bottom-left-radius:4px;"
                                      "border-bottom-right-radius:4px;}"));
    auto *row = new QHBoxLayout(bar);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(11);
    auto *label = new QLabel(QStringLiteral("已连接到："), bar);
    label->setObjectName(QStringLiteral("label"));
    label->setStyleSheet(QStringLiteral("font-size:12px;color:#FFFFFF;"));
    m_deviceName = new QLabel(bar);
    m_deviceName->setObjectName(QStringLiteral("devicenameLabel"));
    // Plain text, so a receiver name that contains markup is shown literally.
    m_deviceName->setTextFormat(Qt::PlainText);
    m_deviceName->setStyleSheet(QStringLiteral("font-size:12px;color:#FFFFFF;"));
    auto *disconnect = new QPushButton(QStringLiteral("断开连接"), bar);
    // This object name must match the slot on_disconnecrtBtn_clicked for connectSlotsByName to
    // wire the click. Renaming either one silently drops the connection.
    disconnect->setObjectName(QStringLiteral("disconnecrtBtn"));
    disconnect->setFixedSize(66, 24);
    disconnect->setCursor(Qt::PointingHandCursor);
    disconnect->setStyleSheet(
        QStringLiteral("QPushButton{font-size:12px;color:#FFFFFF;background:#D95353;border-radius:12px;}"));
    row->addWidget(label);
    row->addWidget(m_deviceName);
    row->addStretch(1);
    row->addWidget(disconnect);
    row->addSpacing(5);

    FunctionChangedInfo *info = FunctionChangedInfo::instance();
    // The object is process-wide, so each fChanged reaches every QnLynFunctionHomeWidget that has
    // connected to it.
    connect(info, &FunctionChangedInfo::fChanged, this, &QnLynFunctionHomeWidget::functionChanged);
    m_quick = new QQuickWidget(this);
    m_quick->setObjectName(QStringLiteral("functionQuickWidget"));
    m_quick->setAttribute(Qt::WA_AcceptTouchEvents);
    m_quick->setFixedSize(600, 450);
    // Both context properties are set before setSource, so the QML already sees them when it first
    // evaluates.
    m_quick->rootContext()->setContextProperty(QStringLiteral("functionCtrl"), info);
    m_quick->rootContext()->setContextProperty(QLatin1String(kPageShown), false);
    m_quick->setResizeMode(QQuickWidget::SizeRootObjectToView);
    m_quick->setClearColor(Qt::transparent);
    m_quick->setSource(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    frameRow->addWidget(m_quick);
    m_quick->setAttribute(Qt::WA_AlwaysStackOnTop);
    // Runs after every named child exists, so the disconnect button's clicked signal is found.
    QMetaObject::connectSlotsByName(this);
}

void QnLynFunctionHomeWidget::showEvent(QShowEvent *event)
{
    m_quick->rootContext()->setContextProperty(QLatin1String(kPageShown), true);
    QWidget::showEvent(event);
}

void QnLynFunctionHomeWidget::hideEvent(QHideEvent *event)
{
    // Also when the window is hidden or minimized: the QML animations stop with it.
    m_quick->rootContext()->setContextProperty(QLatin1String(kPageShown), false);
    QWidget::hideEvent(event);
}

QString QnLynFunctionHomeWidget::deviceNameText() const
{
    return m_deviceName->text();
}

void QnLynFunctionHomeWidget::setDeviceName(const QString &name)
{
    m_deviceName->setText(QnSenderRules::cut(name, QnSenderRules::kDeviceNameLength));
}

void QnLynFunctionHomeWidget::updateUploadDataChanged(const QString &url, int current, int total)
{
    FunctionChangedInfo *info = FunctionChangedInfo::instance();
    // The text is "current/total". For example, 3 of 10 sends "3/10". At 10 of 10 it sends "10/10"
    // and then closeLoading. With total 0 and current 0 it closes at once.
    emit info->textChanged(url, QStringLiteral("%1/%2").arg(current).arg(total));
    if (current == total)
        emit info->closeLoading(url);
}

void QnLynFunctionHomeWidget::functionChanged(int index)
{
    // Indexes 0 to 4 map in order to picture, files, mirror, expand and desktop. Any other index
    // is ignored.
    switch (index) {
    case 0:
        emit clickedPicture();
        break;
    case 1:
        emit clickedFiles();
        break;
    case 2:
        emit clickedMirror();
        break;
    case 3:
        emit clickedExpand();
        break;
    case 4:
        emit clickedDesktop();
        break;
    default:
        break;
    }
}

void QnLynFunctionHomeWidget::on_disconnecrtBtn_clicked()
{
    emit clickedDisconnectBtn();
    // The shared reset goes out after the disconnect signal, so direct-connected receivers of the
    // disconnect run first.
    emit FunctionChangedInfo::instance()->reset();
}
