#pragma once
// One skill the store offers, as the store list sends it.
#include "core/util/json.h"

#include <QString>
#include <optional>

struct StoreSkillItem {
    QString skillId;      // never empty
    QString skillName;    // the id when the list gives no name
    QString skillFileUrl; // at least one of the two addresses is set
    QString skillDescUrl;
    QString skillDesc;
    QString isDeleted = QStringLiteral("n"); // as sent

    // The address both the preview and the install download: the description
    // address when there is one, else the file address; trimmed.
    QString markdownDownloadUrl() const;
    // "y", "true" or "1" in any case.
    bool deleted() const;

    // None for an element without an id or without any address; members are
    // read by their text form, trimmed.
    static std::optional<StoreSkillItem> tryParse(const Json &element);

    bool operator==(const StoreSkillItem &) const = default;
};
