/*
 * A transparent overlay child that follows the card's size and stays above its siblings through an
 * event filter on the card. When painted, it erases the corners outside the rounded outline.
 */
#include "ui/widgets/corner_clip.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>

namespace ui {

CornerClip::CornerClip(QWidget *card, qreal radius) : QWidget(card), m_radius(radius)
{
    setObjectName(QStringLiteral("cornerClip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(card->rect());
    // The filter resizes the clip with the card and raises it whenever a child is added.
    card->installEventFilter(this);
    show();
}

bool CornerClip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise(); // children added later would lie above the clip
    }
    return QWidget::eventFilter(watched, event);
}

void CornerClip::paintEvent(QPaintEvent *)
{
    const QGraphicsEffect *effect = parentWidget()->graphicsEffect();
    if (!effect || !effect->isEnabled())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // DestinationOut removes destination alpha by the source alpha, so opaque black clears those
    // pixels fully.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(outside.subtracted(card), Qt::black);
}

} // namespace ui
