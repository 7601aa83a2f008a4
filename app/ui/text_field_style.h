#pragma once
// The look of a one-line text field: white, a light border that turns to the
// accent colour with the keyboard focus, rounded corners.
#include <QString>

namespace ui {
QString textFieldStyle();
} // namespace ui
