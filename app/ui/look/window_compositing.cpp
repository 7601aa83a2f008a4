/*
 * Talks to the X server through Qt's native XCB connection. One path asks whether a compositing
 * manager holds the EWMH selection for the display's screen. The other changes the window
 * attribute that decides how the server fills parts of a window that have not been drawn. Off the
 * xcb platform the query answers true and the attribute changes do nothing. No state is kept
 * between calls: each call sends its own requests and frees their replies.
 */
#include "ui/look/window_compositing.h"

#include <QColor>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace ui {
namespace {

// Deleter for XCB replies, which the caller must release with free; the unique_ptr frees them on
// every return.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

// The X screen of the display the application uses ("…:0.1" is screen 1).
int defaultScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // Example: DISPLAY ":0.1" gives colon 0, dot 2 and screen 1. ":0" has no dot and gives 0. A
    // part after the dot that is not a number also falls back to 0.
    const int dot = display.indexOf('.', colon + 1);
    bool ok = false;
    const int screen = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok || dot < 0 ? screen : 0;
}

// A compositing manager owns the selection "_NET_WM_CM_S<screen>" (EWMH).
bool x11CompositorRunning(xcb_connection_t *connection)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber());
    // With only_if_exists 0 the atom is created if needed. A null reply (an error) and
    // XCB_ATOM_NONE both count as no compositor.
    const xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(connection, atomCookie, nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// What the X server does with a part of `window` not drawn yet.
void setWindowBackground(QWindow *window, uint32_t attribute, uint32_t value)
{
    if (!window || !window->handle() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    xcb_change_window_attributes(connection, xcb_window_t(window->winId()), attribute, &value);
    xcb_flush(connection);
}

} // namespace

bool translucentWindowsShowThrough()
{
    // Other platforms are taken to show translucent pixels through.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->connection() && x11CompositorRunning(x11->connection());
}

void fillUndrawnWindowWith(QWindow *window, const QColor &colour)
{
    // A true-colour pixel; the alpha byte counts only for a 32-bit visual.
    const uint32_t pixel = 0xff000000u | (colour.rgb() & 0x00ffffffu);
    setWindowBackground(window, XCB_CW_BACK_PIXEL, pixel);
}

void leaveUndrawnWindowAsIs(QWindow *window) { setWindowBackground(window, XCB_CW_BACK_PIXMAP, XCB_BACK_PIXMAP_NONE); }

} // namespace ui
