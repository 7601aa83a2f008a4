#pragma once
// Everything the application lays over its window, listed in one place: the
// dialogs with their barrier, menus, pop-ups and pickers, the snack bar, the
// update cards. They are drawn in the window (or are windows of their own
// whose shadow is drawn there), so a part of the window shown in a native
// window of its own, as a web page is, would lie over them. Such a part
// follows this list: while a covering overlay shows, it shows a still
// picture of itself in the window instead; a floating one shows through a
// hole in it. When the last covering overlay closes (or a floating one the
// user clicked into goes), the keys go back where they were before it opened.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <optional>

class QWidget;

namespace ui {

class KeyboardReturn;

enum class OverlayKind {
    covering, // takes all input while it shows: a dialog on its barrier, a menu, a picker
    floating, // lies over a part of the window, which stays in use around it: a snack bar, a card
};

class WindowOverlays : public QObject {
    Q_OBJECT
public:
    static WindowOverlays &instance();
    WindowOverlays();

    // Follows `overlay` for as long as it lives; it counts while it shows.
    // `cornerRadius`: a floating overlay's rounded corners, which leave the
    // page under them seen.
    void add(QWidget *overlay, OverlayKind kind, int cornerRadius = 0);

    // Whether a covering overlay shows.
    bool covering() const;
    // What the floating overlays shown cover, in global coordinates.
    QRegion floatingArea() const;
    // The kind of overlay `widget` lies in (is, or is a part of), if any.
    std::optional<OverlayKind> overlayOf(const QWidget *widget) const;

    // A part of the window shown in a native window of its own (a web page)
    // took the keys: they come back to `standIn`, a widget of the window that
    // hands them on to it.
    void noteKeysTaken(QWidget *standIn);

Q_SIGNALS:
    // An overlay showed, hid, moved, was resized or went.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        OverlayKind kind;
        int cornerRadius;
        bool open = false;
        // A covering one's, while it shows: its place in the order covering
        // ones opened, and where the keys were when it opened.
        quint64 order = 0;
        QPointer<QWidget> returnTo;
    };
    void opened(Entry &entry);
    void closed(Entry &entry);
    void handBackLater(QWidget *to);

    QList<Entry> m_entries;
    quint64 m_coveringOpened = 0;
    KeyboardReturn *m_keys = nullptr;
};

} // namespace ui
