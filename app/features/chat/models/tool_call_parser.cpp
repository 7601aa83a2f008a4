/*
 * Builds tool-call bubbles from loosely shaped JSON. tryBuildToolCallBubble takes the tool name,
 * call id and arguments from whichever of several key spellings is present. It renames deferred
 * browser calls, formats arguments unless the tool hides them, parses question data and looks up a
 * result by call id. extractHistoryToolCallBubbles first gathers every tool_result message into an
 * id-to-text map, then walks each item's call holders, so a result attaches to its call wherever
 * it sits in the history. The name sets are lower case and are built once, on first use.
 */
#include "features/chat/models/tool_call_parser.h"

#include "core/util/payload_reader.h"
#include "features/chat/models/ask_user_question_parser.h"

namespace {

const QString kDeferExecuteTool = QStringLiteral("deferexecutetool");
const QString kFallbackToolName = QStringLiteral("tool_call");

// Turns arguments into one command line when it can: a string as is, a one-element array as its
// element, an all-string array as its words joined by spaces, an object as the first command-like
// key that yields one, or a one-member object as that member. Anything else gives none, and the
// caller prints JSON instead. Example: {"command": ["git", "status"]} gives "git status", while
// ["ls", 1] gives none.
std::optional<QString> displayCommand(const Json &value)
{
    if (value.is_string())
        return payload::nonEmpty(payload::cleanText(json::text(value)));
    if (value.is_array()) {
        if (value.size() == 1)
            return displayCommand(value.front());
        QStringList words;
        for (const Json &element : value) {
            if (!element.is_string())
                return std::nullopt;
            words << json::text(element);
        }
        const QString joined = words.join(QLatin1Char(' ')).trimmed();
        if (joined.isEmpty())
            return std::nullopt;
        return payload::nonEmpty(payload::cleanText(joined));
    }
    if (value.is_object()) {
        for (const char *key :
             {"command", "cmd", "script", "shellCommand", "shell_command", "rawCommand", "raw_command"}) {
            if (const Json *entry = payload::at(value, key)) {
                if (auto command = displayCommand(*entry))
                    return command;
            }
        }
        // A one-member object under any key is unwrapped, so {"x": "echo"} shows "echo".
        if (value.size() == 1)
            return displayCommand(value.begin().value());
    }
    return std::nullopt;
}

// "content" in any case. No character outside ASCII lower-cases to one of
// its letters, so comparing ASCII letters is the whole test.
bool isContentKey(const std::string &key)
{
    // sizeof counts the terminating zero, hence the minus one. Example: "CONTENT" matches, and
    // "contents" fails on length alone.
    static constexpr char kContent[] = "content";
    if (key.size() != sizeof(kContent) - 1)
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kContent[i])
            return false;
    }
    return true;
}

// Drops every "content" entry (any case) at every depth: it repeats file
// bodies that would flood the bubble. The kept members are appended as they
// come, in time linear in the value.
Json withoutContentEntries(const Json &value)
{
    // Scalars come back unchanged; reserving first avoids regrowth while members are appended.
    if (value.is_object()) {
        Json out = Json::object();
        out.get_ref<Json::object_t &>().reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isContentKey(it.key()))
                continue;
            json::appendMember(out, it.key(), withoutContentEntries(it.value()));
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t &>().reserve(value.size());
        for (const Json &element : value)
            out.push_back(withoutContentEntries(element));
        return out;
    }
    return value;
}

// Null or missing gives empty, so extractToolResultText moves on to its next key. Strings are
// trimmed. Other values use their text content first and otherwise two-space-indented JSON.
QString formatResultValue(const Json *value)
{
    if (!value || value->is_null())
        return QString();
    if (value->is_string())
        return json::text(*value).trimmed();
    const QString text = payload::extractTextContent(*value);
    if (!text.isEmpty())
        return text;
    return json::dumpString(payload::normalizeToolDisplayValue(*value), 2).trimmed();
}

} // namespace

// The sets are function-local statics, so C++ builds each one once, on first call.
const QSet<QString> &ToolCallParser::noResultTools()
{
    static const QSet<QString> names{QStringLiteral("read"), QStringLiteral("webfetch"), QStringLiteral("skill")};
    return names;
}

