#pragma once
// Makes the running application look as the theme says: the Fusion style (the
// same on every desktop), the UI font and a light palette from the theme.
// The App entry calls it once; widget tests call it through their test main.
// It also gives every scroll bar the kit's thin rounded look (no arrows; a
// bar shows only while its area scrolls, so areas keep Qt::ScrollBarAsNeeded)
// and turns on focus rings for keyboard focus only (ui/keyboard_focus.h).
#include <QString>

namespace ui {
// The thin rounded scroll bar of every scrolling area.
inline constexpr int kScrollBarWidth = 6;
// The application's style sheet: the scroll bars' look.
QString scrollBarStyleSheet();
void installAppearance();
} // namespace ui
