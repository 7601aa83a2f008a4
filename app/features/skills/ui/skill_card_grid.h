#pragma once
// The skill centre's card grids: equal columns of at least 290 px, cards
// 86 px high and 10 px apart.
#include "features/skills/models/skill_store_rules.h"
#include "features/skills/ui/skill_card.h"
#include "ui/lists/card_grid.h"

class SkillCardGrid : public ui::TypedCardGrid<SkillCard> {
public:
    explicit SkillCardGrid(QWidget *parent = nullptr)
        : TypedCardGrid(
              [](double width) {
                  const skillstore::GridLayout layout = skillstore::gridLayout(width);
                  return ui::CardGridGeometry{layout.columns, layout.cardWidth, double(skillstore::kCardHeight),
                                              double(skillstore::kGridGap)};
              },
              0, parent)
    {}
};
