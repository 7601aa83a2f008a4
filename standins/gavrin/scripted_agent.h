#pragma once
#include "turn.h"

#include <optional>
#include <string>

namespace gavrin {

struct ScriptOutcome {
    enum class Kind {
        Completed,
        Interrupted,
        Failed
    };
    Kind kind = Kind::Completed;
    std::string error;
    // The model service refused the login: the turn leaves nothing in the
    // history, as the client refreshes its token and sends the message again.
    bool loginRefused = false;
};

// The stand-in's two questions ("askuserquestion"), blocking for the answer,
// then a line about it; nothing when the turn was stopped.
std::optional<bool> runQuestion(Turn &turn);

// Runs one turn of the scripted agent for the message (see scripted_agent.cpp).
ScriptOutcome runScriptedTurn(Turn &turn, const std::string &message);

} // namespace gavrin
