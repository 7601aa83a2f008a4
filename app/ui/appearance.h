#pragma once
// Makes the running application look as the theme says: the Fusion style (the
// same on every desktop), the UI font and a light palette from the theme.
// The App entry calls it once; widget tests call it through their test main.
namespace ui {
void installAppearance();
} // namespace ui
