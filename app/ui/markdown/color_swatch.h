#pragma once
// Colour swatches: an inline code span that holds nothing but a colour
// ("#0969DA", "rgb(9, 105, 218)", "hsl(212, 92%, 45%)", with or without alpha)
// is shown with a small swatch of that colour.
#include <QColor>
#include <QString>
#include <optional>

namespace color_swatch {

std::optional<QColor> parse(const QString &code);

} // namespace color_swatch
