#pragma once
// Whether the transparent pixels of a window show what lies behind it. Not
// on an X server without a compositing manager: there they come out black,
// so a rounded pop-up cuts its corners with a mask instead of leaving them
// transparent. Asked again for every window (a compositor may start or stop).
class QColor;
class QWindow;

namespace ui {
bool translucentWindowsShowThrough();

// Has the X server fill `window` (created) with the opaque `colour` whenever
// it shows part of it that was not drawn yet, as on its first showing: a
// window made for OpenGL is otherwise black until its first frame. Nothing
// happens off X.
void fillUndrawnWindowWith(QWindow *window, const QColor &colour);

// Has the X server leave what shows where `window` (created) has not drawn
// yet as it is, instead of filling it: a window shown again over a picture
// of itself keeps showing that picture until its own frame comes. Nothing
// happens off X.
void leaveUndrawnWindowAsIs(QWindow *window);
} // namespace ui
