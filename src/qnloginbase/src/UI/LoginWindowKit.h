#pragma once

// Two small window services of the login library. The program has fuller versions in its window
// kit; the login library sits below the program and keeps its own.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QTimer;

/// Lets a frameless window be moved by dragging it with the left button (no resizing). Attaching
/// adds the frameless, system-menu and minimize-button hints and installs the mover as the window's
/// event filter. Lives as a child of the window it moves.
class LoginFrameMover : public QObject
{
    Q_OBJECT
public:
    explicit LoginFrameMover(QObject *parent = nullptr);
    void attachWidget(QWidget *window);
    void setMovable(bool movable) { m_movable = movable; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QPoint m_pressOffset; // global press position minus the window's position
    bool m_dragging = false;
    bool m_movable = true;
};

/// A spinning ring shown while a sign-in runs. After start() it turns by 40 degrees every 100 ms
/// until stop(), but only while it is shown: hiding it, a parent or the window, or minimizing the
/// window stops its timer until it is shown again. The caller shows, raises and hides it.
class LoginLoadingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LoginLoadingWidget(QWidget *parent = nullptr);
    void start();
    void stop();
    /// The ring's timer runs: started and shown.
    bool isRunning() const;
    /// start() was called and stop() not since.
    bool isStarted() const { return m_started; }
    int angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer; // child
    bool m_started = false;
    int m_angle = 0;
};
