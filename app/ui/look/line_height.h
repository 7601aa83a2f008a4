#pragma once
// Line height as a factor of the font's size, as the screens give it (1.6 of
// a 13 px font puts lines 20.8 px apart). Qt's proportional height multiplies
// the font's own line spacing instead, which for the CJK faces is already
// about 1.45 of the size, so the factor would count twice.
#include <QTextBlockFormat>

namespace ui {

// Lines `factor` times `pixelSize` apart; a line holding something taller (a
// formula picture, a larger font) grows to fit it.
inline void setLineHeight(QTextBlockFormat &format, qreal factor, qreal pixelSize)
{
    format.setLineHeight(factor * pixelSize, QTextBlockFormat::MinimumHeight);
}

} // namespace ui
