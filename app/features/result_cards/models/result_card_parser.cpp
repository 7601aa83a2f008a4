#include "features/result_cards/models/result_card_parser.h"

#include "core/util/json_head.h"
#include "core/util/payload_reader.h"

#include <QSet>
#include <algorithm>

namespace {

const std::initializer_list<const char *> kArgumentKeys{"arguments", "input", "params", "toolInput", "tool_input"};

// The levels of objects whose members each have a share of their own when a
// card is read as its head: a call, its arguments and their detail; from the
// arguments' own text, the last two.
constexpr int kCallLevels = 3;
constexpr int kArgumentsLevels = 2;

// A card's arguments as a map, with the text it was read from while it holds
// a head (and how that text gives the whole detail).
struct Arguments {
    Json map = Json::object();
    QByteArray text;
    ResultCardDetail::Reader reader = nullptr;
};

// A view of a text value, not a copy: what is kept of it is copied.
QByteArray bytesOf(const Json &text)
{
    const std::string &s = text.get_ref<const std::string &>();
    return QByteArray::fromRawData(s.data(), qsizetype(s.size()));
}

// The detail of the arguments, taken out of them.
Json takeDetail(Json &arguments)
{
    // firstValue finds it in `arguments`, which this function may change.
    if (auto *detail = const_cast<Json *>(payload::firstValue(arguments, {"detail"})))
        return std::move(*detail);
    return Json();
}

// The whole detail of arguments given as text (`unwrap`: or as text that
// holds that text, as a stored result may).
Json wholeDetailOfArguments(const QByteArray &text, bool unwrap)
{
    std::optional<Json> arguments = json::parse(text);
    if (arguments && unwrap && arguments->is_string())
        return wholeDetailOfArguments(bytesOf(*arguments), false);
    return arguments && arguments->is_object() ? takeDetail(*arguments) : Json();
}

Json wholeDetailOfArgumentsText(const QByteArray &text) { return wholeDetailOfArguments(text, false); }

Json wholeDetailOfResult(const QByteArray &text) { return wholeDetailOfArguments(text, true); }

Json wholeDetailOfCall(const QByteArray &text)
{
    std::optional<Json> call = json::parse(text);
    if (!call)
        return Json();
    auto *arguments = const_cast<Json *>(payload::firstValue(*call, kArgumentKeys));
    if (arguments && arguments->is_string())
        return wholeDetailOfArguments(bytesOf(*arguments), false);
    return arguments && arguments->is_object() ? takeDetail(*arguments) : Json();
}

// Arguments given as text, read as far as a card shows them; `unwrap` as above.
Arguments argumentsOfText(const QByteArray &text, bool unwrap)
{
    std::optional<json::Head> head = json::parseHead(text, ResultCardDetail::kValuesPerMember, kArgumentsLevels);
    if (!head) {
        // Text around it that is white space to a reader but not to JSON
        // (a no-break space, an ideographic one) is no reason to lose the card.
        const QByteArray trimmed = QString::fromUtf8(text).trimmed().toUtf8();
        if (trimmed.size() == text.size() || trimmed.isEmpty())
            return {};
        return argumentsOfText(trimmed, unwrap);
    }
    if (unwrap && head->value.is_string())
        return argumentsOfText(bytesOf(head->value), false);
    if (!head->value.is_object())
        return {};
    if (!head->cut)
        return {std::move(head->value), QByteArray(), nullptr};
    return {std::move(head->value), QByteArray(text.constData(), text.size()),
            unwrap ? wholeDetailOfResult : wholeDetailOfArgumentsText};
}

// The arguments of a call: a map, or text that holds one. `callText`: the
// text of the call, when `value` is part of its head.
Arguments argumentsOf(const Json *value, const QByteArray &callText = QByteArray())
{
    if (!value)
        return {};
    if (value->is_object())
        return {*value, callText, callText.isEmpty() ? nullptr : wholeDetailOfCall};
    if (value->is_string())
        return argumentsOfText(bytesOf(*value), false);
    return {};
}

std::optional<ResultCardData> buildCard(Arguments arguments, const LocalDateTime &timestamp, const QString &id)
{
    const Json &map = arguments.map;
    if (!map.is_object() || map.empty())
        return std::nullopt;
    const QString cardType = payload::firstText(map, {"card_type", "cardType"});
    if (cardType.isEmpty())
        return std::nullopt;
    ResultCardData card;
    card.id = id.isEmpty() ? QStringLiteral("result_card_%1").arg(timestamp.microsecondsSinceEpoch()) : id;
    card.cardType = cardType;
    card.title = payload::text(payload::at(map, "title")).trimmed();
    card.summary = payload::text(payload::at(map, "summary")).trimmed();
    if (payload::firstValue(map, {"detail"}))
        card.detail = ResultCardDetail::ofHead(takeDetail(arguments.map), std::move(arguments.text), arguments.reader);
    card.timestamp = timestamp;
    return card;
}

QString callId(const Json &payload)
{
    return payload::firstText(payload, {"id", "toolCallId", "tool_call_id", "callId", "call_id"});
}

} // namespace

bool ResultCardParser::isCardCall(const Json &payload)
{
    return payload.is_object() && !payload.empty() &&
           payload::isResultCardToolName(payload::firstText(payload, {"toolName", "tool_name", "name", "tool"}));
}

std::optional<ResultCardData> ResultCardParser::tryBuildFromToolCallEvent(const Json &payload,
                                                                          const LocalDateTime &timestamp)
{
    if (!isCardCall(payload))
        return std::nullopt;
    return buildCard(argumentsOf(payload::firstValue(payload, kArgumentKeys)), timestamp, callId(payload));
}

std::optional<ResultCardData> ResultCardParser::tryBuildFromToolCallText(const QByteArray &payloadText,
                                                                         const LocalDateTime &timestamp)
{
    std::optional<json::Head> head = json::parseHead(payloadText, ResultCardDetail::kValuesPerMember, kCallLevels);
    if (!head || !isCardCall(head->value))
        return std::nullopt;
    const Json &payload = head->value;
    return buildCard(argumentsOf(payload::firstValue(payload, kArgumentKeys), head->cut ? payloadText : QByteArray()),
                     timestamp, callId(payload));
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
        const Json *content = payload::at(*message, "content");
        if (!content)
            continue;
        // The stored result is the card's arguments as text (a huge card's
        // among them): read in place, and as far as the card shows.
        Arguments arguments = content->is_string()
                                  ? argumentsOfText(bytesOf(*content), true)
                                  : argumentsOfText(payload::extractTextContent(*content).toUtf8(), true);
        if (auto card = buildCard(std::move(arguments), time, id)) {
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
            if (auto card = buildCard(argumentsOf(payload::firstValue(part, kArgumentKeys)), time, id)) {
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
