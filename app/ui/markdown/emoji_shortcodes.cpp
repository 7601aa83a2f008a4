/*
 * Replaces :name: short codes with emoji by binary search over the generated table. The table must
 * stay sorted bytewise for lower_bound to find entries.
 */
#include "ui/markdown/emoji_shortcodes.h"

#include <algorithm>
#include <cstring>

namespace emoji_shortcodes {

namespace {

bool isNameChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'+' ||
           c == u'-';
}

} // namespace

QString lookup(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QByteArray key = name.toUtf8();
    const EmojiShortcode *begin = emoji_table::kEntries;
    const EmojiShortcode *end = begin + emoji_table::kEntryCount;
    // strcmp matches the table's byte order. An exact match is still checked afterwards, because
    // lower_bound only gives the first entry not below the key.
    const auto *it = std::lower_bound(begin, end, key, [](const EmojiShortcode &entry, const QByteArray &k) {
        return std::strcmp(entry.name, k.constData()) < 0;
    });
    if (it == end || key != it->name)
        return QString();
    return QString::fromUtf8(it->emoji);
}

QString replaceAll(const QString &text)
{
    // Text without a colon is returned as it is, with no copy built.
    if (!text.contains(u':'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u':') {
            out += text[i++];
            continue;
        }
        qsizetype j = i + 1;
        while (j < text.size() && isNameChar(text[j]))
            ++j;
        // A name needs at least one character, so "::" is kept as text.
        if (j < text.size() && text[j] == u':' && j > i + 1) {
            const QString emoji = lookup(text.mid(i + 1, j - i - 1));
            if (!emoji.isEmpty()) {
                out += emoji;
                i = j + 1;
                continue;
            }
        }
        // Not a short code: keep the colon; the closing colon may open the next one.
        out += text[i++];
    }
    return out;
}

} // namespace emoji_shortcodes
