#pragma once
// Counts the paints a widget gets, to show that a view nobody touches stops
// painting once it has settled (a view that keeps repainting keeps a core busy).
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTest>
#include <QWidget>

namespace testsupport {

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }

    int paints = 0;

    // Whether the widget goes without a paint for `quietMs` within `limitMs`:
    // laying out in steps paints as it goes, and then paints stop.
    bool settles(int quietMs = 300, int limitMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            paints = 0;
            QTest::qWait(quietMs);
            if (paints == 0)
                return true;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace testsupport
