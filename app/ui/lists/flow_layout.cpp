/*
 * Lays items out left to right and starts a new row when the next item would cross the available
 * width. arrange() does both the placement (from setGeometry) and the height needed for a given
 * width (from heightForWidth, with apply false). The layout deletes every item it still holds when
 * it is destroyed.
 */
#include "ui/lists/flow_layout.h"

#include <QWidget>

namespace ui {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_hSpacing(horizontalSpacing), m_vSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt removes the item from m_items, so the loop ends when the list is empty and takeAt(0)
    // returns null.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    // Items with their sizes, broken into rows first so a row can be centred.
    struct Placed {
        QLayoutItem *item;
        QSize size;
    };
    QList<QList<Placed>> rows;
    rows.append(QList<Placed>());
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the area is shrunk to it; the floor of 1 keeps widths positive when
        // heightForWidth(0) gives an empty area.
        hint.setWidth(std::min(hint.width(), std::max(area.width(), 1)));
        if (item->hasHeightForWidth())
            hint.setHeight(item->heightForWidth(hint.width()));
        // The x > 0 test keeps at least one item on every row. Example: width 100, spacing 6,
        // items 60 and 50: the second would start at 66, and 66 + 50 > 100 wraps it.
        if (x > 0 && x + hint.width() > area.width()) {
            rows.append(QList<Placed>());
            x = 0;
        }
        rows.last().append({item, hint});
        x += hint.width() + m_hSpacing;
    }
    int y = area.y();
    bool first = true;
    for (const auto &row : rows) {
        if (row.isEmpty())
            continue;
        if (!first)
            y += m_vSpacing;
        first = false;
        // Starting at minus one spacing makes n items add n - 1 gaps.
        int rowWidth = -m_hSpacing;
        int rowHeight = 0;
        for (const Placed &p : row) {
            rowWidth += p.size.width() + m_hSpacing;
            rowHeight = std::max(rowHeight, p.size.height());
        }
        // A row wider than the area gets a negative free width; max(0, …) keeps it at the left
        // edge.
        int left = area.x() + (m_centered ? std::max(0, (area.width() - rowWidth) / 2) : 0);
        if (apply)
            for (const Placed &p : row) {
                p.item->setGeometry(QRect(QPoint(left, y), p.size));
                left += p.size.width() + m_hSpacing;
            }
        y += rowHeight;
    }
    // For heightForWidth the rect starts at 0, so this is the full height. With no visible items
    // it is just the top and bottom margins.
    return y - rect.y() + m.bottom();
}

} // namespace ui
