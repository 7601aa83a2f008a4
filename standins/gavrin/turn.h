#pragma once
// One agent turn as the scripted agent drives it: streamed text, tool calls
// with their results, approvals and questions that block, and the end of the
// turn. History items are written as the turn goes, in the shapes the chat
// reads back (user, assistant with text and tool_call parts, tool_result), so
// a reload during a blocked turn shows the call that waits.
#include "engine.h"

#include <optional>
#include <string>

namespace gavrin {

class Turn {
public:
    Turn(Engine &engine, TurnControl &control, std::string sessionId);

    const std::string &sessionId() const { return sessionId_; }
    const std::string &text() const { return allText_; }

    void writeUserItem(const std::string &message);
    // Streams the text in deltas of `perDelta` characters, pausing `delayMs` after each; false when stopped.
    bool stream(const std::string &text, int delayMs = 0, size_t perDelta = 4);
    // Raises the call (assistant item with the text so far and the call part) and returns its id.
    std::string callTool(const std::string &name, const Json &input, std::string callId = {});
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
    uint64_t raise(const std::string &type, Json payload);

    Engine &engine_;
    TurnControl &control_;
    std::string sessionId_;
    std::string pendingText_; // streamed since the last assistant item
    std::string allText_;
};

} // namespace gavrin
