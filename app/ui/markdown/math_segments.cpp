#include "ui/markdown/math_segments.h"

#include "ui/markdown/character_references.h"

#include <QHash>
#include <algorithm>
#include <utility>
#include <vector>

namespace math_segments {

namespace {

constexpr char16_t kOpen = 0xE000;
constexpr char16_t kClose = 0xE001;

// `part` with each marker character it holds escaped: an opening one is
// followed by a closing one, which no placeholder's index starts with.
void appendEscaped(QString &out, QStringView part)
{
    qsizetype from = 0;
    for (qsizetype at = part.indexOf(QChar(kOpen)); at >= 0; at = part.indexOf(QChar(kOpen), from)) {
        out += part.mid(from, at + 1 - from);
        out += QChar(kClose);
        from = at + 1;
    }
    out += part.mid(from);
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The characters that may start something the scanner reads; any other is copied as it is.
bool isSpecial(QChar c) { return c == u'\\' || c == u'`' || c == u'$' || c == u'\n'; }

// A fence line: blanks and quote markers, then three or more ` or ~.
struct Fence {
    QChar mark;
    qsizetype length = 0;
    bool onlyBlanksAfter = false;
};

Fence readFence(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (isBlank(line[i]) || line[i] == u'>'))
        ++i;
    Fence fence;
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~'))
        return fence;
    const QChar mark = line[i];
    qsizetype n = 0;
    while (i + n < line.size() && line[i + n] == mark)
        ++n;
    if (n < 3)
        return fence;
    fence.mark = mark;
    fence.length = n;
    fence.onlyBlanksAfter = line.mid(i + n).trimmed().isEmpty();
    return fence;
}

// Reads the text once. What an opening delimiter looks for (its closer, a
// blank line before it, the next run of backticks of its length) is found
// through indexes of the text made once, so many openers without closers
// cost no more than the text: a scan from each to the end would take time
// quadratic in the text.
class Scanner {
public:
    explicit Scanner(const QString &s) : m_s(s) { m_out.text.reserve(s.size()); }

    ProtectedMarkdown run()
    {
        const qsizetype n = m_s.size();
        qsizetype i = 0;
        while (i < n) {
            if (i == 0 || m_s[i - 1] == u'\n') {
                const qsizetype next = fenceLine(i);
                if (next >= 0) {
                    i = next;
                    continue;
                }
            }
            qsizetype plain = i;
            while (plain < n && !isSpecial(m_s[plain]))
                ++plain;
            if (plain > i)
                i = copyText(i, plain);
            else if (m_s[i] == u'\n')
                i = copy(i, i + 1);
            else
                i = inlineAt(i);
        }
        return std::move(m_out);
    }

private:
    qsizetype lineEnd(qsizetype from) const
    {
        const qsizetype nl = m_s.indexOf(u'\n', from);
        return nl < 0 ? m_s.size() : nl + 1;
    }

    // Copies a line that opens, continues or closes a fenced code block; -1 when
    // the line is ordinary text.
    qsizetype fenceLine(qsizetype start)
    {
        const qsizetype end = lineEnd(start);
        const Fence fence = readFence(QStringView(m_s).mid(start, end - start));
        if (m_fenceLength == 0) {
            if (fence.length == 0)
                return -1;
            m_fenceMark = fence.mark;
            m_fenceLength = fence.length;
        } else if (fence.length >= m_fenceLength && fence.mark == m_fenceMark && fence.onlyBlanksAfter) {
            m_fenceLength = 0;
        }
        appendEscaped(m_out.text, QStringView(m_s).mid(start, end - start));
        return end;
    }

    qsizetype emitMath(qsizetype start, qsizetype contentStart, qsizetype contentEnd, qsizetype end, bool display)
    {
        const QString tex = m_s.mid(contentStart, contentEnd - contentStart).trimmed();
        m_out.text += placeholder(int(m_out.spans.size()));
        m_out.spans << MathSpan{tex, display, m_s.mid(start, end - start)};
        return end;
    }

    qsizetype copy(qsizetype from, qsizetype to)
    {
        appendEscaped(m_out.text, QStringView(m_s).mid(from, to - from));
        return to;
    }

