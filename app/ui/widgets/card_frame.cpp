/*
 * Fills and strokes one rounded rectangle in a single call; the half-pixel inset keeps the whole 1
 * px line inside `rect`.
 */
#include "ui/widgets/card_frame.h"

#include <QPainter>

namespace ui {

void paintCardFrame(QPainter &painter, const QRect &rect, qreal radius, const QColor &border, const QBrush &fill)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace ui
