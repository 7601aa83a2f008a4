/*
 * Lays out one timeline row by hand. geometryFor computes the header, body and footer rectangles
 * and the total height for a given width; heightForWidth and relayout both use it, so the reported
 * height and the children's placement agree. Subclasses supply the body and footer and may narrow
 * the body through bodyWidth. Every setter, resize and child layout request triggers relayout.
 */
#include "features/chat/ui/bubbles/chat_bubble_row.h"

#include "features/chat/ui/bubbles/chat_assistant_header.h"
#include "features/chat/ui/chat_responsive_layout.h"

#include <QEvent>
#include <cmath>

ChatBubbleRow::ChatBubbleRow(QWidget *parent) : QWidget(parent)
{
    m_header = new ChatAssistantHeader(this);
    m_header->hide();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChatBubbleRow::setPlacement(bool alignRight, bool showAssistantHeader, bool followsAssistantItem)
{
    m_alignRight = alignRight;
    m_followsAssistantItem = followsAssistantItem;
    // The header is only shown on the assistant side, even when asked for on a right-aligned row.
    m_header->setVisible(showAssistantHeader && !alignRight);
    relayout();
}

bool ChatBubbleRow::showsAssistantHeader() const { return !m_header->isHidden(); }

void ChatBubbleRow::setBody(QWidget *body)
{
    m_body = body;
    relayout();
}

void ChatBubbleRow::setGapAfterAssistantItem(int gap)
{
    m_gapAfterAssistantItem = gap;
    relayout();
}

void ChatBubbleRow::setFooter(QWidget *footer)
{
    m_footer = footer;
    relayout();
}

int ChatBubbleRow::maxBodyWidth(int rowWidth) const
{
    // The floor of the responsive maximum, capped by the row width and kept at zero or more. For
    // example, a 500 px row with a 640.7 px maximum gives 500.
    return qMax(0, qMin(rowWidth, int(std::floor(ChatResponsiveLayout::bubbleMaxWidth(this)))));
}

ChatBubbleRow::Geometry ChatBubbleRow::geometryFor(int width) const
{
    Geometry g;
    int y = 0;
    if (!m_header->isHidden()) {
        g.header = QRect(0, 0, qMin(width, m_header->sizeHint().width()), m_header->sizeHint().height());
        y = g.header.bottom() + 1;
    } else {
        // Without a header the top gap is kGapAbove, or the subclass's gap when the row follows an
        // assistant item (0 unless set).
        y = m_followsAssistantItem ? m_gapAfterAssistantItem : kGapAbove;
    }
    if (m_body && !m_body->isHidden()) {
        // Clamped again because a subclass's bodyWidth may return more than the row width or a
        // negative value.
        const int w = qBound(0, bodyWidth(maxBodyWidth(width)), width);
        const int hfw = m_body->hasHeightForWidth() ? m_body->heightForWidth(w) : -1;
        // A body without height-for-width, or one answering -1, falls back to its size hint's
        // height.
        const int h = hfw >= 0 ? hfw : m_body->sizeHint().height();
        g.body = QRect(m_alignRight ? width - w : 0, y, w, h);
        y += h;
    }
    if (m_footer && !m_footer->isHidden()) {
        const QSize s = m_footer->sizeHint();
        // The footer is always right-aligned at its hint size, whichever side the body is on.
        g.footer = QRect(width - s.width(), y, s.width(), s.height());
        y += s.height();
    }
    g.height = y;
    return g;
}

int ChatBubbleRow::heightForWidth(int width) const { return geometryFor(width).height; }

QSize ChatBubbleRow::sizeHint() const
{
    // Before the first resize the width is 0, so the hint assumes a 600 px row.
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

void ChatBubbleRow::relayout()
{
    const Geometry g = geometryFor(width());
    // A hidden header keeps its old geometry. A hidden body or footer gets the empty default
    // rectangle from geometryFor.
    if (!m_header->isHidden())
        m_header->setGeometry(g.header);
    if (m_body)
        m_body->setGeometry(g.body);
    if (m_footer)
        m_footer->setGeometry(g.footer);
    // Lets the parent layout know the row's height for its width may have changed.
    updateGeometry();
}

void ChatBubbleRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool ChatBubbleRow::event(QEvent *event)
{
    // The bubble or its footer changed size.
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::event(event);
}
