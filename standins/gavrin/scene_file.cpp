/*
 * Builds JSON values from the parser's events using a stack of frames. Each opened object or array
 * pushes a frame, and each finished value goes to add, which places it in the frame below. Values
 * that land directly in the root's "scenes" array go to takeScene instead, so they are never
 * stored in a frame. Other members of the root are dropped.
 */
#include "scene_file.h"

namespace gavrin {

bool SceneFileReader::start_object(std::size_t)
{
    // Only the first object, opened while the stack is empty, is the file itself; add reports this
    // flag when that object closes.
    if (stack_.empty())
        rootObject_ = true;
    stack_.push_back(Frame{true, Json(), {}, {}});
    return true;
}

bool SceneFileReader::key(string_t &value)
{
    if (stack_.size() == 1 && value == "scenes") {
        // A later "scenes" replaces an earlier one.
        scenesArray_ = false;
        messages_.clear();
        match_.reset();
    }
    stack_.back().key = std::move(value);
    return true;
}

bool SceneFileReader::end_object()
{
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Json object = Json::object();
    auto &members = object.get_ref<Json::object_t &>();
    members.reserve(frame.members.size());
    for (auto &[name, value] : frame.members) {
        // A repeated key keeps its first place and its last value.
        const auto it = members.find(name);
        if (it != members.end())
            it->second = std::move(value);
        else
            members.emplace_back(std::move(name), std::move(value));
    }
    return add(std::move(object));
}

bool SceneFileReader::start_array(std::size_t)
{
    // Only an array under the root's "scenes" key marks the file usable; its elements then reach
    // add with exactly two frames on the stack.
    if (stack_.size() == 1 && stack_[0].key == "scenes")
        scenesArray_ = true;
    stack_.push_back(Frame{false, Json::array(), {}, {}});
    return true;
}

bool SceneFileReader::end_array()
{
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return add(std::move(frame.array));
}

bool SceneFileReader::add(Json value)
{
    if (stack_.empty())
        return rootObject_; // the whole file: anything but an object holds no scenes
    if (inScenes()) {
        takeScene(std::move(value));
        return true;
    }
    if (stack_.size() == 1)
        return true; // a member of the file besides the scenes (or the scenes' end): not needed
    Frame &top = stack_.back();
    if (top.object)
        top.members.emplace_back(std::move(top.key), std::move(value));
    else
        top.array.push_back(std::move(value));
    return true;
}

void SceneFileReader::takeScene(Json scene)
{
    if (!scene.is_object())
        return;
    const auto wanted = scene.find("message");
    const auto steps = scene.find("steps");
    if (wanted == scene.end() || !wanted->is_string() || steps == scene.end() || !steps->is_array())
        return;
    const std::string &text = wanted->get_ref<const std::string &>();
    if (text.empty())
        return;
    messages_.push_back(text);
    // The test is a substring match and only the first match is kept: a scene message "abc"
    // matches a user message "xabcy", and later matches are ignored.
    if (message_ && !match_ && message_->find(text) != std::string::npos)
        match_ = std::move(scene);
}

} // namespace gavrin
