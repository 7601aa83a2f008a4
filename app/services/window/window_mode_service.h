#pragma once
// The main window's size limits, its saved geometry (written 500 ms after the
// last move, resize or state change, restored at the next start and moved onto
// a display when the saved place is no longer visible), and showing, focusing
// and hiding it for the tray and the lifecycle channel. Main thread only.
//
// Geometry is kept in one measure both ways: the frame's top-left corner and
// the frame's outer size, converted back to the client size on restore, so a
// window does not grow by its frame at every start.
#include "services/window/window_geometry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QTimer;

// What the embedded web pages are told about the window.
enum class WindowModeEvent {
    maximized,
    minimized,
    restored,
    shown,
    hidden
};

class WindowModeService : public QObject {
    Q_OBJECT
public:
    static WindowModeService &instance();

    // Sets the size limits and starts following the window's moves, resizes
    // and state changes (once; a later call only re-applies the limits).
    void initialize(QWidget *window);
    QWidget *window() const { return m_window.data(); }

    // Puts the window where it was saved (see planWindowRestore); never fails.
    // Yields false on every path (the host does not act on it).
    bool restoreWindowState();
    // Cancels a pending save and saves now.
    void saveCurrentState();
    void hideWindow();
    void showAndFocusWindow();

    bool hasPendingSave() const;
    // The visible areas of the attached displays; the primary display's when none reports one.
    static QList<ScreenRect> displayRects();
    static SavedWindowGeometry readSavedGeometry();

Q_SIGNALS:
    void windowEvent(WindowModeEvent event);
    // A save ran (whether or not it wrote the position).
    void stateSaved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowModeService();
    void scheduleSave();
    void saveWindowState();

    QPointer<QWidget> m_window;
    QTimer *m_saveTimer = nullptr;
    bool m_listening = false;
};
