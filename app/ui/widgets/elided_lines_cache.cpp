#include "ui/widgets/elided_lines_cache.h"

#include <algorithm>

namespace ui {

ElidedLinesCache::ElidedLinesCache(int maxLines, LineBreaks breaks)
    : m_maxLines(std::max(maxLines, 1)), m_breaks(breaks)
{}

void ElidedLinesCache::setText(const QString &text)
{
    // The same text given again (a card bound anew) keeps its lines; another
    // copy of it costs one layout per width, never a comparison of its length.
    if (text.isSharedWith(m_text) || (text.isEmpty() && m_text.isEmpty()))
        return;
    m_text = text;
    clear();
}

void ElidedLinesCache::setMaxLines(int maxLines)
{
    maxLines = std::max(maxLines, 1);
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    clear();
}

const ElidedText &ElidedLinesCache::at(const QFont &font, int width) const
{
    if (font != m_font) {
        m_font = font;
        clear();
    }
    for (const Entry &entry : m_entries) {
        if (entry.width == width)
            return entry.text;
    }
    Entry &entry = m_entries[m_next];
    m_next = (m_next + 1) % kWidths;
    entry.width = width;
    entry.text = elideText(m_text, font, width, m_maxLines, m_breaks);
    return entry.text;
}

void ElidedLinesCache::clear() const
{
    for (Entry &entry : m_entries)
        entry = Entry();
    m_next = 0;
}

} // namespace ui
