#pragma once
// The latest client version as the version check answers it, and the outcome
// of one check.
#include "core/util/json.h"

#include <QString>
#include <optional>
#include <variant>

struct LatestVersionInfo {
    QString version;
    QString downloadUrl;
    QString sha256;             // hex digest of the installer at downloadUrl
    std::optional<qint64> size; // the installer's bytes, when the answer gives them

    // Reads the answer's "data" object. Throws std::invalid_argument when a
    // known member has the wrong type ("sysid" and "orderSort" whole numbers,
    // "size" a whole number above 0, the others texts; null counts as absent).
    static LatestVersionInfo fromJson(const Json &data);
    bool isValid() const { return !version.isEmpty() && !downloadUrl.isEmpty(); }
    bool operator==(const LatestVersionInfo &) const = default;
};

struct UpdateAvailable {
    LatestVersionInfo info;
    bool operator==(const UpdateAvailable &) const = default;
};
struct UpToDate {};
struct UpdateCheckFailed {
    QString message;
};
using UpdateCheckResult = std::variant<UpdateAvailable, UpToDate, UpdateCheckFailed>;
