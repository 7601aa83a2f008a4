#include "ui/markdown/markdown_highlights.h"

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

} // namespace

MarkdownHighlights::Protected MarkdownHighlights::protect(QStringView markdown)
{
    // Code points of the placeholders' area, and the filler, mean nothing in
    // agent text; they are dropped so none can pose as one.
    QString clean;
    clean.reserve(markdown.size());
    for (qsizetype i = 0; i < markdown.size(); ++i) {
        if (const char32_t c = pairAt(markdown, i); c >= kPlaceholderBase && c <= 0xFFFFF) {
            ++i;
            continue;
        }
        if (markdown[i].unicode() != kFiller)
            clean.append(markdown[i]);
    }

    Protected out;
    auto highlights = std::make_shared<MarkdownHighlights>();
    QString text;
    qsizetype last = 0;
    qsizetype from = 0;
    const qsizetype most = qsizetype(kPlaceholderEnd - kPlaceholderBase);
    while (highlights->m_marks.size() < most) {
        const qsizetype open = clean.indexOf(kOpen, from);
        if (open < 0)
            break;
        // The shortest match: the first closing tag after it. With none,
        // no later opening tag has one either.
        const qsizetype close = clean.indexOf(kClose, open + kOpen.size());
        if (close < 0)
            break;
        const qsizetype end = close + kClose.size();
        from = end;
        const QStringView inner = QStringView(clean).mid(open + kOpen.size(), close - open - kOpen.size());
        if (inner.size() > kMaxMarkChars)
            continue;
        if (text.isEmpty())
            text.reserve(clean.size());
        text.append(QStringView(clean).mid(last, open - last));
        const char32_t placeholder = kPlaceholderBase + char32_t(highlights->m_marks.size());
        text.append(QChar::highSurrogate(placeholder));
        text.append(QChar::lowSurrogate(placeholder));
        text.append(QString(end - open - 2, QChar(kFiller)));
        highlights->m_marks << inner.toString();
        last = end;
    }
    if (highlights->m_marks.isEmpty()) {
        out.text = std::move(clean);
        return out;
    }
    text.append(QStringView(clean).mid(last));
    out.text = std::move(text);
    out.highlights = std::move(highlights);
    return out;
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

const QString *MarkdownHighlights::markAt(QStringView text, qsizetype at) const
{
    const char32_t c = pairAt(text, at);
    if (c < kPlaceholderBase || c >= kPlaceholderBase + char32_t(m_marks.size()))
        return nullptr;
    return &m_marks[qsizetype(c - kPlaceholderBase)];
}

QString MarkdownHighlights::restore(QStringView text) const
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isFiller(text[i]))
            continue;
        if (const QString *inner = markAt(text, i)) {
            out += kOpen;
            out += *inner;
            out += kClose;
            ++i;
            continue;
        }
        out.append(text[i]);
    }
    return out;
}
