#include "features/result_cards/models/result_card_parser.h"

#include "core/util/payload_reader.h"

#include <QSet>
#include <algorithm>

namespace {

const std::initializer_list<const char *> kArgumentKeys{"arguments", "input", "params", "toolInput", "tool_input"};

Json argumentsToMap(const Json *value)
{
    if (!value)
        return Json::object();
    if (value->is_object())
        return *value;
    if (value->is_string()) {
        const QString trimmed = json::text(*value).trimmed();
        if (!trimmed.isEmpty()) {
            std::optional<Json> decoded = json::parse(trimmed);
            if (decoded && decoded->is_object())
                return *decoded;
        }
    }
    return Json::object();
}

} // namespace

std::optional<ResultCardData> ResultCardParser::buildCard(const Json *arguments, const LocalDateTime &timestamp,
                                                          const QString &id)
{
    const Json map = argumentsToMap(arguments);
    if (map.empty())
        return std::nullopt;
    const QString cardType = payload::firstText(map, {"card_type", "cardType"});
    if (cardType.isEmpty())
        return std::nullopt;
    ResultCardData card;
    card.id = id.isEmpty() ? QStringLiteral("result_card_%1").arg(timestamp.microsecondsSinceEpoch()) : id;
    card.cardType = cardType;
    card.title = payload::text(payload::at(map, "title")).trimmed();
    card.summary = payload::text(payload::at(map, "summary")).trimmed();
    if (const Json *detail = payload::firstValue(map, {"detail"}))
        card.detail = *detail;
    card.timestamp = timestamp;
    return card;
}

std::optional<ResultCardData> ResultCardParser::tryBuildFromToolCallEvent(const Json &payload)
{
    if (!payload.is_object() || payload.empty())
        return std::nullopt;
    if (!payload::isResultCardToolName(payload::firstText(payload, {"toolName", "tool_name", "name", "tool"})))
        return std::nullopt;
    const QString id = payload::firstText(payload, {"id", "toolCallId", "tool_call_id", "callId", "call_id"});
    return buildCard(payload::firstValue(payload, kArgumentKeys), LocalDateTime::now(), id);
}

QList<ResultCardData> ResultCardParser::extractHistoryCards(const Json &items)
{
    QList<ResultCardData> cards;
    if (!items.is_array())
        return cards;
    QSet<QString> usedIds;
    auto messageWithRole = [](const Json &item, const QString &role) -> const Json * {
        const Json *message = payload::at(item, "message");
        if (!message || !message->is_object())
            return nullptr;
        if (payload::text(payload::at(*message, "role")).toLower() != role)
            return nullptr;
        return message;
    };

    for (const Json &item : items) {
        const Json *message = messageWithRole(item, QStringLiteral("tool_result"));
        if (!message || !payload::isResultCardToolName(payload::firstPresentText(*message, {"tool_name", "toolName"})))
            continue;
        const QString id = payload::text(payload::at(*message, "tool_call_id")).trimmed();
        const LocalDateTime time = payload::readHistoryTimestamp(item);
        const Json *contentValue = payload::at(*message, "content");
        const QString content = contentValue ? payload::extractTextContent(*contentValue) : QString();
        if (content.isEmpty())
            continue;
        const std::optional<Json> decoded = json::parse(content);
        if (!decoded)
            continue;
        if (auto card = buildCard(&*decoded, time, id)) {
            if (!id.isEmpty())
                usedIds.insert(id);
            cards << *card;
        }
    }

    for (const Json &item : items) {
        const Json *message = messageWithRole(item, QStringLiteral("assistant"));
        if (!message)
            continue;
        const Json *content = payload::at(*message, "content");
        if (!content || !content->is_array())
            continue;
        const LocalDateTime time = payload::readHistoryTimestamp(item);
        for (const Json &part : *content) {
            if (!part.is_object() || payload::lowerType(part) != QStringLiteral("tool_call"))
                continue;
            if (!payload::isResultCardToolName(payload::firstPresentText(part, {"name", "toolName"})))
                continue;
            const QString id = payload::text(payload::at(part, "id")).trimmed();
            if (!id.isEmpty() && usedIds.contains(id))
                continue;
            if (auto card = buildCard(payload::firstValue(part, kArgumentKeys), time, id)) {
                if (!id.isEmpty())
                    usedIds.insert(id);
                cards << *card;
            }
        }
    }

    std::stable_sort(cards.begin(), cards.end(),
                     [](const ResultCardData &a, const ResultCardData &b) { return a.timestamp < b.timestamp; });
    return cards;
}
