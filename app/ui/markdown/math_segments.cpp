#include "ui/markdown/math_segments.h"

namespace math_segments {

namespace {

constexpr char16_t kOpen = 0xE000;
constexpr char16_t kClose = 0xE001;

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// A run of blank-only lines between `from` and `to` would end the paragraph.
bool crossesBlankLine(const QString &s, qsizetype from, qsizetype to)
{
    qsizetype lineStart = -1;
    for (qsizetype i = from; i < to; ++i) {
        if (s[i] == u'\n') {
            if (lineStart >= 0)
                return true; // a line holding only blanks since the last line break
            lineStart = i;
        } else if (!isBlank(s[i])) {
            lineStart = -1;
        }
    }
    return false;
}

// The position of `closer` at or after `from` that is not escaped, or -1.
qsizetype findCloser(const QString &s, qsizetype from, QStringView closer)
{
    for (qsizetype i = from; i + closer.size() <= s.size(); ++i) {
        if (s[i] == u'\\' && closer[0] != u'\\') {
            ++i; // an escaped character
            continue;
        }
        if (QStringView(s).mid(i, closer.size()) == closer)
            return i;
    }
    return -1;
}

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

class Scanner {
public:
    explicit Scanner(const QString &s) : m_s(s) {}

    ProtectedMarkdown run()
    {
        qsizetype i = 0;
        while (i < m_s.size()) {
            if (i == 0 || m_s[i - 1] == u'\n') {
                const qsizetype next = fenceLine(i);
                if (next >= 0) {
                    i = next;
                    continue;
                }
            }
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
        m_out.text += QStringView(m_s).mid(start, end - start);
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
        m_out.text += QStringView(m_s).mid(from, to - from);
        return to;
    }

    qsizetype inlineAt(qsizetype i)
    {
        const QChar c = m_s[i];
        if (c == u'\\' && i + 1 < m_s.size()) {
            const QChar n = m_s[i + 1];
            if (n == u'(' || n == u'[') {
                const QString closer = n == u'(' ? QStringLiteral("\\)") : QStringLiteral("\\]");
                const qsizetype close = findCloser(m_s, i + 2, closer);
                if (close > i + 2 && !crossesBlankLine(m_s, i + 2, close) &&
                    !m_s.mid(i + 2, close - i - 2).trimmed().isEmpty())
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
        for (qsizetype j = i + n; j < m_s.size();) {
            if (m_s[j] != u'`') {
                ++j;
                continue;
            }
            qsizetype m = 0;
            while (j + m < m_s.size() && m_s[j + m] == u'`')
                ++m;
            if (m == n) {
                if (crossesBlankLine(m_s, i + n, j))
                    break;
                return copy(i, j + m);
            }
            j += m;
        }
        return copy(i, i + n);
    }

    qsizetype dollar(qsizetype i)
    {
        if (i + 1 < m_s.size() && m_s[i + 1] == u'$') {
            const qsizetype close = findCloser(m_s, i + 2, u"$$");
            if (close > i + 2 && !crossesBlankLine(m_s, i + 2, close) &&
                !m_s.mid(i + 2, close - i - 2).trimmed().isEmpty())
                return emitMath(i, i + 2, close, close + 2, true);
            return copy(i, i + 2);
        }
        if (i + 1 >= m_s.size() || isBlank(m_s[i + 1]))
            return copy(i, i + 1);
        for (qsizetype j = i + 1; j < m_s.size() && m_s[j] != u'\n'; ++j) {
            if (m_s[j] == u'\\') {
                ++j;
                continue;
            }
            if (m_s[j] != u'$')
                continue;
            const bool closes = !isBlank(m_s[j - 1]) && !(j + 1 < m_s.size() && m_s[j + 1].isDigit());
            if (closes)
                return emitMath(i, i + 1, j, j + 1, false);
            if (j + 1 < m_s.size() && m_s[j + 1] == u'$')
                break;
        }
        return copy(i, i + 1);
    }

    const QString &m_s;
    ProtectedMarkdown m_out;
    QChar m_fenceMark;
    qsizetype m_fenceLength = 0;
};

} // namespace

ProtectedMarkdown protect(const QString &markdown)
{
    if (!markdown.contains(u'$') && !markdown.contains(QLatin1String("\\(")) &&
        !markdown.contains(QLatin1String("\\[")))
        return ProtectedMarkdown{markdown, {}};
    return Scanner(markdown).run();
}

QString placeholder(int index) { return QChar(kOpen) + QString::number(index) + QChar(kClose); }

bool containsPlaceholder(const QString &text) { return text.contains(QChar(kOpen)); }

QList<Piece> split(const QString &text)
{
    QList<Piece> pieces;
    qsizetype plainStart = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QChar(kOpen)) {
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(QChar(kClose), i + 1);
        bool ok = false;
        const int index = close > i + 1 ? QStringView(text).mid(i + 1, close - i - 1).toInt(&ok) : -1;
        if (!ok) {
            ++i;
            continue;
        }
        if (i > plainStart)
            pieces << Piece(text.mid(plainStart, i - plainStart));
        pieces << Piece(index);
        i = close + 1;
        plainStart = i;
    }
    if (plainStart < text.size())
        pieces << Piece(text.mid(plainStart));
    return pieces;
}

} // namespace math_segments
