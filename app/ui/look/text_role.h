#pragma once
// A label's text role: its font and colour, both from the theme.
#include "ui/look/theme.h"

#include <QFont>

class QLabel;

namespace ui {

struct TextRole {
    QFont font;
    theme::Color color;
};

// Gives `label` the role's font, and its colour as a one-rule style sheet
// ("color: …"), which a parent's sheet does not override.
void setTextRole(QLabel *label, const TextRole &role);

} // namespace ui
