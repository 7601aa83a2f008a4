#include "features/workflow/models/workflow_errors.h"
#include "features/workflow/models/workflow_graph.h"
#include "features/workflow/models/workflow_json.h"
#include "features/workflow/services/workflow_blueprint_loader.h"
#include "fuzz_input.h"

#include <cstdlib>

namespace {
// A graph written and read back must write the same text again.
void checkRoundTrip(const WorkflowGraph &graph)
{
    const QByteArray first = workflow_json::encode(graph);
    const QByteArray second = workflow_json::encode(WorkflowGraph::fromJson(workflow_json::decode(first)));
    if (first != second)
        std::abort();
}
} // namespace

// Both readers of workflow files; the only failures allowed are the two
// workflow errors.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzinput::bytes(data, size);
    try {
        const Json document = workflow_json::decode(text);
        checkRoundTrip(WorkflowGraph::fromJson(document));
    } catch (const WorkflowFormatError &) {
    } catch (const WorkflowTypeError &) {
    }
    try {
        checkRoundTrip(WorkflowBlueprintLoader::fromDescriptionJson(text));
    } catch (const WorkflowFormatError &) {
    } catch (const WorkflowTypeError &) {
    }
    return 0;
}
