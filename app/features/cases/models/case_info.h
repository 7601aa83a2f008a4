#pragma once
// The case record: a named unit of legal work with its workspace folder and
// the engine sessions started inside it.
#include "core/util/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// Stored times are whole milliseconds since the epoch; beyond this magnitude
// a value is not a valid date-time.
inline constexpr qint64 kCaseTimeLimitMs = 8'640'000'000'000'000LL;

// Raised when a stored or decoded time lies outside the valid range.
class CaseTimeRangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

// Checks a stored or decoded millisecond time; throws CaseTimeRangeError when out of range.
qint64 checkedCaseTime(qint64 ms);

// Times are epoch milliseconds (the project's time form); views show them as
// local date-times with QDateTime::fromMSecsSinceEpoch.
struct CaseInfo {
    QString id;
    QString name;
    QString workspaceDir;
    QStringList tags;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    QStringList sessionIds;

    // The members to replace, named: copyWith({.updatedAt = now}). `id` and
    // `createdAt` never change.
    struct Changes {
        std::optional<QString> name = {};
        std::optional<QString> workspaceDir = {};
        std::optional<QStringList> tags = {};
        std::optional<qint64> updatedAt = {};
        std::optional<QStringList> sessionIds = {};
    };
    CaseInfo copyWith(Changes changes) const;

    Json toJson() const;
    // Tolerant reader; throws CaseTimeRangeError for an out-of-range time.
    static CaseInfo fromJson(const Json &json);
    // A JSON array of cases; any failure gives an empty list, cases without id are dropped.
    static QList<CaseInfo> decodeList(const QString &text);

    bool operator==(const CaseInfo &other) const = default;
};
