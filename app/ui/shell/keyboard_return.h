#pragma once
// Where the keys go while nothing lies over the window, followed from the
// application's focus changes, and handing them back there once what lay over
// it closed (`ui::WindowOverlays` decides when).
//
// The place is the widget the user typed in or moved to, not one a click only
// passed through: a button that takes the focus as it is clicked and opens a
// menu or a dialog is not where the keys go back to; the widget before the
// click is. A part of the window shown in a native window of its own (a web
// page) is not seen by Qt as a widget of the window; it says when that window
// took the keys and names its stand-in in the window.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>

class QWidget;

namespace ui {

enum class OverlayKind;

class KeyboardReturn : public QObject {
    Q_OBJECT
public:
    // `overlayOf`: the kind of overlay a widget lies in, if any.
    using OverlayOf = std::function<std::optional<OverlayKind>(const QWidget *)>;
    KeyboardReturn(OverlayOf overlayOf, QObject *parent);

    // Where the keys go back to when what opens now closes.
    QWidget *place() const;
    // Where the last press of a mouse button landed, in global coordinates.
    QPoint lastPress() const { return m_lastPress; }
    // A part shown in a native window of its own took the keys: `standIn`,
    // a widget of the window it lies in, stands for it.
    void noteKeysTaken(QWidget *standIn);
    // Gives `to` the keys again; `activate`: its window too, when the keys
    // stayed with the application while the overlay showed.
    void handBack(QWidget *to, bool activate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followFocus(QWidget *widget, Qt::FocusReason reason);

    OverlayOf m_overlayOf;
    QPointer<QWidget> m_at;          // the focus widget outside floating overlays
    QPointer<QWidget> m_beforeClick; // the place when the last press began
    bool m_sinceClick = false;       // a press came, no key since
    bool m_passedThrough = false;    // m_at is a control a click put the focus on
    QPoint m_lastPress{-1, -1};
};

} // namespace ui
