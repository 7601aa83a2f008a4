#pragma once
// A result card as the tests of the card views need it.
#include "features/result_cards/models/result_card_data.h"

#include <optional>

namespace chattest {
inline ResultCardData resultCard(const QString &id, const QString &type, const QString &title = QString(),
                                 const QString &summary = QString(), std::optional<Json> detail = std::nullopt)
{
    ResultCardData c;
    c.id = id;
    c.cardType = type;
    c.title = title;
    c.summary = summary;
    if (detail)
        c.detail = ResultCardDetail::of(std::move(*detail));
    return c;
}
} // namespace chattest
