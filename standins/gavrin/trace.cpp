/*
 * Writes an opt-in trace of calls as JSON lines. Each line carries a millisecond timestamp, the
 * call name, a per-thread name, the redacted arguments and a status. reload reads the output path
 * from the environment into path_ under mutex_. record checks path_ before building a line, so an
 * untraced run does no redaction or formatting. redact walks objects and arrays, masking values
 * under keys that contain a secret marker and cutting the query off string values under keys
 * ending in url.
 */
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace gavrin {
namespace {

bool isSecretKey(std::string key)
{
    // Keys are folded to lowercase letters and digits, so api_key, API-Key and apiKey all become
    // apikey. Any key containing a marker, such as refresh_token, is then masked.
    std::string folded;
    for (unsigned char c : key) {
        if (std::isalnum(c))
            folded += static_cast<char>(std::tolower(c));
    }
    static const char *const kMarkers[] = {"apikey",        "token",      "secret",     "password",
                                           "authorization", "credential", "privatekey", "cookie"};
    return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                       [&](const char *m) { return folded.find(m) != std::string::npos; });
}

// Addresses are traced without their query, which may carry a credential.
bool isAddressKey(const std::string &key)
{
    std::string folded;
    for (unsigned char c : key)
        folded += static_cast<char>(std::tolower(c));
    // Only the suffix counts: imageUrl and base_URL qualify, while urlPath does not.
    return folded.size() >= 3 && folded.compare(folded.size() - 3, 3, "url") == 0;
}

std::string withoutQuery(const std::string &address)
{
    const auto query = address.find('?');
    // Everything from the first '?' on is replaced, so a/b?k=v becomes a/b?***. An address without
    // '?' is kept as it is.
    return query == std::string::npos ? address : address.substr(0, query) + "?***";
}

thread_local std::string threadName;

const std::string &thisThreadName()
{
    // The atomic counter is shared by all threads, so each unnamed thread gets a distinct number
    // the first time it asks. A name set by nameThisThread is kept, because threadName is then no
    // longer empty.
    static std::atomic<int> callers{0};
    if (threadName.empty())
        threadName = "thread-" + std::to_string(++callers);
    return threadName;
}

} // namespace

void CallTrace::nameThisThread(const char *name) { threadName = name; }

CallTrace &CallTrace::instance()
{
    static CallTrace trace;
    return trace;
}

CallTrace::CallTrace() { reload(); }

void CallTrace::reload()
{
    const char *p = std::getenv("GAVRIN_STANDIN_TRACE");
    std::lock_guard lock(mutex_);
    path_ = p ? p : "";
}

Json CallTrace::redact(const Json &value)
{
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Secret keys are checked first, so a key such as tokenUrl is masked entirely rather
            // than trimmed.
            if (isSecretKey(it.key()))
                out[it.key()] = "***";
            else if (isAddressKey(it.key()) && it.value().is_string())
                out[it.key()] = withoutQuery(it.value().get<std::string>());
            else
                out[it.key()] = redact(it.value());
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto &v : value)
            out.push_back(redact(v));
        return out;
    }
    return value;
}

Json CallTrace::redactedJsonText(const char *text)
{
    if (!text)
        return nullptr;
    // Parsing without exceptions yields a discarded value on bad input. That input is then
    // reported only by its length.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return Json{{"unparsable", true}, {"bytes", std::char_traits<char>::length(text)}};
    return redact(parsed);
}

void CallTrace::record(const char *call, const Json &args, int status)
{
    {
        // Most runs trace nothing: no line is made for them.
        std::lock_guard lock(mutex_);
        if (path_.empty())
            return;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    Json line = {{"ts", now}, {"call", call}, {"thread", thisThreadName()}, {"args", redact(args)}, {"status", status}};
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    // path_ is checked again under the lock, because reload may have cleared it while the line was
    // being built.
    if (path_.empty())
        return;
    // Opened for each line: tests remove the file between cases.
    if (FILE *f = std::fopen(path_.c_str(), "a")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

} // namespace gavrin
