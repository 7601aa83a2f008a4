#pragma once
// A scroll bar that floats over a scrolling area's right edge instead of
// taking a column of its own: the rows keep their full width and the area's
// edge (a sidebar's border) stays visible. It shows while the pointer is over
// the area and for a moment after each scroll, and only when there is
// something to scroll; it has the kit's thin look.
#include <QBasicTimer>
#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QScrollBar;

namespace ui {

class OverlayScrollBar : public QObject {
public:
    // Turns the area's own vertical bar off and floats one over it; the area owns the result.
    static OverlayScrollBar *install(QAbstractScrollArea *area);

    QScrollBar *bar() const { return m_bar; }
    // How long the bar stays after a scroll once the pointer is gone.
    static constexpr int kLingerMs = 900;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    explicit OverlayScrollBar(QAbstractScrollArea *area);
    void place();
    void refresh();

    QPointer<QAbstractScrollArea> m_area;
    QScrollBar *m_bar;
    QBasicTimer m_linger;
    bool m_hovered = false;
};

} // namespace ui
