#pragma once

#include <QTimer>
#include <QWidget>

/// Spinning white dots: seven dots of growing size on a circle, stepping 40 degrees every 100 ms
/// while started and visible. The drawing is made in a 100-unit square scaled to the smaller side
/// and centred. start() and stop() record the owner's wish; the timer runs only while the dots are
/// also shown: every hide event stops it (the dots, a parent or the window hidden, or the window
/// minimized) and the show event that ends the hiding starts it again, so a started indicator on a
/// hidden window costs no wake-ups. The angle keeps its value across stop and start and across
/// hiding. GUI thread only.
class QnLoadingDots : public QWidget
{
    Q_OBJECT
public:
    explicit QnLoadingDots(QWidget *parent = nullptr);

    /// Asks for the animation: the one 100 ms timer runs from now on whenever the dots are shown.
    void start();
    /// Ends the animation, shown or not.
    void stop();

    int angle() const { return m_angle; }
    /// start() was called and stop() not since.
    bool isStarted() const { return m_started; }
    /// The timer runs: started and shown.
    bool isRunning() const { return m_timer->isActive(); }
    const QTimer *timer() const { return m_timer; }

    /// One animation step: angle += 40, wrapping to 0 at 360.
    static int nextAngle(int angle);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void step();
    /// Shown, and its window not minimized (a minimized window's widgets stay isVisible()).
    bool isOnScreen() const;

    QTimer *m_timer = nullptr;
    bool m_started = false;
    int m_angle = 0;
    int m_radius = 30;
};

/// The loading indicator of the login page.
class QnLoadingWidget : public QnLoadingDots
{
    Q_OBJECT
public:
    explicit QnLoadingWidget(QWidget *parent = nullptr);
};

/// The loading indicator of the connecting overlay.
class QnFileLoadingFileWidget : public QnLoadingDots
{
    Q_OBJECT
public:
    explicit QnFileLoadingFileWidget(QWidget *parent = nullptr);
};
