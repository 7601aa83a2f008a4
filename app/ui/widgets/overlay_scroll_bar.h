#pragma once
// A scroll bar that floats over a scrolling area's right edge instead of
// taking a column of its own: the rows keep their full width and the area's
// edge (a sidebar's border) stays visible. It shows for as long as the area's
// content is taller than the area, so there is always a sign of more to
// scroll, and is absent when everything fits; it has the kit's thin look.
#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QScrollBar;

namespace ui {

class OverlayScrollBar : public QObject {
public:
    // Turns the area's own vertical bar off and floats one over it; the area
    // owns the result. `inset` keeps the bar that far from the viewport's top,
    // bottom and right edges, inside a frame with rounded corners.
    static OverlayScrollBar *install(QAbstractScrollArea *area, int inset = 0);

    QScrollBar *bar() const { return m_bar; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OverlayScrollBar(QAbstractScrollArea *area, int inset);
    void place();
    void refresh();

    QPointer<QAbstractScrollArea> m_area;
    QScrollBar *m_bar;
    int m_inset;
};

} // namespace ui
