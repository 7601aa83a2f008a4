#pragma once
// The app store's grid: up to six columns of cards 88 to 124 px wide and one
// and a half times as high, 18 px apart; each card's widget reaches a few
// pixels past its cell for its shadow.
#include "features/app_store/models/app_store_rules.h"
#include "features/app_store/ui/app_store_card.h"
#include "ui/lists/card_grid.h"
#include "ui/look/theme_stores.h"

class AppStoreGrid : public ui::TypedCardGrid<AppStoreCard> {
public:
    explicit AppStoreGrid(QWidget *parent = nullptr)
        : TypedCardGrid(
              [](double width) {
                  const appstore::GridLayout layout = appstore::gridLayout(width);
                  return ui::CardGridGeometry{layout.columns, layout.cardWidth, layout.cardHeight,
                                              double(appstore::kGridGap)};
              },
              theme::appStore::kCardMargin, parent)
    {}
};
