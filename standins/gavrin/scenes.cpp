#include "scenes.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gavrin {
namespace {

std::optional<Json> sceneFor(const std::string &message)
{
    const char *path = std::getenv("GAVRIN_STANDIN_SCENES");
    if (!path || !*path)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    const Json document = Json::parse(text.str(), nullptr, false);
    if (!document.is_object() || !document.contains("scenes") || !document["scenes"].is_array())
        return std::nullopt;
    for (const Json &scene : document["scenes"]) {
        if (!scene.is_object() || !scene.value("message", Json()).is_string() ||
            !scene.value("steps", Json()).is_array())
            continue;
        const std::string wanted = scene["message"].get<std::string>();
        if (!wanted.empty() && message.find(wanted) != std::string::npos)
            return scene;
    }
    return std::nullopt;
}

std::string textOf(const Json &step, const char *key, const std::string &fallback = {})
{
    const auto it = step.find(key);
    return it != step.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Nothing when the turn was stopped.
std::optional<bool> runApprovalStep(Turn &turn, const Json &step)
{
    const std::string command = textOf(step, "approval");
    const std::string callId = turn.callTool("bash", {{"command", command}});
    const auto decision = turn.requestApproval(callId, command);
    if (!decision)
        return std::nullopt;
    turn.toolResult(callId, "bash",
                    *decision == 0   ? textOf(step, "result")
                    : *decision == 1 ? "Rejected by user"
                                     : "No decision from the user");
    return true;
}

} // namespace

std::optional<ScriptOutcome> runScene(Turn &turn, const std::string &message)
{
    const std::optional<Json> scene = sceneFor(message);
    if (!scene)
        return std::nullopt;
    const ScriptOutcome interrupted{ScriptOutcome::Kind::Interrupted, "Interrupted by user"};
    for (const Json &step : (*scene)["steps"]) {
        if (!step.is_object())
            continue;
        std::optional<bool> going = true;
        if (step.contains("say")) {
            // "chunk": characters per delta (4 unless told), for long texts.
            const Json &size = step.contains("chunk") ? step["chunk"] : Json();
            const int chunk =
                size.is_number_integer() ? int(std::clamp<long long>(size.get<long long>(), 1, 65536)) : 4;
            going = turn.stream(textOf(step, "say"), 0, size_t(chunk));
        } else if (step.contains("tool")) {
            const std::string tool = textOf(step, "tool", "bash");
            const Json input = step.value("input", Json::object());
            const std::string callId = turn.callTool(tool, input.is_object() ? input : Json::object());
            turn.toolResult(callId, tool, textOf(step, "result"));
            going = !turn.stopped();
        } else if (step.contains("card")) {
            const Json args = step["card"].is_object() ? step["card"] : Json::object();
            const std::string callId = turn.callTool("ShowCard", args);
            turn.toolResult(callId, "ShowCard", args.dump(-1, ' ', false, Json::error_handler_t::replace));
            going = !turn.stopped();
        } else if (step.contains("approval")) {
            going = runApprovalStep(turn, step);
        } else if (step.contains("ask")) {
            going = runQuestion(turn);
        } else if (step.contains("error")) {
            return ScriptOutcome{ScriptOutcome::Kind::Failed, textOf(step, "error", "model request failed")};
        }
        if (!going || !*going)
            return interrupted;
    }
    return ScriptOutcome{};
}

} // namespace gavrin
