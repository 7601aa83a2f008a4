/*
 * Finds things in a law's article list. Static helpers normalise an article label, find the
 * article a citation names, and list the case-insensitive hit positions of a needle. An instance
 * keeps the articles, the typed query, a flat list of matches and the index of the current match.
 * setQuery builds the match list article by article, with label hits before text hits, and numbers
 * each hit within its field. spans recomputes the hits of one text and marks the current one only
 * when the caller passes the same article index and field the matches were built from.
 */
#include "features/result_cards/ui/search/legal_content_search.h"

#include <QRegularExpression>

QString LegalContentSearch::normalizeOrder(const QString &label)
{
    // The regexes are anchored, so they only accept labels made entirely of digits with an
    // optional prefix or suffix. They are static so each pattern is compiled only once.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression prefixed(QStringLiteral("^第[0-9]+$"));
    static const QRegularExpression suffixed(QStringLiteral("^[0-9]+条$"));
    // Example: " 12 " is trimmed to "12", matches the first pattern and becomes "第12条". A label
    // already in full form matches no pattern and comes back trimmed.
    const QString t = label.trimmed();
    if (digits.match(t).hasMatch())
        return QStringLiteral("第") + t + QStringLiteral("条");
    if (prefixed.match(t).hasMatch())
        return t + QStringLiteral("条");
    if (suffixed.match(t).hasMatch())
        return QStringLiteral("第") + t;
    return t;
}

int LegalContentSearch::locate(const QList<LegalArticle> &articles, const QString &label)
{
    const QString trimmed = label.trimmed();
    // A blank label returns -1 without scanning any article.
    if (trimmed.isEmpty())
        return -1;
    const QString normalized = normalizeOrder(trimmed);
    // Each label is compared with both forms, so a label that normalisation cannot rewrite still
    // matches its exact trimmed text. The first matching article wins.
    for (int i = 0; i < articles.size(); ++i)
        if (articles[i].label == normalized || articles[i].label == trimmed)
            return i;
    return -1;
}

QList<qsizetype> LegalContentSearch::hitPositions(const QString &text, const QString &needle)
{
    QList<qsizetype> hits;
    // An empty needle returns no hits. Without this check, indexOf would keep finding position 0
    // and the loop would never end.
    if (text.isEmpty() || needle.isEmpty())
        return hits;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        hits << at;
        // The search resumes past the whole hit, so overlapping hits are not counted. Example:
        // needle "aa" in "aaa" gives only [0].
        from = at + needle.size();
    }
    return hits;
}

void LegalContentSearch::setContent(const QList<LegalArticle> &articles)
{
    m_articles = articles;
    // Rerunning the stored query rebuilds the matches for the new articles and makes the first hit
    // current again.
    setQuery(m_query);
}

void LegalContentSearch::setQuery(const QString &query)
{
    // The query is stored as typed, while the search uses its trimmed form. A whitespace-only
    // query therefore gives no matches, but query() still returns it.
    m_query = query;
    m_matches.clear();
    m_current = 0;
    const QString needle = query.trimmed();
    if (needle.isEmpty())
        return;
    for (int i = 0; i < m_articles.size(); ++i) {
        const auto order = hitPositions(m_articles[i].label, needle);
        for (int k = 0; k < order.size(); ++k)
            m_matches << LegalContentMatch{i, LegalContentMatch::Field::order, k};
        const auto content = hitPositions(m_articles[i].text, needle);
        for (int k = 0; k < content.size(); ++k)
            m_matches << LegalContentMatch{i, LegalContentMatch::Field::content, k};
    }
}

QString LegalContentSearch::counter() const
{
    if (m_matches.isEmpty())
        return QStringLiteral("0/0");
    // The position is shown from 1. Example: the third of seven matches shows "3/7".
    return QStringLiteral("%1/%2").arg(m_current + 1).arg(m_matches.size());
}

void LegalContentSearch::next()
{
    if (m_matches.isEmpty())
        return;
    // Stepping past the last match wraps to the first.
    m_current = m_current + 1 >= m_matches.size() ? 0 : m_current + 1;
}

void LegalContentSearch::previous()
{
    if (m_matches.isEmpty())
        return;
    // Stepping back from the first match wraps to the last.
    m_current = m_current - 1 < 0 ? int(m_matches.size()) - 1 : m_current - 1;
}

int LegalContentSearch::currentArticle() const
{
    if (m_matches.isEmpty() || m_current < 0 || m_current >= m_matches.size())
        return -1;
    return m_matches[m_current].article;
}

// An empty query returns the text as one plain span, or no spans for empty text. Otherwise each
// hit is a span of the needle's length, with plain runs between hits and after the last one.
// Example: "ab A c" with needle "a" gives "a" (hit), "b " (plain), "A" (hit), " c" (plain).
QList<LegalTextSpan> LegalContentSearch::spans(const QString &text, int article, LegalContentMatch::Field field) const
{
    const QString needle = m_query.trimmed();
    if (needle.isEmpty())
        return text.isEmpty() ? QList<LegalTextSpan>{} : QList<LegalTextSpan>{{text, LegalTextSpan::Kind::plain}};
    QList<LegalTextSpan> out;
    qsizetype last = 0;
    const auto hits = hitPositions(text, needle);
    // m_current is a valid index whenever matches exist, because setQuery resets it to 0 and next
    // and previous wrap within range.
    const LegalContentMatch *cur = m_matches.isEmpty() ? nullptr : &m_matches[m_current];
    for (int k = 0; k < hits.size(); ++k) {
        if (hits[k] > last)
            out << LegalTextSpan{text.mid(last, hits[k] - last), LegalTextSpan::Kind::plain};
        // A hit counts as current only when its article, field and position within the field all
        // equal those of the current match.
        const bool isCurrent = cur && cur->article == article && cur->field == field && cur->occurrence == k;
        out << LegalTextSpan{text.mid(hits[k], needle.size()),
                             isCurrent ? LegalTextSpan::Kind::current : LegalTextSpan::Kind::hit};
        last = hits[k] + needle.size();
    }
    if (last < text.size())
        out << LegalTextSpan{text.mid(last), LegalTextSpan::Kind::plain};
    return out;
}