const QSet<QString> &ToolCallParser::browserTools()
{
    static const QSet<QString> names{
        QStringLiteral("browser_tabs_context"),  QStringLiteral("browser_tabs_create"),
        QStringLiteral("browser_navigate"),      QStringLiteral("browser_computer"),
        QStringLiteral("browser_find"),          QStringLiteral("browser_form_input"),
        QStringLiteral("browser_get_page_text"), QStringLiteral("browser_javascript_tool"),
        QStringLiteral("browser_read_page"),     QStringLiteral("browser_wait_for"),
        QStringLiteral("browser_get_page_info"),
    };
    return names;
}

const QSet<QString> &ToolCallParser::hiddenArgumentTools()
{
    static const QSet<QString> names =
        browserTools() + QSet<QString>{QStringLiteral("askuserquestion"), kDeferExecuteTool};
    return names;
}

bool ToolCallParser::isLargePayload(const Json &payload) { return json::isLargerThan(payload, kLargePayloadBytes); }

// True for result-card tools and for questions; the name is the lower-cased one from
// extractToolName.
bool ToolCallParser::showsWholeArguments(const Json &payload)
{
    const QString name = extractToolName(payload);
    return payload::isResultCardToolName(name) || name == QLatin1String("askuserquestion");
}

bool ToolCallParser::isNoResultTool(const QString &name) { return noResultTools().contains(name.trimmed().toLower()); }

bool ToolCallParser::isHiddenArgumentTool(const QString &name)
{
    return hiddenArgumentTools().contains(name.trimmed().toLower());
}

// Lower-cases whatever payload::firstText picks from the listed keys. With no name the result is
// "tool_call", so every bubble carries a name.
QString ToolCallParser::extractToolName(const Json &payload)
{
    const QString name =
        payload::firstText(payload, {"toolName", "tool_name", "name", "tool", "commandName", "command_name"}).toLower();
    return name.isEmpty() ? kFallbackToolName : name;
}

QString ToolCallParser::extractToolCallId(const Json &payload)
{
    return payload::firstText(payload, {"id", "toolCallId", "tool_call_id", "callId", "call_id"});
}

// Normalised once, so the command search and the JSON fallback see the same value.
QString ToolCallParser::formatToolArguments(const Json &value)
{
    const Json normalized = payload::normalizeToolDisplayValue(value);
    if (std::optional<QString> command = displayCommand(normalized))
        return *command;
    return json::dumpString(normalized, 2);
}

