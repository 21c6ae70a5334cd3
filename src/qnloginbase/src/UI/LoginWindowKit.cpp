/*
 * Two helpers for the login window. LoginFrameMover makes a window frameless and lets a
 * left-button drag move it, watching the window's own mouse events through an event filter.
 * LoginLoadingWidget draws a spinning arc; a 100 ms timer turns it, and runs only while the widget
 * is both started and shown.
 */
#include "qnloginbase/src/UI/LoginWindowKit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

LoginFrameMover::LoginFrameMover(QObject *parent) : QObject(parent) {}

void LoginFrameMover::attachWidget(QWidget *window)
{
    m_window = window;
    // Changing the flags of a visible window hides it in Qt, so a shown window must be shown again
    // after this call.
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint);
    window->installEventFilter(this);
}

bool LoginFrameMover::eventFilter(QObject *watched, QEvent *event)
{
    // Events of other objects, or any event while moving is off, pass through untouched.
    if (watched != m_window || !m_movable)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            // The offset from the window's corner to the press point stays fixed during the drag.
            // Example: press at (500,300) with the window at (400,200) gives (100,100); the mouse
            // at (600,350) moves the window to (500,250).
            m_pressOffset = mouse->globalPos() - m_window->pos();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_dragging && (mouse->buttons() & Qt::LeftButton))
            m_window->move(mouse->globalPos() - m_pressOffset);
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    // The base filter returns false, so the window still gets every mouse event.
    return QObject::eventFilter(watched, event);
}

LoginLoadingWidget::LoginLoadingWidget(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    // Clicks pass through to the button the ring sits in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(60, 60);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 40 degrees per 100 ms tick: one full turn every 900 ms.
        m_angle = (m_angle + 40) % 360;
        update();
    });
}

void LoginLoadingWidget::start()
{
    m_started = true;
    // When hidden or minimised, the timer waits for showEvent, which sees m_started.
    if (isVisible() && !window()->isMinimized())
        m_timer->start();
}

void LoginLoadingWidget::stop()
{
    m_started = false;
    m_timer->stop();
}

void LoginLoadingWidget::showEvent(QShowEvent *event)
{
    if (m_started && !m_timer->isActive())
        m_timer->start();
    QWidget::showEvent(event);
}

void LoginLoadingWidget::hideEvent(QHideEvent *event)
{
    // m_started is kept, so the next showEvent resumes the spin.
    m_timer->stop();
    QWidget::hideEvent(event);
}

bool LoginLoadingWidget::isRunning() const
{
    return m_timer->isActive();
}

void LoginLoadingWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 8;
    const QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(QPen(QColor(0xDE, 0x6F, 0x6F, 60), 4));
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(QStringLiteral("#DE6F6F")), 4, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree; the negative start turns the 100-degree arc
    // clockwise over the faint full circle.
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}
