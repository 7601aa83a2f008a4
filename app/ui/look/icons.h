#pragma once
// Material icons from the resource, tinted with one colour and drawn from the
// vector file at the size and device pixel ratio they are shown at.
#include "ui/look/icon_name.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

class QPainter;
class QRectF;

namespace ui {

// An icon for buttons, actions and labels: crisp at every size and pixel
// ratio; the disabled mode is drawn at 38 % opacity.
QIcon icon(IconName name, const QColor &color);

// The icon as a pixmap of `size` logical pixels at `devicePixelRatio` (cached).
QPixmap iconPixmap(IconName name, const QColor &color, int size, qreal devicePixelRatio);

// Draws the icon into `rect` on `painter` at the painter's pixel ratio.
void paintIcon(QPainter &painter, IconName name, const QColor &color, const QRectF &rect);

// The names compiled into the resource (without ".svg"), sorted.
QStringList availableIconNames();

namespace detail {
// By a name known only at run time (tests that walk the resource).
QPixmap iconPixmapByName(const QString &name, const QColor &color, int size, qreal devicePixelRatio);
} // namespace detail

} // namespace ui
