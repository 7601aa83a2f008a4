// SKILL.md text: the front matter split, the YAML values, the body fallback,
// the display reading and the folder name made from the result.
#include "features/skills/services/skill_archive.h"
#include "features/skills/services/skill_md.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    const SkillMdMetadata meta = parseSkillMdContent(text);
    (void)skills::sanitizeDirName(meta.name);
    (void)skills::parseSkillMarkdown(text);
    return 0;
}
