/*
 * Places expert cards in a grid whose column count and card width come from
 * expertstore::gridLayout for the current width. setCards() swaps the set of cards and re-places
 * them. heightForWidth() reports the rows' total height, so the grid's height grows with the
 * number of cards.
 */
#include "features/expert/ui/expert_grid.h"

#include "features/expert/models/expert_store_rules.h"
#include "features/expert/ui/expert_card.h"
#include "ui/theme.h"

#include <cmath>

ExpertGrid::ExpertGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("expertGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ExpertGrid::setCards(QList<ExpertCard *> cards)
{
    // Cards no longer shown are deleted later: one may still be inside the
    // signal that led here.
    for (ExpertCard *card : m_cards) {
        if (cards.contains(card))
            continue;
        card->hide();
        card->deleteLater();
    }
    m_cards = std::move(cards);
    for (ExpertCard *card : m_cards) {
        // Cards built without a parent are adopted here.
        if (card->parentWidget() != this)
            card->setParent(this);
        card->show();
    }
    place();
    updateGeometry();
}

int ExpertGrid::heightForWidth(int width) const
{
    if (m_cards.isEmpty())
        return 0;
    const auto grid = expertstore::gridLayout(width);
    // Rounds the row count up: 5 cards in 2 columns give 3 rows, for a height of 3 × kCardHeight +
    // 2 × kGridGap.
    const int rows = int((m_cards.size() + grid.columns - 1) / grid.columns);
    return rows * theme::experts::kCardHeight + (rows - 1) * expertstore::kGridGap;
}

QSize ExpertGrid::sizeHint() const { return QSize(expertstore::kGridMinCardWidth, heightForWidth(width())); }

void ExpertGrid::resizeEvent(QResizeEvent *) { place(); }

void ExpertGrid::place()
{
    const auto grid = expertstore::gridLayout(width());
    const int height = theme::experts::kCardHeight;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / grid.columns;
        const int column = i % grid.columns;
        const double x = column * (grid.cardWidth + expertstore::kGridGap);
        // Both edges are rounded and subtracted, so fractional widths keep exact 12 px gaps. With
        // cardWidth 333.5, column 0 spans 0 to 334 and column 1 spans 346 to 679.
        const double nextX = (column + 1) * (grid.cardWidth + expertstore::kGridGap) - expertstore::kGridGap;
        m_cards[i]->setGeometry(int(std::lround(x)), row * (height + expertstore::kGridGap),
                                int(std::lround(nextX) - std::lround(x)), height);
    }
}
