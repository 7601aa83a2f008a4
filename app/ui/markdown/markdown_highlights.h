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
//
// What the text holds stays its own: placeholders use code points of that
// area the text does not hold (as a character or a character reference),
// and only the fillers right after a placeholder, as many as it has, are
// taken for its; others show as written.
#include <QString>
#include <memory>
#include <vector>

class MarkdownHighlights {
public:
    struct Protected {
        QString text;
        // Null when the text has no placeholder.
        std::shared_ptr<const MarkdownHighlights> highlights;
    };

    // A highlight longer than this shows its words without the highlight,
    // read as the text around them: only its tags are swapped, each for a
    // placeholder that shows nothing. Read as one highlight, its inner text
    // would show whole wherever a cut or a piece of a long block ends.
    static constexpr qsizetype kMaxMarkChars = 4000;

    // `markdown` with each highlight swapped for its placeholder. Linear in the
    // text (an opening tag with no closing one after it ends the search).
    static Protected protect(QStringView markdown);

    // The placeholder that starts at `text[at]`: how many characters it and
    // its fillers take (0 when none starts there), and the inner text of the
    // highlight it stands for (null for a tag of one too long, shown as nothing).
    struct Placeholder {
        qsizetype length = 0;
        const QString *inner = nullptr;
    };
    Placeholder placeholderAt(QStringView text, qsizetype at) const;

    // The text with each placeholder back as the tags and text it replaced
    // (code and raw HTML show highlights as written).
    QString written(QStringView text) const;
    // The same for a block shown as its source, where a highlight too long to
    // be one shows its words without its tags, as in running text.
    QString restore(QStringView text) const;
    static bool mayHold(QStringView text);

private:
    enum class Kind : quint8 {
        Highlight,
        OpeningTag,
        ClosingTag
    };
    struct Mark {
        Kind kind = Kind::Highlight;
        QString inner;
    };

    void add(char32_t code, Mark mark);
    const Mark *markAt(QStringView text, qsizetype at, qsizetype *length) const;
    QString restored(QStringView text, bool longTags) const;

    static constexpr char32_t kPlaceholderBase = 0xF0000;
    static constexpr char32_t kPlaceholderEnd = 0xFFFFD;
    static constexpr char16_t kFiller = 0xF8FE;

    std::vector<Mark> m_marks;  // by placeholder number
    std::vector<int> m_numbers; // the number of each code point from kPlaceholderBase on, -1 for none
};
