#pragma once
// Whether the transparent pixels of a window show what lies behind it. Not
// on an X server without a compositing manager: there they come out black,
// so a rounded pop-up cuts its corners with a mask instead of leaving them
// transparent. Asked again for every window (a compositor may start or stop).
namespace ui {
bool translucentWindowsShowThrough();
} // namespace ui
