/*
 * Reads any input as chat history: as user text (also as its own attachment list) and, when it
 * parses as JSON, as a history item, its text and attachments.
 */
#include "core/util/payload_reader.h"
#include "features/chat/models/chat_message_processor.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzinput::bytes(data, size);
    const QString text = QString::fromUtf8(input);
    (void)ChatMessageProcessor::normalizeUserHistoryMessage(text, {text});
    (void)ChatMessageProcessor::buildModelInputWithAttachments(text, {text});
    (void)ChatMessageProcessor::hasTrailingUserCancelledLabel(text);
    if (const std::optional<Json> value = json::parse(input)) {
        // Mapping a history item may refuse only an out-of-range time stamp.
        fuzzinput::allowingRangeFailure([&] {
            if (auto message = ChatMessageProcessor::mapHistoryItemToMessage(*value))
                (void)message->toJson();
        });
        (void)payload::extractTextContent(*value);
        (void)ChatMessageProcessor::deserializeHistoryAttachments(&*value);
    }
    return 0;
}
