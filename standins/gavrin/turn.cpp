/*
 * Carries one agent turn for a session. It streams assistant text as delta events and writes user,
 * assistant and tool items into the store's history. Every event it raises names the session
 * through withSession. text_ collects everything streamed in the turn, and pendingFrom_ marks how
 * much of it is already written, so each assistant item stores only new text; a tool call writes
 * that pending text together with the call. Approvals and answers wait through the engine with the
 * turn's control, and finish writes the closing item when one is needed, then raises the end
 * event.
 */
#include "turn.h"

#include "ids.h"
#include "mcp_client.h"

#include <algorithm>
#include <cctype>

namespace gavrin {
namespace {

// The value's text with the null it ends with (the last member of its last
// member, and so on) written as `text`.
std::string withLastNullAs(const Json &value, const std::string &text)
{
    std::string out = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The dump's last "null" is the null the value ends with. For example, {"a":1,"b":null} with
    // text {"x":2} gives {"a":1,"b":{"x":2}}, so a ready-made text is spliced in without being
    // parsed.
    out.replace(out.rfind("null"), 4, text);
    return out;
}

} // namespace

Turn::Turn(Engine &engine, TurnControl &control, std::string sessionId)
    : engine_(engine), control_(control), sessionId_(std::move(sessionId))
{}

Json Turn::baseItem() const { return Json{{"id", newId("msg_")}, {"sessionKey", sessionId_}, {"timestamp", nowMs()}}; }

Json Turn::withSession(Json payload) const
{
    // Every payload names its session first, so the chat can filter on it.
    // The members are moved over and appended: looking each one up among
    // those before it would cost seconds for a payload of many keys.
    Json full = Json::object();
    // ordered_json keeps an object as a vector of pairs, so its container is used directly to
    // append members in order. A sessionId in the payload overwrites the first member instead of
    // adding a duplicate key.
    auto &members = static_cast<Json::object_t::Container &>(full.get_ref<Json::object_t &>());
    members.reserve(payload.size() + 1);
    members.emplace_back("sessionId", sessionId_);
    // A payload that is not an object adds nothing beyond sessionId.
    if (payload.is_object())
        for (auto &[key, value] : static_cast<Json::object_t::Container &>(payload.get_ref<Json::object_t &>())) {
            if (key == "sessionId")
                members.front().second = std::move(value);
            else
                members.emplace_back(key, std::move(value));
        }
    return full;
}

uint64_t Turn::raise(const std::string &type, Json payload)
{
    return engine_.events().post(type, withSession(std::move(payload)));
}

void Turn::writeUserItem(const std::string &message)
{
    Json item = baseItem();
    item["message"] = {{"role", "user"}, {"content", message}};
    engine_.store().appendHistory(sessionId_, item);
}

bool Turn::stream(std::string_view text, int delayMs, size_t perDelta)
{
    // Room for the whole text at once: a long reply grown delta by delta
    // would be copied at each growth. Still growing by at least half, so that
    // many short texts in a turn do not copy it each time either.
    if (const size_t needed = text_.size() + text.size(); needed > text_.capacity())
        text_.reserve(std::max(needed, text_.capacity() + text_.capacity() / 2));
    for (size_t from = 0; from < text.size();) {
        const size_t end = utf8ChunkEnd(text, from, perDelta);
        const std::string_view chunk = text.substr(from, end - from);
        from = end;
        // The stop check comes before each delta, so no delta is raised once the turn is stopped.
        // Text already streamed stays in text_.
        if (stopped())
            return false;
        raise("agent.message_delta", {{"delta", chunk}});
        text_ += chunk;
        // pause returns false when the turn is stopped during the wait.
        if (delayMs > 0 && !engine_.pause(control_, delayMs))
            return false;
    }
    return !stopped();
}

void Turn::writeAssistantItem(const std::string &status, const std::string &error, Json call,
                              const std::string *callTailText)
{
    Json item = baseItem();
    item["status"] = status;
    if (!error.empty())
        item["error"] = error;
    Json parts = Json::array();
    // The item holds the pending text only while it is written: all of the
    // turn's text is moved in and back out rather than copied.
    const bool pending = pendingFrom_ < text_.size();
    // When all of text_ is pending, it is moved into the item and moved back after writing.
    // Otherwise only the unwritten tail is copied.
    const bool whole = pending && pendingFrom_ == 0;
    if (pending) {
        Json part = Json::object();
        part["type"] = "text";
        part["text"] = whole ? std::move(text_) : text_.substr(pendingFrom_);
        parts.push_back(std::move(part));
    }
    if (!call.is_null())
        parts.push_back(std::move(call));
    Json message = Json::object();
    message["role"] = "assistant";
    message["content"] = std::move(parts);
    item["message"] = std::move(message);
    if (callTailText)
        engine_.store().appendHistoryText(sessionId_, withLastNullAs(item, *callTailText));
    else
        engine_.store().appendHistory(sessionId_, item);
    // Moving the text back restores text_, so later deltas and pendingFrom_ count from the full
    // text.
    if (whole)
        text_ = std::move(item["message"]["content"][0]["text"].get_ref<std::string &>());
    // Everything streamed so far is now written, so the next item starts after it.
    pendingFrom_ = text_.size();
}

std::string Turn::callTool(const std::string &name, const Json &input, std::string callId)
{
    // askUser passes its own id, so the call it writes matches the id it waits on.
    if (callId.empty())
        callId = newId("call_");
    writeAssistantItem("completed", {}, {{"type", "tool_call"}, {"id", callId}, {"name", name}, {"arguments", input}});
    raise("agent.tool_call", {{"id", callId}, {"toolName", name}, {"input", input}});
    return callId;
}

std::string Turn::callToolInline(const std::string &name, const Json &arguments)
{
    const std::string callId = newId("call_");
    writeAssistantItem("completed", {},
                       {{"type", "tool_call"}, {"id", callId}, {"name", name}, {"arguments", arguments}});
    Json payload = {{"id", callId}, {"toolName", name}};
    auto &members = static_cast<Json::object_t::Container &>(payload.get_ref<Json::object_t &>());
    members.reserve(arguments.size() + 2);
    // The arguments are flattened into the event beside id and toolName. Argument keys with either
    // of those names are skipped, so they cannot replace them.
    for (auto it = arguments.begin(); it != arguments.end(); ++it)
        if (it.key() != "id" && it.key() != "toolName")
            members.emplace_back(it.key(), it.value());
    raise("agent.tool_call", std::move(payload));
    return callId;
}

std::string Turn::callToolWithInputText(const std::string &name, const std::string &inputText)
{
    const std::string callId = newId("call_");
    // The null arguments and input are replaced by inputText in both the stored item and the
    // event, so the input text is never parsed.
    writeAssistantItem("completed", {}, {{"type", "tool_call"}, {"id", callId}, {"name", name}, {"arguments", nullptr}},
                       &inputText);
    engine_.events().postText(
        "agent.tool_call",
        withLastNullAs(withSession({{"id", callId}, {"toolName", name}, {"input", nullptr}}), inputText));
    return callId;
}

void Turn::toolResult(const std::string &callId, const std::string &name, const std::string &result)
{
    Json item = baseItem();
    item["message"] = {{"role", "tool_result"}, {"tool_call_id", callId}, {"tool_name", name}, {"content", result}};
    engine_.store().appendHistory(sessionId_, item);
}

std::optional<int> Turn::requestApproval(const std::string &callId, const std::string &command)
{
    return engine_.awaitApproval(control_, callId, [&] {
        raise("agent.approval", {{"toolCallId", callId}, {"toolName", "bash"}, {"command", command}});
    });
}

std::optional<std::string> Turn::askUser(const Json &questions, std::string &callId)
{
    callId = newId("call_");
    return engine_.awaitAnswer(control_, callId, [&] { callTool("askuserquestion", questions, callId); });
}

bool Turn::callMcpTool(const std::string &service, const std::string &tool, const Json &arguments)
{
    std::string lowered = tool;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    // For example, service files with tool ReadFile gives mcp__files__readfile. The service itself
    // is called with the tool's own casing.
    const std::string name = "mcp__" + service + "__" + lowered;
    const std::string callId = callTool(name, arguments);
    const auto config = engine_.mcpService(service);
    // An unregistered service is answered with an error result and no call. The stop check passed
    // in lets the call end early.
    const McpCallResult result = config ? gavrin::callMcpTool(*config, tool, arguments, [this] { return stopped(); })
                                        : McpCallResult{false, "MCP service not registered: " + service};
    // A stopped turn gets no tool result item; false reports the stop.
    if (stopped())
        return false;
    toolResult(callId, name, result.ok ? result.text : "Error: " + result.text);
    return true;
}

bool Turn::stopped() { return engine_.isStopped(control_); }

uint64_t Turn::finish(const std::string &status, const std::string &error, bool record)
{
    // An item is written when text is still unwritten or the turn did not complete. A completed
    // turn whose text was all written with its tool calls adds nothing; record false skips history
    // entirely.
    if (record && (pendingFrom_ < text_.size() || status != "completed"))
        writeAssistantItem(status, error, Json());
    // "completed" maps to end_turn, "incomplete" to interrupted, and any other status to error.
    Json payload = {{"stop_reason", status == "completed"    ? "end_turn"
                                    : status == "incomplete" ? "interrupted"
                                                             : "error"}};
    if (!error.empty())
        payload["error"] = error;
    return raise("agent.message_end", payload);
}

} // namespace gavrin
