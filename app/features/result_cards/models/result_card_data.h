#pragma once
// A result the agent presented with its card tool. Cards are told apart by id.
#include "core/util/json.h"
#include "core/util/local_date_time.h"

#include <QString>
#include <optional>

struct ResultCardData {
    QString id;       // the call's id, or "result_card_<microseconds>"
    QString cardType; // trimmed, never empty
    QString title;
    QString summary;
    std::optional<Json> detail; // kept exactly as given; a null detail counts as none
    LocalDateTime timestamp;
};
