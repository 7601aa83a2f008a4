// The stored model list and model strings (first line: the selected id, rest:
// the stored list text).
#include "fuzz_input.h"
#include "services/gavrin_config/gavrin_model_config.h"
#include "services/gavrin_config/gavrin_model_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first line is the selected model id and the rest is the stored list text, so an input
    // with no line break leaves the list empty.
    const auto split = fuzzinput::firstLineAndRest(fuzzinput::bytes(data, size));
    const QByteArray &selected = split.first;
    const QString list = QString::fromUtf8(split.second);
    // invalid_argument is how the list readers refuse a malformed list; any other exception is a
    // finding.
    fuzzinput::allowing<std::invalid_argument>([&] {
        for (const GavrinModelDefinition &d : modelDefinitionsFromStoredList(list))
            (void)d.toJson();
    });
    // The same list and id, read as the runtime model, whose provider name is then stripped.
    fuzzinput::allowing<std::invalid_argument>([&] {
        if (const auto model = runtimeModelFromStoredList(list, QString::fromUtf8(selected)))
            (void)stripGavrinProvider(*model);
    });
    (void)buildGavrinRuntimeModel(QString::fromUtf8(selected));
    (void)stripGavrinProvider(QString::fromUtf8(selected));
    (void)normalizeRsaPublicKey(list);
    return 0;
}
