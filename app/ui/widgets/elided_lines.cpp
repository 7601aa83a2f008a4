#include "ui/widgets/elided_lines.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <string_view>

namespace ui {

namespace {

constexpr QChar kEllipsis(0x2026);

// How the start of a text is read: its white space collapsed, its line breaks
// kept (as line separators, the one QTextLayout breaks at), or as it is.
enum class Reading {
    collapsed,
    lineBreaks,
    raw,
};

// The narrowest advance a shown character can have in `font`: its spaces,
// thin letters and punctuation, halved to leave room for the faces that stand
// in for characters the font lacks.
qreal narrowestAdvance(const QFontMetricsF &fm)
{
    static constexpr std::u16string_view kNarrow = u" il.,:;'|!Ij\u2009\u200A\u2006\u2005\u205F\u202F";
    qreal narrowest = std::max<qreal>(1, fm.averageCharWidth());
    for (const char16_t c : kNarrow) {
        const qreal advance = fm.horizontalAdvance(QChar(c));
        if (advance > 0)
            narrowest = std::min(narrowest, advance);
    }
    return std::max<qreal>(0.25, narrowest / 2);
}

// How many characters a line of `width` holds, as read: `surely` at most (one
// more than characters of the narrowest advance fill), and `likely`, what is
// read first (twice what characters as wide as an "x" fill, wide characters
// counted as more: see widthGuess); more is read only when that was not
// enough.
struct PerLine {
    qsizetype surely;
    qsizetype likely;
};

PerLine perLine(const QFont &font, int width)
{
    const QFontMetricsF fm(font);
    const qsizetype surely = qsizetype(std::ceil(width / narrowestAdvance(fm))) + 1;
    const qreal letter = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('x')));
    return {surely, std::min(surely, qsizetype(std::ceil(2 * width / letter)) + 1)};
}

struct Budget {
    // Characters that take room on a line (white space included).
    qsizetype shown;
    // Characters that may take none (marks, joiners, format characters),
    // allowed besides the shown ones.
    qsizetype joined;
    // The longest run of spaces kept: a longer run is wider than a line and
    // hangs at a line's end whatever its length.
    qsizetype spaceRun;
    // Whether wide characters count for more than one (a guess read first),
    // or every character for one (what surely suffices).
    bool weighted;
};

// What `lines` lines of at most `perLine` characters show, and enough more
// that the last one is cut when the text goes on.
Budget budgetFor(qsizetype perLine, const PerLine &line, int lines, Reading reading)
{
    // A line before the last holds what fits and the space after it; with
    // line breaks kept, a run of spaces hanging at its end and its break too.
    const qsizetype before = reading == Reading::collapsed ? perLine + 1 : 2 * perLine + 2;
    const qsizetype shown = qsizetype(lines - 1) * before + perLine + 2;
    return {shown, 4 * shown, line.surely + 1, perLine < line.surely};
}

// About how many advances of an "x" a character takes: ideographs, syllables
// and full-width forms two, pictographs (emoji) three. Only a guess of what
// to read first: what surely suffices counts every character as one.
int widthGuess(char32_t c)
{
    if (c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF))
        return c >= 0x20000 ? 2 : 3; // beyond the pictographs: ideographs again
    if ((c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6))
        return 2;
    return 1;
}

// The most code points read as one user-perceived character, well past any
// that a script or an emoji sequence makes: reading stops inside a longer one
// (a pile of marks that would cost more to shape than the rest of a preview).
constexpr qsizetype kLongestGrapheme = 32;

bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

bool isNonBreakingSpace(char16_t c) { return c == 0xA0 || c == 0x2007 || c == 0x202F; }

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

bool isLeadingJamo(char32_t c) { return (c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97F); }

bool isHangul(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF);
}

// Whether `c` belongs to the same user-perceived character as the one before.
bool extendsGrapheme(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        break;
    }
    return c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF);
}

