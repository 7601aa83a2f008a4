#pragma once
// One expert role of the expert store, read leniently from the service's list.
#include "core/util/json.h"

#include <QString>
#include <QStringList>
#include <optional>

struct Expert {
    QString expertId;
    QString expertTitle;
    QString expertName; // the id when the service gives no name
    QString avatarUrl;
    QString expertDesc;
    QStringList tags;
    QStringList expertise;
    QStringList recommendQuestions;
    QString roleFileUrl; // an http(s) address or a storage key
    QString version;     // may be empty
    qint64 usedCount = 0;

    bool hasTitle() const { return !expertTitle.trimmed().isEmpty(); }
    QString displayTitle() const { return hasTitle() ? expertTitle.trimmed() : expertName; }
    bool hasRoleFile() const { return !roleFileUrl.trimmed().isEmpty(); }

    // None when `value` is not an object or its "expertId" is blank; never throws.
    static std::optional<Expert> tryParse(const Json &value);

    // The lenient readers behind tryParse.
    // A list: a JSON array, a text holding a JSON array, or a text split at
    // "," and "，"; items trimmed, empty ones dropped.
    static QStringList parseStringList(const Json *value);
    // An integer: integers as they are, other numbers truncated, text parsed; else 0.
    static qint64 parseInt(const Json *value);

    bool operator==(const Expert &other) const = default;
};
