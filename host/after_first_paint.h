#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// Runs a step once a window has painted its first frame (after that paint has
// been handed to the screen), or after `fallbackMs` when the window is not
// painted by then (shown minimized, on no visible screen).
class AfterFirstPaint : public QObject {
public:
    static void run(QWidget *window, std::function<void()> step, int fallbackMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AfterFirstPaint(QWidget *window, std::function<void()> step);
    void fire();

    QPointer<QWidget> m_window;
    std::function<void()> m_step;
    bool m_scheduled = false;
};
