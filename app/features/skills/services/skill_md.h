#pragma once
// SKILL.md: markdown optionally opened by a YAML front matter between two
// "---" lines. Two readings: the metadata one (name, description, builtin)
// used to install, list and uninstall, and the display one used by the skill
// centre. Neither ever fails: a front matter that is not a YAML mapping falls
// back to the body.
#include <QString>
#include <optional>

struct SkillMdMetadata {
    QString name; // never absent; empty only when the body fallback finds an empty heading
    QString description;
    bool builtin = false;

    bool operator==(const SkillMdMetadata &) const = default;
};

// The display reading; every field trimmed except the body.
struct ParsedSkillMarkdown {
    QString name;
    QString description;
    QString source;
    QString version;
    QString body;

    bool operator==(const ParsedSkillMarkdown &) const = default;
};

namespace skills {

struct FrontmatterSplit {
    QString frontmatter; // the YAML lines between the markers, joined with "\n"
    QString body;        // what follows the closing marker, left-trimmed
};

// One leading U+FEFF removed; lines split on "\r?\n"; none without an
// opening "---" first line and a later closing "---" line (both trimmed).
std::optional<FrontmatterSplit> splitFrontmatter(const QString &text);

// Name from the first level-one heading ("未命名技能" without one),
// description from the lines after it (headings and blank lines skipped)
// until it holds more than 200 UTF-16 units; builtin false.
SkillMdMetadata fallbackFromBody(const QString &markdown);

// The display reading of a SKILL.md text or a store markdown.
ParsedSkillMarkdown parseSkillMarkdown(const QString &text);

} // namespace skills

// The metadata reading.
SkillMdMetadata parseSkillMdContent(const QString &text);
