#pragma once
// One earlier feedback record and one page of the user's feedback list, read
// leniently from the service's reply.
#include "core/util/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct FeedbackItem {
    QString content;
    QString contact;
    QStringList materials; // keys of its pictures
    QString createTime;    // as the service sent it, trimmed

    // None when `value` is not an object.
    static std::optional<FeedbackItem> tryParse(const Json &value);
    bool operator==(const FeedbackItem &) const = default;
};

struct FeedbackPage {
    std::vector<FeedbackItem> items;
    int totalCount = 0;

    // The page of a list reply: an empty page when "data" is not an object.
    static FeedbackPage fromReply(const Json &reply);
};
