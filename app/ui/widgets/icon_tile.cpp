/*
 * Paints a fixed square tile: a rounded shape filled with the accent at the tile opacity, and the
 * icon in full accent at its centre. setIcon() and setCornerRadius() only store and repaint.
 */
#include "ui/widgets/icon_tile.h"

#include "ui/look/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

IconTile::IconTile(IconName icon, theme::Color accent, int tileSize, int iconSize, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_accent(accent), m_iconSize(iconSize)
{
    setFixedSize(tileSize, tileSize);
}

void IconTile::setIcon(IconName icon, theme::Color accent)
{
    m_icon = icon;
    m_accent = accent;
    update();
}

void IconTile::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(tile, QColor(m_accent.withOpacity(theme::resultCard::kTileOpacity)));
    // Centred by half the unrounded leftover: tile 40 and icon 24 give 8; an odd difference leaves
    // a half pixel, painted antialiased.
    const QRectF iconRect((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
    paintIcon(p, m_icon, m_accent, iconRect);
}

} // namespace ui
