#pragma once
// A sign that a scrolling area holds more than it shows: the edge beyond
// which content lies fades into the area's background, so a box cut by the
// edge reads as scrolled rather than broken. Laid over the area's viewport;
// it takes no clicks and follows the scroll bar of `orientation`.
#include <QColor>
#include <QWidget>

class QAbstractScrollArea;

namespace ui {

class ScrollEdgeFade : public QWidget {
    Q_OBJECT
public:
    ScrollEdgeFade(QAbstractScrollArea *area, Qt::Orientation orientation, QColor background, int length = 20);

    // Whether content lies before the start edge and past the end edge.
    bool fadesStart() const;
    bool fadesEnd() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QAbstractScrollArea *m_area;
    Qt::Orientation m_orientation;
    QColor m_background;
    int m_length;
};

} // namespace ui