    // Copies text outside code, where the Markdown parser reads character
    // references: one that names the opening marker gets a placeholder.
    qsizetype copyText(qsizetype from, qsizetype to)
    {
        const QStringView text = QStringView(m_s).first(to);
        for (qsizetype at = text.indexOf(u'&', from); at >= 0; at = text.indexOf(u'&', at + 1)) {
            qsizetype length = 0;
            if (character_references::at(text, at, &length) != kOpen)
                continue;
            copy(from, at);
            m_out.text += placeholder(int(m_out.spans.size()));
            m_out.spans << MathSpan{QString(QChar(kOpen)), false, m_s.mid(at, length), true};
            from = at + length;
            at = from - 1;
        }
        return copy(from, to);
    }

    // Some character other than a blank between `from` and `to`.
    bool holdsText(qsizetype from, qsizetype to) const
    {
        for (qsizetype i = from; i < to; ++i)
            if (!isBlank(m_s[i]))
                return true;
        return false;
    }

    // A line holding only blanks between `from` and `to` would end the
    // paragraph: two line breaks in the range with nothing but blanks between.
    bool crossesBlankLine(qsizetype from, qsizetype to)
    {
        if (!m_blankLinesRead) {
            m_blankLinesRead = true;
            qsizetype lastBreak = -1;
            for (qsizetype i = 0; i < m_s.size(); ++i) {
                if (m_s[i] == u'\n') {
                    if (lastBreak >= 0)
                        m_blankLines.push_back({lastBreak, i});
                    lastBreak = i;
                } else if (!isBlank(m_s[i])) {
                    lastBreak = -1;
                }
            }
        }
        const auto it = std::lower_bound(m_blankLines.begin(), m_blankLines.end(), from,
                                         [](const auto &line, qsizetype at) { return line.first < at; });
        return it != m_blankLines.end() && it->second < to;
    }

    // The position of `closer` at or after `from` that is not escaped, or -1.
    // The last answer for each closer is kept: an opener after the one that
    // asked, before the closer it found, finds the same one.
    qsizetype findCloser(qsizetype from, QStringView closer)
    {
        Closer &known = m_closers[closer == u"$$" ? 0 : closer == u"\\)" ? 1 : 2];
        if (known.asked >= 0 && from >= known.asked && (known.at < 0 || known.at >= from))
            return known.at;
        qsizetype found = -1;
        for (qsizetype i = from; i + closer.size() <= m_s.size(); ++i) {
            if (m_s[i] == u'\\' && closer[0] != u'\\') {
                ++i; // an escaped character
                continue;
            }
            if (QStringView(m_s).mid(i, closer.size()) == closer) {
                found = i;
                break;
            }
        }
        known = Closer{from, found};
        return found;
    }

    qsizetype inlineAt(qsizetype i)
    {
        const QChar c = m_s[i];
        if (c == u'\\' && i + 1 < m_s.size()) {
            const QChar n = m_s[i + 1];
            if (n == u'(' || n == u'[') {
                const QStringView closer = n == u'(' ? u"\\)" : u"\\]";
                const qsizetype close = findCloser(i + 2, closer);
                if (close > i + 2 && !crossesBlankLine(i + 2, close) && holdsText(i + 2, close))
                    return emitMath(i, i + 2, close, close + 2, n == u'[');
            }
            return copy(i, i + 2); // an escape stays for the Markdown parser
        }
        if (c == u'`')
            return codeSpan(i);
        if (c == u'$')
            return dollar(i);
        return copy(i, i + 1);
    }

    qsizetype codeSpan(qsizetype i)
    {
        qsizetype n = 0;
        while (i + n < m_s.size() && m_s[i + n] == u'`')
            ++n;
        // The first run of exactly as many backticks after it closes it.
        if (!m_runsRead) {
            m_runsRead = true;
            for (qsizetype j = 0; j < m_s.size();) {
                if (m_s[j] != u'`') {
                    ++j;
                    continue;
                }
                qsizetype m = 0;
                while (j + m < m_s.size() && m_s[j + m] == u'`')
                    ++m;
                m_runs[m].push_back(j);
                j += m;
            }
        }
        const auto runs = m_runs.constFind(n);
        if (runs != m_runs.constEnd()) {
            const auto it = std::lower_bound(runs->begin(), runs->end(), i + n);
            if (it != runs->end()) {
                if (crossesBlankLine(i + n, *it))
                    return copy(i, i + n);
                return copy(i, *it + n);
            }
        }
        return copy(i, i + n);
    }

