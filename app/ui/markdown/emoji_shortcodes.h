#pragma once
// Emoji short codes such as ":smile:" in Markdown text. The table is generated
// at build time from Debian's emoji data (GitHub-style aliases and English names).
#include <QString>
#include <cstddef>

struct EmojiShortcode {
    const char *name;  // without colons, UTF-8
    const char *emoji; // UTF-8
};

namespace emoji_table {
extern const EmojiShortcode kEntries[]; // sorted by name (bytewise)
extern const std::size_t kEntryCount;
} // namespace emoji_table

namespace emoji_shortcodes {

// The emoji of a name without colons, or an empty text.
QString lookup(const QString &name);
// Every ":name:" with a known name replaced by its emoji; other text unchanged.
QString replaceAll(const QString &text);

} // namespace emoji_shortcodes
