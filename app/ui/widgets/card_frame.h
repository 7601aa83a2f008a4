#pragma once
// The bordered card the panels, rows and cards draw behind their content.
#include <QBrush>
#include <QColor>
#include <QRect>

class QPainter;

namespace ui {

// `fill` inside a 1 px `border` along the edge of `rect`, with corners of
// `radius`; the line runs on the pixel centres so it stays sharp.
// Leaves `painter` antialiased, with that pen and brush.
void paintCardFrame(QPainter &painter, const QRect &rect, qreal radius, const QColor &border, const QBrush &fill);

} // namespace ui
