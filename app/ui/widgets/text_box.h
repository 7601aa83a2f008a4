#pragma once
// The box a badge, a chip or a padded note draws around its text role.
#include "ui/look/text_role.h"

#include <QMargins>
#include <optional>

namespace ui {

// Room around the text and what is drawn there; an empty box draws nothing.
struct TextBox {
    QMargins padding = {};
    std::optional<theme::Color> fill = std::nullopt;
    std::optional<theme::Color> border = std::nullopt; // one pixel wide
    int radius = 0;
};

// The role's font and colour as setTextRole gives them, with the box's
// padding, fill, border and corners in the same one-rule style sheet.
void setTextRole(QLabel *label, const TextRole &role, const TextBox &box);

} // namespace ui
