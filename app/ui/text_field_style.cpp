/*
 * Fills the QLineEdit style sheet from the theme. The four-string arg() replaces %1 to %4, then
 * the second arg() fills the remaining %5 with the corner radius.
 */
#include "ui/text_field_style.h"

#include "ui/theme.h"

namespace ui {

QString textFieldStyle()
{
    return QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: %5px; padding: 0 6px; "
                          "color: %3; } QLineEdit:focus { border-color: %4; }")
        .arg(theme::palette::white.css(), theme::palette::border.css(), theme::palette::textDark.css(),
             theme::palette::primary.css())
        .arg(theme::metrics::kRadius);
}

} // namespace ui
