/*
 * Paints a square button: a rounded fill while hovered or pressed, then one icon centred in it.
 * The icon defaults to 60% of the button, so 28 gives qRound(16.8) = 17. The hover fill waits for
 * the pointer to move over the button and clears when it leaves.
 */
#include "ui/widgets/icon_button.h"

#include "ui/look/icons.h"

#include <QEnterEvent>
#include <QPainter>

namespace ui {

IconButton::IconButton(IconName icon, const QString &tooltip, int size, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_size(size), m_iconSize(qRound(size * 0.6))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void IconButton::setIconName(IconName icon)
{
    m_icon = icon;
    update();
}

void IconButton::setIconColor(const QColor &color)
{
    m_color = color;
    update();
}

void IconButton::setIconSize(int size)
{
    m_iconSize = size;
    update();
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The fill shows only while enabled; pressed uses the border colour, hover the grey fill.
    if ((m_hovered || isDown()) && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(isDown() ? theme::palette::border : theme::palette::fillGrey));
        p.drawRoundedRect(QRectF(rect()), theme::metrics::kRadius - 2, theme::metrics::kRadius - 2);
    }
    QColor color = m_color;
    // Disabled keeps the colour but scales its alpha to 38%.
    if (!isEnabled())
        color.setAlphaF(float(color.alphaF() * 0.38));
    // The leftover margin is split evenly: (28 − 17) / 2 = 5.5, and qRound gives 6.
    const qreal offset = (m_size - m_iconSize) / 2.0;
    paintIcon(p, m_icon, color, QRectF(qRound(offset), qRound(offset), m_iconSize, m_iconSize));
}

// Lit once the pointer moves over it: a window or page that appears under a
// resting pointer shows its buttons plain until the pointer moves.
void IconButton::enterEvent(QEnterEvent *event) { QAbstractButton::enterEvent(event); }

bool IconButton::event(QEvent *event)
{
    // Only the first HoverMove sets the flag; later moves repaint nothing.
    if (event->type() == QEvent::HoverMove && !m_hovered) {
        m_hovered = true;
        update();
    }
    return QAbstractButton::event(event);
}

void IconButton::leaveEvent(QEvent *event)
{
    // Clearing here means the next entry again needs a move before the fill shows.
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ui