bool mayTakeNoRoom(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Format || category == QChar::Other_Control;
}

struct Start {
    QString text;
    // Whether the text goes on after `text` (more than white space, where
    // white space collapses).
    bool cut = false;
    // How much of the text was read.
    qsizetype length = 0;
};

// The start of `text` that `budget` allows, read as `reading` says. It never
// ends inside a surrogate pair or a user-perceived character (one of more than
// kLongestGrapheme code points excepted).
Start readStart(QStringView text, const Budget &budget, Reading reading)
{
    Start start;
    if (reading != Reading::raw)
        start.text.reserve(std::min(text.size(), budget.shown + budget.joined));
    qsizetype shown = 0;
    qsizetype joined = 0;
    qsizetype spaces = 0;
    bool pendingSpace = false;
    char32_t previous = 0;  // 0 after white space: a mark there starts anew
    int regional = 0;       // regional indicators in a row up to here
    qsizetype grapheme = 0; // code points of the character read last
    const auto full = [&] { return shown >= budget.shown || joined >= budget.joined; };
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t u = text[i].unicode();
        if (QChar::isSpace(u) && !(reading != Reading::collapsed && isNonBreakingSpace(u))) {
            previous = 0;
            regional = 0;
            if (reading == Reading::collapsed) {
                // Only a shown character after it decides whether it counts.
                pendingSpace = !start.text.isEmpty();
                ++i;
                continue;
            }
            if (full()) {
                start.cut = true;
                break;
            }
            const bool lineEnd = isLineEnd(u);
            const qsizetype length = u == u'\r' && i + 1 < size && text[i + 1] == u'\n' ? 2 : 1;
            if (reading == Reading::raw) {
                // Line ends and tabs may measure nothing.
                (lineEnd || u == u'\t' ? joined : shown) += 1;
            } else if (lineEnd) {
                start.text += QChar(QChar::LineSeparator);
                ++shown;
                spaces = 0;
            } else if (spaces < budget.spaceRun) {
                start.text += u == u'\t' ? QChar(u' ') : QChar(u);
                ++shown;
                ++spaces;
            }
            i += length;
            continue;
        }
        char32_t c = u;
        qsizetype length = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            length = 2;
        }
        const bool extends = previous != 0 && (extendsGrapheme(c) || previous == 0x200D ||
                                               (isRegionalIndicator(c) && regional % 2 == 1) ||
                                               (isLeadingJamo(previous) && isHangul(c)));
        grapheme = extends ? grapheme + 1 : 1;
        if ((full() && !extends) || grapheme > kLongestGrapheme) {
            start.cut = true;
            break;
        }
        if (pendingSpace) {
            start.text += QLatin1Char(' ');
            ++shown;
            pendingSpace = false;
        }
        if (reading != Reading::raw)
            start.text.append(text.mid(i, length));
        if (extends || mayTakeNoRoom(c))
            ++joined;
        else
            shown += budget.weighted ? widthGuess(c) : 1;
        regional = isRegionalIndicator(c) ? regional + 1 : 0;
        previous = c;
        spaces = 0;
        i += length;
    }
    start.length = i;
    return start;
}

Reading readingFor(LineBreaks breaks)
{
    return breaks == LineBreaks::asSpaces ? Reading::collapsed : Reading::lineBreaks;
}

// Characters read past where a line is cut, so that what comes after (a mark,
// a joined emoji, the next glyph's shaping) is as in the whole text.
constexpr qsizetype kContext = 8;

struct Reckoning {
    ElidedText text;
    // Whether the lines are those of the whole text: all of it was read, or
    // the last line was cut well before where reading stopped.
    bool settled = false;
};