    qsizetype dollar(qsizetype i)
    {
        if (i + 1 < m_s.size() && m_s[i + 1] == u'$') {
            const qsizetype close = findCloser(i + 2, u"$$");
            if (close > i + 2 && !crossesBlankLine(i + 2, close) && holdsText(i + 2, close))
                return emitMath(i, i + 2, close, close + 2, true);
            return copy(i, i + 2);
        }
        if (i + 1 >= m_s.size() || isBlank(m_s[i + 1]))
            return copy(i, i + 1);
        const qsizetype j = dollarStop(i + 1);
        if (j >= 0 && closes(j))
            return emitMath(i, i + 1, j, j + 1, false);
        return copy(i, i + 1);
    }

    // A dollar sign at `j` closes a formula: it follows a character other
    // than a blank and comes before no digit.
    bool closes(qsizetype j) const { return !isBlank(m_s[j - 1]) && !(j + 1 < m_s.size() && m_s[j + 1].isDigit()); }

    // From `from` on its line, the first dollar sign not escaped that closes
    // a formula or comes before another one (where a single dollar's search
    // stops); -1 when the line has none.
    qsizetype dollarStop(qsizetype from)
    {
        if (m_stops.empty()) {
            const qsizetype n = m_s.size();
            m_stops.assign(size_t(n) + 1, -1);
            std::vector<bool> escaped(size_t(n), false);
            for (qsizetype k = 1; k < n; ++k)
                escaped[size_t(k)] = m_s[k - 1] == u'\\' && !escaped[size_t(k - 1)];
            for (qsizetype k = n - 1; k >= 0; --k) {
                if (m_s[k] == u'\n')
                    m_stops[size_t(k)] = -1;
                else if (m_s[k] == u'$' && !escaped[size_t(k)] && k > 0 &&
                         (closes(k) || (k + 1 < n && m_s[k + 1] == u'$')))
                    m_stops[size_t(k)] = k;
                else
                    m_stops[size_t(k)] = m_stops[size_t(k) + 1];
            }
        }
        return m_stops[size_t(from)];
    }

    struct Closer {
        qsizetype asked = -1;
        qsizetype at = -1;
    };

    const QString &m_s;
    ProtectedMarkdown m_out;
    QChar m_fenceMark;
    qsizetype m_fenceLength = 0;
    Closer m_closers[3]; // "$$", "\)", "\]"
    bool m_blankLinesRead = false;
    std::vector<std::pair<qsizetype, qsizetype>> m_blankLines; // the two line breaks of each blank line
    bool m_runsRead = false;
    QHash<qsizetype, std::vector<qsizetype>> m_runs; // where the runs of each number of backticks start
    std::vector<qsizetype> m_stops;                  // dollarStop() of each position
};

} // namespace

ProtectedMarkdown protect(const QString &markdown)
{
    if (!markdown.contains(u'$') && !markdown.contains(QLatin1String("\\(")) &&
        !markdown.contains(QLatin1String("\\[")) && !markdown.contains(QChar(kOpen)) &&
        !markdown.contains(QLatin1String("&#")))
        return ProtectedMarkdown{markdown, {}};
    return Scanner(markdown).run();
}

QString placeholder(int index) { return QChar(kOpen) + QString::number(index) + QChar(kClose); }

bool containsPlaceholder(const QString &text) { return text.contains(QChar(kOpen)); }

QList<Piece> split(const QString &text)
{
    // An index has at most this many digits (so it fits an int).
    constexpr qsizetype kMostDigits = 9;
    QList<Piece> pieces;
    QString plain;
    qsizetype from = 0; // the start of the plain text not taken yet
    for (qsizetype i = text.indexOf(QChar(kOpen)); i >= 0; i = text.indexOf(QChar(kOpen), i)) {
        if (i + 1 < text.size() && text[i + 1] == QChar(kClose)) {
            // An escaped marker: the character as written.
            plain += QStringView(text).mid(from, i + 1 - from);
            i += 2;
            from = i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && end - i <= kMostDigits && text[end] >= u'0' && text[end] <= u'9')
            ++end;
        if (end == i + 1 || end >= text.size() || text[end] != QChar(kClose)) {
            ++i; // a broken placeholder is plain text
            continue;
        }
        plain += QStringView(text).mid(from, i - from);
        if (!plain.isEmpty())
            pieces << Piece(std::exchange(plain, QString()));
        pieces << Piece(QStringView(text).mid(i + 1, end - i - 1).toInt());
        i = end + 1;
        from = i;
    }
    plain += QStringView(text).mid(from);
    if (!plain.isEmpty())
        pieces << Piece(plain);
    return pieces;
}

} // namespace math_segments
