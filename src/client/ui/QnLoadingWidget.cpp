/*
 * Runs the dots declared in the header. start and stop set m_started, and the show and hide events
 * start and stop the one timer. Each tick advances the angle by one step and repaints, and
 * paintEvent draws the seven dots turned by that angle.
 */
#include "client/ui/QnLoadingWidget.h"

#include <QPainter>

namespace {
constexpr int kIntervalMs = 100;
// With 40-degree steps every 100 ms, one full turn takes nine steps, or 900 ms.
constexpr int kStepDegrees = 40;
} // namespace

QnLoadingDots::QnLoadingDots(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &QnLoadingDots::step);
}

void QnLoadingDots::start()
{
    m_started = true;
    if (isOnScreen())
        m_timer->start(kIntervalMs);
}

bool QnLoadingDots::isOnScreen() const
{
    return isVisible() && !window()->isMinimized();
}

void QnLoadingDots::stop()
{
    m_started = false;
    m_timer->stop();
}

void QnLoadingDots::showEvent(QShowEvent *event)
{
    // Also sent (spontaneous) when a hidden parent or a minimized window is shown again.
    if (m_started && !m_timer->isActive())
        m_timer->start(kIntervalMs);
    QWidget::showEvent(event);
}

void QnLoadingDots::hideEvent(QHideEvent *event)
{
    // Also sent when a parent is hidden or the window is minimized (spontaneous).
    m_timer->stop();
    QWidget::hideEvent(event);
}

int QnLoadingDots::nextAngle(int angle)
{
    angle += kStepDegrees;
    // Starting from 0, the angle stays on multiples of 40 from 0 to 320, and 320 + 40 = 360 wraps
    // to 0.
    return angle >= 360 ? 0 : angle;
}

void QnLoadingDots::step()
{
    m_angle = nextAngle(m_angle);
    update();
}

void QnLoadingDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(width() / 2, height() / 2);
    const double scale = qMin(width(), height()) / 100.0;
    painter.scale(scale, scale);
    painter.save();
    painter.rotate(m_angle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Seven dots 45 degrees apart span 270 degrees, smallest first. At 30 units out and with a
    // radius of at most 6, they stay inside the 50-unit half-square.
    static const int radii[] = {3, 3, 4, 4, 5, 5, 6};
    for (int i = 0; i < 7; ++i) {
        painter.drawEllipse(QPointF(m_radius, 0), radii[i], radii[i]);
        if (i < 6)
            painter.rotate(45);
    }
    painter.restore();
}

QnLoadingWidget::QnLoadingWidget(QWidget *parent) : QnLoadingDots(parent) {}

QnFileLoadingFileWidget::QnFileLoadingFileWidget(QWidget *parent) : QnLoadingDots(parent) {}