// The last line: what is left of the text from `rest` on, on one line, cut
// with an ellipsis. Only as much of it as one line can show is measured.
QString lastLine(QStringView rest, bool textGoesOn, const QFontMetrics &fm, int width, qsizetype perLine,
                 const PerLine &line, LineBreaks breaks, Reckoning *out)
{
    const Reading reading = readingFor(breaks);
    Start start = readStart(rest, budgetFor(perLine, line, 1, reading), reading);
    const bool goesOn = start.cut || textGoesOn;
    if (breaks == LineBreaks::kept)
        start.text.replace(QChar(QChar::LineSeparator), QLatin1Char(' '));
    // U+009C is a character here, not a separator of length variants.
    QString shown = fm.elidedText(start.text, Qt::ElideRight, width, Qt::TextLongestVariant);
    const bool cut = shown != start.text;
    out->settled = !goesOn || (cut && shown.size() + kContext < start.text.size());
    if (goesOn && !cut && perLine >= line.surely) // only characters that take no room: still say there is more
        shown = fm.elidedText(start.text + kEllipsis, Qt::ElideRight, width, Qt::TextLongestVariant);
    out->text.elided = goesOn || cut;
    return shown;
}

Reckoning reckon(const QString &text, const QFont &font, int width, int maxLines, LineBreaks breaks, qsizetype perLine,
                 const PerLine &line)
{
    Reckoning out;
    const Reading reading = readingFor(breaks);
    const Start start = readStart(text, budgetFor(perLine, line, maxLines, reading), reading);
    if (start.text.isEmpty()) {
        out.settled = true;
        return out;
    }
    const QFontMetrics fm(font);
    if (maxLines == 1) {
        out.text.lines << lastLine(start.text, start.cut, fm, width, perLine, line, breaks, &out);
        return out;
    }
    QTextLayout layout(start.text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) {
            // Fewer lines than it may show: as the whole text's only when it
            // is the whole text.
            out.settled = !start.cut;
            break;
        }
        textLine.setLineWidth(width);
        if (out.text.lines.size() == maxLines - 1) {
            out.text.lines << lastLine(QStringView(start.text).mid(textLine.textStart()), start.cut, fm, width, perLine,
                                       line, breaks, &out);
            break;
        }
        // White space hanging at a line's end shows nothing (however long
        // the run: the start keeps only what a line can hold of it).
        QStringView piece = QStringView(start.text).mid(textLine.textStart(), textLine.textLength());
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        out.text.lines << (breaks == LineBreaks::asSpaces ? piece.trimmed().toString() : piece.toString());
    }
    layout.endLayout();
    return out;
}

} // namespace

ElidedText elideText(const QString &text, const QFont &font, int width, int maxLines, LineBreaks breaks)
{
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return {};
    // What the lines likely hold is read first; twice as much each time that
    // was not enough, up to what they surely hold.
    const PerLine line = perLine(font, width);
    for (qsizetype characters = line.likely;; characters = std::min(2 * characters, line.surely)) {
        Reckoning reckoning = reckon(text, font, width, maxLines, breaks, characters, line);
        if (reckoning.settled || characters >= line.surely)
            return std::move(reckoning.text);
    }
}

QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    return elideText(text, font, width, maxLines).lines;
}

QString toolTipText(const QString &text)
{
    if (text.size() <= kToolTipCharacters)
        return text;
    const Budget budget{kToolTipCharacters, kToolTipCharacters, 0, false};
    const Start start = readStart(text, budget, Reading::raw);
    return start.cut ? text.left(start.length) + kEllipsis : text;
}

bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QStringView lineSizedStart(QStringView text, const QFont &font, int width)
{
    width = std::max(width, 0);
    const PerLine line = perLine(font, width);
    const QFontMetricsF fm(font);
    for (qsizetype characters = line.likely;; characters = std::min(2 * characters, line.surely)) {
        const Start start = readStart(text, budgetFor(characters, line, 1, Reading::raw), Reading::raw);
        const QStringView shown = text.left(start.length);
        if (!start.cut || characters >= line.surely || fm.horizontalAdvance(shown.toString()) > width)
            return shown;
    }
}

} // namespace ui
