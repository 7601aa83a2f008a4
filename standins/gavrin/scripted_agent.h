#pragma once
#include "turn.h"

#include <string>

namespace gavrin {

struct ScriptOutcome {
    enum class Kind { Completed, Interrupted, Failed };
    Kind kind = Kind::Completed;
    std::string error;
};

// Runs one turn of the scripted agent for the message (see scripted_agent.cpp).
ScriptOutcome runScriptedTurn(Turn &turn, const std::string &message);

} // namespace gavrin
