// Agent engine events and replies: the event as the engine's callback makes it (first line:
// event type, rest: payload text) and the strict readers of session, job and
// turn-reply maps. The payload is also read as a head of a tiny share of
// values (below the top level's members, and below those of three levels of
// objects), which must accept what the parser accepts and, where it left
// nothing out, read the same.
#include "core/util/json_head.h"
#include "fuzz_input.h"
#include "gavrin_sdk/gavrin_types.h"
#include "gavrin_sdk/gavrin_worker.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [type, payload] = fuzzinput::firstLineAndRest(fuzzinput::bytes(data, size));
    const GavrinAgentEvent event = GavrinWorker::event(type.constData(), payload.constData());
    (void)json::dump(event.payload);
    (void)json::dump(event.wholePayload());
    const std::optional<Json> parsed = json::parse(payload);
    for (const int levels : {1, 3}) {
        const std::optional<json::Head> head = json::parseHead(payload, 2, levels);
        if (bool(parsed) != bool(head) || (head && !head->cut && json::dump(head->value) != json::dump(*parsed)))
            std::abort();
    }
    const Json &map = event.payload;
    fuzzinput::allowing<std::invalid_argument>([&] { (void)GavrinSessionInfo::fromMap(map).toString(); });
    fuzzinput::allowing<std::invalid_argument>([&] { (void)GavrinAutomationJob::fromMap(map).toString(); });
    if (const Json *sessions = json::find(map, "sessions"); sessions && sessions->is_array()) {
        for (const Json &item : *sessions)
            fuzzinput::allowing<std::invalid_argument>([&] { (void)GavrinSessionInfo::fromMap(item); });
    }
    if (const Json *jobs = json::find(map, "jobs"); jobs && jobs->is_array()) {
        for (const Json &item : *jobs)
            fuzzinput::allowing<std::invalid_argument>([&] { (void)GavrinAutomationJob::fromMap(item); });
    }
    // A turn reply.
    fuzzinput::allowing<std::invalid_argument>([&] {
        GavrinAgentResponse response;
        response.content = gavrin::textMember(map, "content", QString(), "GavrinAgentResponse");
        response.tokenUsage = gavrin::wholeNumberMember(map, "tokenUsage", 0, "GavrinAgentResponse");
        (void)response.toString();
    });
    return 0;
}
