#include "scenes.h"

#include "scene_file.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace gavrin {
namespace {

// What tells one version of the scenes file from another, short of reading it.
struct FileStamp {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp &o) const
    {
        return path == o.path && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const char *path)
{
    struct stat st {};
    if (::stat(path, &st) != 0)
        return std::nullopt;
    return FileStamp{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// What the scenes file's scenes answer to, kept while its stamp holds, so
// that a turn no scene applies to does not read the file at all. The scenes
// themselves are not kept: one may hold a reply of megabytes, and a turn that
// plays one reads the file again and keeps only that scene, for the turn.
// A file changed within the last second is read again next time too: file
// times advance in coarse ticks, so a second write in the same tick (of the
// same size) would leave the same stamp.
class ScenesCache {
public:
    std::optional<Json> sceneFor(const char *path, const std::string &message)
    {
        const std::optional<FileStamp> stamp = stampOf(path);
        if (!stamp)
            return std::nullopt;
        std::lock_guard lock(mutex_);
        if (trusted_ && stamp_ == *stamp &&
            std::none_of(messages_.begin(), messages_.end(),
                         [&](const std::string &wanted) { return message.find(wanted) != std::string::npos; }))
            return std::nullopt;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        SceneFileReader reader(&message);
        std::ifstream file(path, std::ios::binary);
        const bool read = file && Json::sax_parse(file, &reader) && reader.usable();
        stamp_ = *stamp;
        trusted_ = now.tv_sec - stamp->changed.tv_sec > 1;
        messages_ = read ? reader.messages() : std::vector<std::string>();
        return read ? std::move(reader.match()) : std::nullopt;
    }

private:
    std::mutex mutex_;
    FileStamp stamp_;
    bool trusted_ = false;
    std::vector<std::string> messages_;
};

ScenesCache &scenesCache()
{
    static ScenesCache cache;
    return cache;
}

std::optional<Json> sceneFor(const std::string &message)
{
    const char *path = std::getenv("GAVRIN_STANDIN_SCENES");
    if (!path || !*path)
        return std::nullopt;
    return scenesCache().sceneFor(path, message);
}

// The text under `key` of a step, read in place; `fallback` when absent or not a text.
std::string_view textOf(const Json &step, const char *key, std::string_view fallback = {})
{
    const auto it = step.find(key);
    return it != step.end() && it->is_string() ? std::string_view(it->get_ref<const std::string &>()) : fallback;
}

// Nothing when the turn was stopped.
std::optional<bool> runApprovalStep(Turn &turn, const Json &step)
{
    const std::string command(textOf(step, "approval"));
    const std::string callId = turn.callTool("bash", {{"command", command}});
    const auto decision = turn.requestApproval(callId, command);
    if (!decision)
        return std::nullopt;
    turn.toolResult(callId, "bash",
                    std::string(*decision == 0   ? textOf(step, "result")
                                : *decision == 1 ? "Rejected by user"
                                                 : "No decision from the user"));
    return true;
}

} // namespace

std::optional<ScriptOutcome> runScene(Turn &turn, const std::string &message)
{
    const std::optional<Json> scene = sceneFor(message);
    if (!scene)
        return std::nullopt;
    const ScriptOutcome interrupted{ScriptOutcome::Kind::Interrupted, "Interrupted by user"};
    for (const Json &step : scene->at("steps")) {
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
            const std::string tool(textOf(step, "tool", "bash"));
            const Json input = step.value("input", Json::object());
            const std::string callId = turn.callTool(tool, input.is_object() ? input : Json::object());
            turn.toolResult(callId, tool, std::string(textOf(step, "result")));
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
            return ScriptOutcome{ScriptOutcome::Kind::Failed,
                                 std::string(textOf(step, "error", "model request failed"))};
        }
        if (!going || !*going)
            return interrupted;
    }
    return ScriptOutcome{};
}

} // namespace gavrin
