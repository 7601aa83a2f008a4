#pragma once
// One companion app the service offers.
#include "core/util/json.h"

#include <QString>
#include <optional>

struct StoreAppItem {
    QString appId;    // 1 to 64 ASCII letters or digits
    QString toolName; // the id when the list gives no name
    QString toolDec;  // description, may be empty

    // None for a value that is not an object, without a download address, or
    // whose id is not valid. Members are read by their text form, trimmed.
    static std::optional<StoreAppItem> tryParse(const Json &value);
    static bool isValidAppId(const QString &id);

    bool operator==(const StoreAppItem &) const = default;
};
