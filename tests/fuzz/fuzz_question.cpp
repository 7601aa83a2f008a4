#include "features/chat/models/ask_user_question_parser.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzinput::bytes(data, size);
    // Arguments arrive as an object or as the JSON text of one.
    (void)AskUserQuestionParser::parse(Json(input.toStdString()));
    if (const std::optional<Json> value = json::parse(input))
        (void)AskUserQuestionParser::parse(*value);
    return 0;
}
