/*
 * Reads feedback records and list pages from JSON leniently: missing or mistyped members become
 * empty values rather than failures. FeedbackPage::fromReply reads "data.list" through
 * FeedbackItem::tryParse, dropping elements that are not objects, and takes the total from
 * "data.totalCount".
 */
#include "features/feedback/models/feedback_item.h"

#include <algorithm>
#include <cmath>

std::optional<FeedbackItem> FeedbackItem::tryParse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    FeedbackItem item;
    const auto list = value.find("materialsList");
    // A "materialsList" array wins, skipping nulls and blank keys; otherwise "materials" is read
    // as ';'-separated text, so " a; ;b " gives [a, b].
    if (list != value.end() && list->is_array()) {
        for (const Json &element : *list) {
            if (element.is_null())
                continue;
            const QString key = json::text(element).trimmed();
            if (!key.isEmpty())
                item.materials << key;
        }
    } else {
        for (const QString &piece : json::textAt(value, "materials").trimmed().split(QLatin1Char(';'))) {
            const QString key = piece.trimmed();
            if (!key.isEmpty())
                item.materials << key;
        }
    }
    // Content is kept untrimmed; the other texts are trimmed.
    item.content = json::textAt(value, "content");
    item.contact = json::textAt(value, "contact").trimmed();
    item.createTime = json::textAt(value, "createTime").trimmed();
    return item;
}

FeedbackPage FeedbackPage::fromReply(const Json &reply)
{
    FeedbackPage page;
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    if (!reply.is_object() || data == reply.end() || !data->is_object())
        return page;
    const auto list = data->find("list");
    if (list != data->end() && list->is_array())
        for (const Json &element : *list)
            if (auto item = FeedbackItem::tryParse(element))
                page.items.push_back(std::move(*item));
    const auto total = data->find("totalCount");
    if (total != data->end() && total->is_number()) {
        const double n = total->get<double>();
        // A non-finite total gives 0; any other is clamped to the int range and truncated toward
        // zero: 12.9 gives 12, 3e10 gives 2147483647.
        page.totalCount =
            std::isfinite(n) ? static_cast<int>(std::trunc(std::clamp(n, -2147483648.0, 2147483647.0))) : 0;
    } else {
        // Without a numeric total, this page's own count is the total, so the controller's hasMore
        // turns false after it.
        page.totalCount = static_cast<int>(page.items.size());
    }
    return page;
}
