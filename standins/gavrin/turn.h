#pragma once
// One agent turn as the scripted agent drives it: streamed text, tool calls
// with their results, approvals and questions that block, and the end of the
// turn. History items are written as the turn goes, in the shapes the chat
// reads back (user, assistant with text and tool_call parts, tool_result), so
// a reload during a blocked turn shows the call that waits.
#include "engine.h"

#include <optional>
#include <string>
#include <string_view>

namespace gavrin {

class Turn {
public:
    Turn(Engine &engine, TurnControl &control, std::string sessionId);

    const std::string &sessionId() const { return sessionId_; }
    // Everything streamed in the turn.
    const std::string &text() const { return text_; }
    // The same, handed over: the turn is done with it.
    std::string takeText() { return std::move(text_); }

    void writeUserItem(const std::string &message);
    // Streams the text in deltas of `perDelta` characters, pausing `delayMs` after each; false when stopped.
    bool stream(std::string_view text, int delayMs = 0, size_t perDelta = 4);
    // Raises the call (assistant item with the text so far and the call part) and returns its id.
    std::string callTool(const std::string &name, const Json &input, std::string callId = {});
    // The same, with the arguments as members of the event's payload itself,
    // after the call's id and name (no "input"; arguments of those two names
    // are left out); the history keeps them as the call's "arguments".
    std::string callToolInline(const std::string &name, const Json &arguments);
    // The same as callTool with the input given as its JSON text, written into
    // the event and the history as it is: a huge input of many small values is
    // never held as a value, which would cost many times its text.
    std::string callToolWithInputText(const std::string &name, const std::string &inputText);
    void toolResult(const std::string &callId, const std::string &name, const std::string &result);
    // Raises "agent.approval" for the call and blocks for the decision; nothing when the turn was stopped.
    std::optional<int> requestApproval(const std::string &callId, const std::string &command);
    // Raises an "askuserquestion" call and blocks for the answer; nothing when the turn was stopped.
    std::optional<std::string> askUser(const Json &questions, std::string &callId);
    // Calls a tool of a registered MCP service as its client; false when the turn was stopped.
    bool callMcpTool(const std::string &service, const std::string &tool, const Json &arguments);
    bool stopped();
    bool modelKeyExpired() { return engine_.modelKeyExpired(sessionId_); }
    // Writes the last assistant item (unless `record` is false) and raises
    // "agent.message_end"; returns the event's number.
    uint64_t finish(const std::string &status, const std::string &error, bool record = true);

private:
    Json baseItem() const;
    // The payload with the session named first.
    Json withSession(Json payload) const;
    uint64_t raise(const std::string &type, Json payload);
    // Writes an assistant item: the text streamed since the last one, then
    // `call` (a tool_call part) if any, its last member written as
    // `callTailText` when that is given.
    void writeAssistantItem(const std::string &status, const std::string &error, Json call,
                            const std::string *callTailText = nullptr);

    Engine &engine_;
    TurnControl &control_;
    std::string sessionId_;
    // One copy of the turn's text: a reply may be megabytes. What was streamed
    // since the last assistant item (the text part of the next one) is its tail
    // from pendingFrom_.
    std::string text_;
    size_t pendingFrom_ = 0;
};

} // namespace gavrin
