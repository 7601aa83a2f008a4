#pragma once
// The look of a text field: by default white, a light border that turns to
// the accent colour with the keyboard focus, rounded corners. A field set
// inside a box of its own (no fill, no border) or a read-only text view
// changes only what differs.
#include "ui/look/theme.h"

#include <QString>
#include <optional>

namespace ui {

struct TextFieldLook {
    std::optional<theme::Color> fill = theme::palette::white;          // none: transparent
    std::optional<theme::Color> border = theme::palette::border;       // one pixel wide; none: no border
    std::optional<theme::Color> focusBorder = theme::palette::primary; // none: the border stays
    theme::Color text = theme::palette::textDark;
    int radius = theme::metrics::kRadius;
    int sidePadding = 6; // left and right of the text
};

// A field drawn inside a box of its own: no fill, no border, no padding.
inline constexpr TextFieldLook kBareTextField{
    .fill = std::nullopt, .border = std::nullopt, .focusBorder = std::nullopt, .radius = 0, .sidePadding = 0};

// The style sheet for `selector` (a widget type, or several selectors
// separated by commas: a focus rule is written for each).
QString textFieldStyle(const TextFieldLook &look = {}, const QString &selector = QStringLiteral("QLineEdit"));

} // namespace ui
