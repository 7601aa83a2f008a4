#pragma once
// The store's grid of expert cards: as many columns of at least 332 px as
// the width holds, cards sharing the width with 12 px between them.
#include "features/expert/models/expert_store_rules.h"
#include "features/expert/ui/expert_card.h"
#include "ui/lists/card_grid.h"
#include "ui/look/theme.h"

class ExpertGrid : public ui::TypedCardGrid<ExpertCard> {
public:
    explicit ExpertGrid(QWidget *parent = nullptr)
        : TypedCardGrid(
              [](double width) {
                  const expertstore::GridLayout layout = expertstore::gridLayout(width);
                  return ui::CardGridGeometry{layout.columns, layout.cardWidth, double(theme::experts::kCardHeight),
                                              double(expertstore::kGridGap)};
              },
              0, parent)
    {
        setObjectName(QStringLiteral("expertGrid"));
    }
};
