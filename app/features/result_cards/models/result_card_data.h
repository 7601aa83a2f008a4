#pragma once
// A result the agent presented with its card tool. Cards are told apart by id.
#include "core/util/local_date_time.h"
#include "features/result_cards/models/result_card_detail.h"

#include <QString>
#include <memory>

struct ResultCardData {
    QString id;       // the call's id, or "result_card_<microseconds>"
    QString cardType; // trimmed, never empty
    QString title;
    QString summary;
    // Kept as given, shared by the card's copies (a large one as its head and
    // text); a null detail counts as none.
    std::shared_ptr<const ResultCardDetail> detail;
    LocalDateTime timestamp;
};
