/*
 * Positions card widgets in a grid whose columns, card size and gap come from the caller's rule,
 * applied to the width inside the margins. setCardWidgets swaps the set of cards, place positions
 * them on every resize, and heightForWidth tells layouts how tall the grid must be. Each card's
 * widget is its cell grown by the margin on every side.
 */
#include "ui/lists/card_grid.h"

#include <cmath>

namespace ui {

CardGrid::CardGrid(Rule rule, int margin, QWidget *parent) : QWidget(parent), m_rule(std::move(rule)), m_margin(margin)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardGrid::setCardWidgets(QList<QWidget *> cards)
{
    // Deleted later: the card that was clicked may still be inside its signal.
    for (QWidget *card : m_cards) {
        // Cards kept in the new list are reused and not deleted.
        if (cards.contains(card))
            continue;
        card->hide();
        card->deleteLater();
    }
    m_cards = std::move(cards);
    for (QWidget *card : m_cards) {
        if (card->parentWidget() != this)
            card->setParent(this);
        card->show();
    }
    place();
    updateGeometry();
}

int CardGrid::heightForWidth(int width) const
{
    if (m_cards.isEmpty())
        return 0;
    const CardGridGeometry grid = m_rule(width - 2 * m_margin);
    // This rounds up: 7 cards in 3 columns make 3 rows. The rule must give at least one column.
    const int rows = int((m_cards.size() + grid.columns - 1) / grid.columns);
    // For example, 3 rows of height 100.5 with a gap of 12 give 325.5, rounded up to 326, plus
    // both margins.
    return int(std::ceil(rows * grid.cardHeight + (rows - 1) * grid.gap)) + 2 * m_margin;
}

QSize CardGrid::sizeHint() const { return QSize(width(), heightForWidth(width())); }

void CardGrid::resizeEvent(QResizeEvent *) { place(); }

void CardGrid::place()
{
    const CardGridGeometry grid = m_rule(width() - 2 * m_margin);
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / grid.columns;
        const int column = i % grid.columns;
        const double x = m_margin + column * (grid.cardWidth + grid.gap);
        const double y = m_margin + row * (grid.cardHeight + grid.gap);
        // Each edge is rounded on its own, and the size is the rounded far edge minus the rounded
        // near edge, so cells meet without drift across columns.
        const int left = int(std::lround(x));
        const int top = int(std::lround(y));
        const QRect cell(left, top, int(std::lround(x + grid.cardWidth)) - left,
                         int(std::lround(y + grid.cardHeight)) - top);
        // The margin added in x and y cancels here, so the first card's widget starts at 0 and its
        // shadow has room.
        m_cards[i]->setGeometry(cell.adjusted(-m_margin, -m_margin, m_margin, m_margin));
    }
}

} // namespace ui
