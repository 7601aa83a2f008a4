#pragma once
// Highlights written as <mark>...</mark> (lower-case tags, shortest match, may
// span lines), which the legal data service puts around the matched words of
// a hit paragraph. Before the Markdown parser sees the text, each one is
// swapped for one code point of the supplementary private use area that
// stands for it, so the parser treats it like a letter and the block
// structure around it is unchanged; the parser then makes it a highlight
// whose inner text is read again as inline Markdown. The placeholder is
// followed by filler characters up to the length of what it replaced, so
// every limit the view counts in characters of the text (the longest block,
// the most it shows, where it cuts) counts the highlight as written.
#include <QString>
#include <QStringList>
#include <memory>

class MarkdownHighlights {
public:
    struct Protected {
        QString text;
        // Null when the text has no highlight.
        std::shared_ptr<const MarkdownHighlights> highlights;
    };

    // A highlight longer than this stays as written: its inner text would
    // otherwise show whole wherever a cut or a piece of a long block ends.
    static constexpr qsizetype kMaxMarkChars = 4000;

    // `markdown` with each highlight swapped for its placeholder. Characters
    // that could pose as a placeholder or a filler are dropped. Linear in the
    // text (an opening tag with no closing one after it ends the search).
    static Protected protect(QStringView markdown);

    // The inner text of the placeholder that starts at `text[at]`, or null.
    const QString *markAt(QStringView text, qsizetype at) const;
    // Whether `c` is a placeholder's filler.
    static bool isFiller(QChar c) { return c.unicode() == kFiller; }
    // The text with each placeholder back as the tags and text it replaced,
    // fillers dropped (code and raw HTML show highlights as written).
    QString restore(QStringView text) const;
    static bool mayHold(QStringView text);

    int count() const { return int(m_marks.size()); }

private:
    static constexpr char32_t kPlaceholderBase = 0xF0000;
    static constexpr char32_t kPlaceholderEnd = 0xFFFFD;
    static constexpr char16_t kFiller = 0xF8FE;

    QStringList m_marks; // inner texts, by placeholder number
};
