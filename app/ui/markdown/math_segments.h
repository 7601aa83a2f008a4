#pragma once
// TeX formulas inside Markdown. Before the Markdown parser sees the text, every
// formula is swapped for a placeholder, so that its underscores, asterisks,
// backslashes and bars are not read as Markdown; the renderer puts the formula
// back where the placeholder lands.
//
// Delimiters: "$$…$$" and "\[…\]" for display formulas, "$…$" and "\(…\)" for
// inline ones. A single dollar opens only before a non-blank character and
// closes only after one, not before a digit, and stays on one line (so prices
// such as "$5 and $10" stay text). No formula crosses a blank line, and
// nothing inside code spans or fenced code blocks is touched.
//
// The placeholders' marker characters are the text's own too: each one the
// text holds is escaped (see placeholder()), and a character reference that
// names one is swapped for a placeholder of its own, a literal span that shows
// as that character, so that no text can pose as a formula.
#include <QList>
#include <QString>
#include <variant>

struct MathSpan {
    QString tex; // the formula without its delimiters, trimmed
    bool display = false;
    QString source;       // the formula as written, delimiters included
    bool literal = false; // no formula: a character reference shown as the character (tex)

    bool operator==(const MathSpan &) const = default;
};

struct ProtectedMarkdown {
    QString text;          // the Markdown with a placeholder per formula
    QList<MathSpan> spans; // indexed by the number inside each placeholder

    bool operator==(const ProtectedMarkdown &) const = default;
};

namespace math_segments {

ProtectedMarkdown protect(const QString &markdown);

// "\uE000<index>\uE001": private-use characters the Markdown parser keeps as
// text. A "\uE000" the text holds is written "\uE000\uE001".
QString placeholder(int index);

// A protected text cut into plain runs (escaped markers back as written) and
// placeholder indexes, in order. Linear in the text.
using Piece = std::variant<QString, int>;
QList<Piece> split(const QString &text);

// Whether `text` may hold a placeholder or an escaped marker (split() tells).
bool containsPlaceholder(const QString &text);

} // namespace math_segments
