/*
 * Keeps a column of up to two update cards pinned to the bottom-left of its parent frame, with the
 * reminder first and the check card last. It re-places itself when the frame resizes, when its own
 * layout asks, or when either card is shown or hidden. It emits placed after every placement,
 * whether it ended up shown or hidden.
 */
#include "screens/main_navigation/update_card_corner.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {
constexpr int kMargin = 16;
} // namespace

UpdateCardCorner::UpdateCardCorner(QWidget *frame) : QWidget(frame)
{
    setObjectName(QStringLiteral("updateCardCorner"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_column->setSpacing(12);
    // Filtering the frame lets a frame resize move the corner to the new bottom edge.
    frame->installEventFilter(this);
    hide();
}

void UpdateCardCorner::setReminderCard(QWidget *card)
{
    if (m_reminder)
        m_reminder->deleteLater();
    m_reminder = card;
    if (card) {
        // Its own state shows and hides it; the corner follows.
        card->installEventFilter(this);
        // Index 0 keeps the reminder above a check card that was added earlier.
        m_column->insertWidget(0, card);
    }
    place();
}

void UpdateCardCorner::setCheckCard(QWidget *card)
{
    if (m_check) {
        m_column->removeWidget(m_check);
        m_check->deleteLater();
    }
    m_check = card;
    if (card) {
        card->installEventFilter(this);
        m_column->addWidget(card);
    }
    place();
}

bool UpdateCardCorner::event(QEvent *event)
{
    // LayoutRequest arrives when a card's size hint changes, so the corner resizes to fit its
    // content.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

bool UpdateCardCorner::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((watched == parent() && type == QEvent::Resize) ||
        ((watched == m_reminder || watched == m_check) &&
         (type == QEvent::ShowToParent || type == QEvent::HideToParent)))
        place();
    return QWidget::eventFilter(watched, event);
}

void UpdateCardCorner::place()
{
    // isHidden is used rather than isVisible because the corner itself may be hidden. isVisible
    // would then report every card as invisible, and the corner could never show again.
    const bool any = (m_reminder && !m_reminder->isHidden()) || (m_check && !m_check->isHidden());
    if (!any) {
        hide();
        Q_EMIT placed();
        return;
    }
    const QSize size = sizeHint();
    const QWidget *frame = parentWidget();
    // x is 0 and y is the frame height minus the hint. A 700 px frame and a 180 px hint put the
    // top at 520, so the corner's bottom meets the frame's bottom.
    setGeometry(0, frame->height() - size.height(), size.width(), size.height());
    show();
    // Raising keeps the corner stacked above sibling widgets such as the page.
    raise();
    Q_EMIT placed();
}
