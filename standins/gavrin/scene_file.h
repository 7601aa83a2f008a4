#pragma once
// Reads a scenes file (scenes.h) as it is parsed, one scene at a time: each
// scene is looked at when it ends and dropped unless it is the one wanted, so
// a file of many long scenes is never held whole; texts are moved out of the
// parser, never copied.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace gavrin {

using Json = nlohmann::ordered_json;

class SceneFileReader : public nlohmann::json_sax<Json> {
public:
    // `message`: keep the first scene whose "message" it contains; null to keep none.
    explicit SceneFileReader(const std::string *message) : message_(message) {}

    // Whether the file was {"scenes": [...]} (the last "scenes" counts, as in any decoding of it).
    bool usable() const { return rootObject_ && scenesArray_; }
    // The non-empty "message" of every scene with "steps", in order.
    const std::vector<std::string> &messages() const { return messages_; }
    std::optional<Json> &match() { return match_; }

    bool null() override { return add(Json()); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t &) override { return add(Json(value)); }
    bool string(string_t &value) override { return add(Json(std::move(value))); }
    bool binary(binary_t &value) override { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override;
    bool key(string_t &value) override;
    bool end_object() override;
    bool start_array(std::size_t) override;
    bool end_array() override;
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    // An object or array being read. An object's members are gathered before
    // the object is made: an ordered object copies its members (texts and
    // all) each time it grows.
    struct Frame {
        bool object = false;
        Json array;
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
    };

    // Places a value that has been read; false stops the reading.
    bool add(Json value);
    void takeScene(Json scene);
    bool inScenes() const { return stack_.size() == 2 && !stack_[1].object && stack_[0].key == "scenes"; }

    const std::string *message_;
    std::vector<Frame> stack_;
    bool rootObject_ = false;
    bool scenesArray_ = false;
    std::vector<std::string> messages_;
    std::optional<Json> match_;
};

} // namespace gavrin