// Message fields are tried before item fields, and the first that formats non-empty wins. Nothing
// found gives empty text, which collectHistoryResults still records.
QString ToolCallParser::extractToolResultText(const Json &item, const Json &message)
{
    for (const auto &[object, key] : std::initializer_list<std::pair<const Json *, const char *>>{{&message, "content"},
                                                                                                  {&message, "result"},
                                                                                                  {&message, "output"},
                                                                                                  {&message, "text"},
                                                                                                  {&message, "stdout"},
                                                                                                  {&message, "stderr"},
                                                                                                  {&item, "result"},
                                                                                                  {&item, "output"},
                                                                                                  {&item, "content"}}) {
        const QString text = formatResultValue(payload::at(*object, key));
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// A payload that is not an object, such as a bare string, is wrapped as {"raw": text} so the same
// key lookups apply. An empty object gives none.
std::optional<ToolCallBubbleData>
ToolCallParser::tryBuildToolCallBubble(const Json &rawPayload, const QHash<QString, QString> *resultsByToolCallId,
                                       std::optional<LocalDateTime> timestamp, qint64 toolCallSequence)
{
    if (rawPayload.is_null())
        return std::nullopt;
    // Read in place: a call's payload may hold a million members.
    std::optional<Json> wrapped;
    if (!rawPayload.is_object())
        wrapped = Json{{"raw", json::toStd(json::text(rawPayload))}};
    const Json &payload = wrapped ? *wrapped : rawPayload;
    if (payload.empty())
        return std::nullopt;

    const QString toolName = extractToolName(payload);
    if (payload::isResultCardToolName(toolName))
        return std::nullopt;
    const QString callId = extractToolCallId(payload);
    const Json *found = payload::firstValue(payload, {"input", "arguments", "params", "toolInput", "tool_input"});
    // With no argument key the whole payload, including its name and id fields, is formatted as
    // the arguments.
    const Json &rawArguments = found ? *found : payload;

    QString displayName = toolName;
    // A deferred call whose target is a browser tool is shown as that tool. Both names are in
    // hiddenArgumentTools, so its arguments stay hidden either way.
    if (toolName == kDeferExecuteTool) {
        const Json deferred = payload::normalizeToolDisplayValue(rawArguments);
        if (deferred.is_object()) {
            const QString target = payload::firstText(deferred, {"toolName", "tool_name", "name", "tool"}).toLower();
            if (browserTools().contains(target))
                displayName = target;
        }
    }

    // Live calls without a time stamp take the current time. Example: sequence 3 at 42
    // microseconds gives "tool_call_3_42".
    const LocalDateTime time = timestamp.value_or(LocalDateTime::now());
    const QString syntheticId =
        QStringLiteral("tool_call_%1_%2").arg(toolCallSequence).arg(time.microsecondsSinceEpoch());

    ToolCallEntry entry;
    entry.toolCallId = callId.isEmpty() ? syntheticId : callId;
    entry.toolName = displayName;
    // Content entries are stripped only from the displayed copy; question parsing below still
    // reads the raw arguments.
    if (!isHiddenArgumentTool(displayName))
        entry.argumentsText = formatToolArguments(withoutContentEntries(rawArguments));
    entry.questionData = AskUserQuestionParser::parse(rawArguments);
    // A result is attached only when a map is given and the tool keeps results. The lookup uses
    // the entry's id, which is the synthetic id when the payload had none.
    if (!isNoResultTool(displayName) && resultsByToolCallId) {
        auto it = resultsByToolCallId->constFind(entry.toolCallId);
        if (it != resultsByToolCallId->constEnd())
            entry.resultText = it.value();
    }
    return ToolCallBubbleData{syntheticId, displayName, {entry}, time};
}

// Takes only messages with role tool_result and a call id, looking on the message before the item
// for both the id and the name. QHash::insert replaces, so a later result for the same call id
// wins. Result-card tools and no-result tools are skipped.
QHash<QString, QString> ToolCallParser::collectHistoryResults(const Json &items)
{
    QHash<QString, QString> results;
    for (const Json &item : items) {
        const Json *message = payload::at(item, "message");
        if (!message || !message->is_object())
            continue;
        if (payload::text(payload::at(*message, "role")).toLower() != QStringLiteral("tool_result"))
            continue;
        QString callId = payload::firstText(*message, {"tool_call_id"});
        if (callId.isEmpty())
            callId = payload::firstText(item, {"tool_call_id"});
        if (callId.isEmpty())
            continue;
        QString name = payload::firstText(*message, {"tool_name", "toolName", "name"});
        if (name.isEmpty())
            name = payload::firstText(item, {"tool_name", "toolName", "name"});
        name = name.toLower();
        if (isNoResultTool(name) || payload::isResultCardToolName(name))
            continue;
        results.insert(callId, extractToolResultText(item, *message));
    }
    return results;
}

// A non-array gives no bubbles. For each object item, the holder keys on the item come first, then
// those on its message, then content parts whose type contains "tool". A call present in more than
// one of these places is visited each time it is found.
QList<ToolCallBubbleData> ToolCallParser::extractHistoryToolCallBubbles(const Json &items)
{
    QList<ToolCallBubbleData> bubbles;
    if (!items.is_array())
        return bubbles;
    const QHash<QString, QString> results = collectHistoryResults(items);
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        const LocalDateTime time = payload::readHistoryTimestamp(item);
        // A std::function lets the lambda call itself for nested arrays; null values are skipped.
        std::function<void(const Json &)> visit = [&](const Json &value) {
            if (value.is_null())
                return;
            if (value.is_array()) {
                for (const Json &element : value)
                    visit(element);
                return;
            }
            if (auto bubble = tryBuildToolCallBubble(value, &results, time))
                bubbles << *bubble;
        };
        auto visitHolders = [&](const Json &object) {
            for (const char *key : {"toolCall", "tool_call", "toolCalls", "tool_calls"}) {
                if (const Json *value = payload::at(object, key))
                    visit(*value);
            }
        };
        visitHolders(item);
        const Json *message = payload::at(item, "message");
        // An item whose message is not an object still yields the calls held at item level.
        if (!message || !message->is_object())
            continue;
        visitHolders(*message);
        const Json *content = payload::at(*message, "content");
        if (content && content->is_array()) {
            for (const Json &part : *content) {
                if (part.is_object() && payload::lowerType(part).contains(QStringLiteral("tool")))
                    visit(part);
            }
        }
    }
    return bubbles;
}
