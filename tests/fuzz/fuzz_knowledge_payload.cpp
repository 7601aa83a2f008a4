// Knowledge index answers and status events: index status, knowledge status,
// search responses and the status as the user sees it.
#include "fuzz_input.h"
#include "lumeo_sdk/lumeo_exception.h"
#include "lumeo_sdk/lumeo_types.h"
#include "services/lumeo_workspace/lumeo_knowledge_ui_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Json> value = json::parse(fuzzinput::bytes(data, size));
    if (!value)
        return 0;
    // LumeoSdkException is the readers' documented refusal of a malformed answer.
    fuzzinput::allowing<LumeoSdkException>([&] {
        const LumeoIndexStatus status = LumeoIndexStatus::fromJson(*value);
        (void)LumeoKnowledgeUiState::fromIndexStatus(status, QStringLiteral("/cases/a"));
    });
    fuzzinput::allowing<LumeoSdkException>([&] { (void)LumeoKnowledgeStatus::fromJson(*value); });
    fuzzinput::allowing<LumeoSdkException>([&] {
        const LumeoSearchResponse response = LumeoSearchResponse::fromJson(*value);
        (void)response.text(10);
        (void)response.text(0);
    });
    return 0;
}
