#pragma once
// Focus rings for keyboard focus only. A click gives a button the focus too
// (so Space presses it next), but a ring left behind by the click reads as a
// selection. The kit's widgets ask showsFocusRing() instead of hasFocus().
class QWidget;

namespace ui {

// Starts following how the focus moves (installAppearance calls it once).
void trackKeyboardFocus();
// `widget` has the focus and got it from the keyboard (Tab, Shift+Tab or a
// shortcut), or kept it while the keyboard was used on it.
bool showsFocusRing(const QWidget *widget);

} // namespace ui
