#pragma once
// Text wrapped into at most a few lines of a width, the last one cut with an
// ellipsis: for painted labels that show a preview of a longer text.
//
// A preview costs what it shows, not what the text holds: only the start of
// the text that the lines can hold is read and laid out (first what they
// likely hold, more only when that was not enough, never more than characters
// of the font's narrowest advance would fill), and the lines are the same as
// those of the whole text laid out. (Reading stops inside a character of more
// than 32 code points: a pile of marks.)
#include <QFont>
#include <QString>
#include <QStringList>

namespace ui {

// How a preview shows the line breaks and runs of white space of its text.
enum class LineBreaks {
    // Every run of white space, line breaks included, is one space and the
    // lines are trimmed: a flowing preview (a summary, a description).
    asSpaces,
    // A line break ends a line; spaces show as they are (a tab as a space)
    // and the last line joins what is left with spaces (names, paths).
    kept,
};

struct ElidedText {
    QStringList lines;
    // Whether text is left over: the last line ends with an ellipsis.
    bool elided = false;
};

// The lines of `text` in `font` at `width` pixels, at most `maxLines`; none
// for blank text or no width.
ElidedText elideText(const QString &text, const QFont &font, int width, int maxLines,
                     LineBreaks breaks = LineBreaks::asSpaces);

// The lines of a flowing preview (LineBreaks::asSpaces).
QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines);

// A tooltip's text: `text`, or its first kToolTipCharacters characters and
// an ellipsis (a tooltip lays out all it is given, wrapped at the screen's
// width).
inline constexpr qsizetype kToolTipCharacters = 1000;
QString toolTipText(const QString &text);

// Whether `text` is empty or only white space (read up to its first other
// character: no trimmed copy of a long text).
bool isBlank(QStringView text);

// The start of `text` that one line of `width` pixels in `font` can show and
// at least a character more when there is more: what an advance capped at
// `width` needs to measure.
QStringView lineSizedStart(QStringView text, const QFont &font, int width);

} // namespace ui
