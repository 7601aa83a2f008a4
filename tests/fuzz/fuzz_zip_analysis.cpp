// A skill archive: the reader's directory, the entry-name rules and the
// analysis, and each entry read under a small cap; also the input as one
// entry name.
#include "core/archive/zip_extract.h"
#include "core/archive/zip_reader.h"
#include "features/skills/services/skill_archive.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzinput::bytes(data, size);
    if (const auto path = skills::normalizeZipEntryPath(QString::fromUtf8(input)))
        (void)ziparchive::joinableRelativePath(*path);
    try {
        ziparchive::ZipReader reader(input, {1 << 20, 1 << 20, 256});
        fuzzinput::allowing<skills::SkillFormatError>(
            [&] { (void)skills::analyzeZipArchive(reader.entries(), QStringLiteral("fuzz.zip")); });
        for (const ziparchive::Entry &entry : reader.entries())
            fuzzinput::allowing<ziparchive::Failure>([&] { (void)reader.readAll(entry, 64 * 1024); });
    } catch (const ziparchive::Failure &) {
    }
    return 0;
}
