#include "ui/markdown/markdown_highlights.h"

#include "ui/markdown/character_references.h"

namespace {

constexpr QStringView kOpen = u"<mark>";
constexpr QStringView kClose = u"</mark>";

// The code point at `text[at]` when it is a whole surrogate pair, else 0.
char32_t pairAt(QStringView text, qsizetype at)
{
    if (at + 1 >= text.size() || !text[at].isHighSurrogate() || !text[at + 1].isLowSurrogate())
        return 0;
    return QChar::surrogateToUcs4(text[at], text[at + 1]);
}

// The code points from `first` up to `end` that a text does not hold, as a
// character or a character reference, in order.
class FreeCodes {
public:
    FreeCodes(QStringView text, char32_t first, char32_t end) : m_first(first), m_next(first), m_end(end)
    {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            qsizetype length = 2;
            char32_t c = pairAt(text, i);
            if (!c && text[i] == u'&')
                c = character_references::at(text, i, &length);
            if (c < first || c >= end)
                continue;
            if (m_held.empty())
                m_held.assign(size_t(end - first), false);
            m_held[size_t(c - first)] = true;
            i += length - 1;
        }
    }

    // The next one, or 0 when none is left.
    char32_t take()
    {
        while (m_next < m_end && !m_held.empty() && m_held[size_t(m_next - m_first)])
            ++m_next;
        return m_next < m_end ? m_next++ : 0;
    }

private:
    char32_t m_first;
    char32_t m_next;
    char32_t m_end;
    std::vector<bool> m_held; // empty when the text holds none
};

} // namespace

MarkdownHighlights::Protected MarkdownHighlights::protect(QStringView markdown)
{
    auto highlights = std::make_shared<MarkdownHighlights>();
    FreeCodes codes(markdown, kPlaceholderBase, kPlaceholderEnd);
    QString text;
    qsizetype last = 0; // where the text not copied yet starts
    const auto swap = [&](qsizetype at, qsizetype length, char32_t code) {
        if (text.isEmpty())
            text.reserve(markdown.size());
        text.append(markdown.mid(last, at - last));
        text.append(QChar::highSurrogate(code));
        text.append(QChar::lowSurrogate(code));
        text.append(QString(length - 2, QChar(kFiller)));
        last = at + length;
    };
    char32_t openingTag = 0; // the placeholders of the tags of highlights too long to be one
    char32_t closingTag = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = markdown.indexOf(kOpen, from);
        if (open < 0)
            break;
        // The shortest match: the first closing tag after it. With none,
        // no later opening tag has one either.
        const qsizetype close = markdown.indexOf(kClose, open + kOpen.size());
        if (close < 0)
            break;
        from = close + kClose.size();
        const QStringView inner = markdown.mid(open + kOpen.size(), close - open - kOpen.size());
        if (inner.size() <= kMaxMarkChars) {
            const char32_t code = codes.take();
            if (!code)
                break;
            highlights->add(code, Mark{Kind::Highlight, inner.toString()});
            swap(open, from - open, code);
            continue;
        }
        if (!openingTag) {
            openingTag = codes.take();
            closingTag = codes.take();
            if (!closingTag)
                break;
            highlights->add(openingTag, Mark{Kind::OpeningTag, {}});
            highlights->add(closingTag, Mark{Kind::ClosingTag, {}});
        }
        swap(open, kOpen.size(), openingTag);
        swap(close, kClose.size(), closingTag);
    }
    Protected out;
    if (highlights->m_marks.empty()) {
        out.text = markdown.toString();
        return out;
    }
    text.append(markdown.mid(last));
    out.text = std::move(text);
    out.highlights = std::move(highlights);
    return out;
}

void MarkdownHighlights::add(char32_t code, Mark mark)
{
    const size_t at = size_t(code - kPlaceholderBase);
    if (m_numbers.size() <= at)
        m_numbers.resize(at + 1, -1);
    m_numbers[at] = int(m_marks.size());
    m_marks.push_back(std::move(mark));
}

bool MarkdownHighlights::mayHold(QStringView text)
{
    for (const QChar c : text) {
        // Placeholders are in plane 15, whose high surrogates these are.
        if (c.unicode() == kFiller || (c.unicode() >= 0xDB80 && c.unicode() <= 0xDBBF))
            return true;
    }
    return false;
}

const MarkdownHighlights::Mark *MarkdownHighlights::markAt(QStringView text, qsizetype at, qsizetype *length) const
{
    const char32_t c = pairAt(text, at);
    if (c < kPlaceholderBase || size_t(c - kPlaceholderBase) >= m_numbers.size())
        return nullptr;
    const int number = m_numbers[size_t(c - kPlaceholderBase)];
    if (number < 0)
        return nullptr;
    const Mark &mark = m_marks[size_t(number)];
    // Its fillers: as many as make it as long as what it replaced, or fewer
    // where a piece of the text ends.
    const qsizetype replaced = mark.kind == Kind::Highlight    ? kOpen.size() + mark.inner.size() + kClose.size()
                               : mark.kind == Kind::OpeningTag ? kOpen.size()
                                                               : kClose.size();
    const qsizetype most = qMin(text.size(), at + replaced);
    qsizetype end = at + 2;
    while (end < most && text[end].unicode() == kFiller)
        ++end;
    *length = end - at;
    return &mark;
}

MarkdownHighlights::Placeholder MarkdownHighlights::placeholderAt(QStringView text, qsizetype at) const
{
    qsizetype length = 0;
    const Mark *mark = markAt(text, at, &length);
    if (!mark)
        return {};
    return {length, mark->kind == Kind::Highlight ? &mark->inner : nullptr};
}

QString MarkdownHighlights::written(QStringView text) const { return restored(text, true); }

QString MarkdownHighlights::restore(QStringView text) const { return restored(text, false); }

QString MarkdownHighlights::restored(QStringView text, bool longTags) const
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 0;
        const Mark *mark = markAt(text, i, &length);
        if (!mark) {
            out.append(text[i]);
            ++i;
            continue;
        }
        if (mark->kind == Kind::Highlight) {
            out += kOpen;
            out += mark->inner;
            out += kClose;
        } else if (longTags) {
            out += mark->kind == Kind::OpeningTag ? kOpen : kClose;
        }
        i += length;
    }
    return out;
}
