#pragma once
// Optional call trace for tests: one JSON line per C call, appended to the file
// named by GAVRIN_STANDIN_TRACE. Values under secret-looking keys are replaced
// before anything is written, so the trace never holds a key or token.
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace gavrin {

using Json = nlohmann::ordered_json;

class CallTrace {
public:
    static CallTrace &instance();
    // Re-reads the environment (each engine start); unset or empty disables tracing.
    void reload();

    void record(const char *call, const Json &args, int status);

    // Names the calling thread in the trace: the engine's own threads say what
    // they are; any other thread that calls in is "thread-<n>", numbered in
    // the order the threads first called.
    static void nameThisThread(const char *name);

    // A copy of the value with every secret-named entry (at any depth) replaced by "***".
    static Json redact(const Json &value);
    // A JSON text argument for the trace: the redacted decoded value, or only
    // its size when it does not decode (its raw text might hold a secret).
    static Json redactedJsonText(const char *text);

private:
    CallTrace();
    std::string path_;
    std::mutex mutex_;
};

} // namespace gavrin
