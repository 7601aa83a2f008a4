#pragma once
// Finding things in a law's full text: the article a provision cites, and a
// case-insensitive search over the article labels and texts with a current
// hit that moves forward and back and wraps around.
#include "features/result_cards/models/legal_data_records.h"

#include <QList>
#include <QString>

struct LegalContentMatch {
    enum class Field {
        order,
        content
    };
    int article = 0;
    Field field = Field::content;
    int occurrence = 0; // number of the hit within its field, from 0
    bool operator==(const LegalContentMatch &) const = default;
};

// A span of a text: plain, a hit, or the current hit.
struct LegalTextSpan {
    enum class Kind {
        plain,
        hit,
        current
    };
    QString text;
    Kind kind = Kind::plain;
    bool operator==(const LegalTextSpan &) const = default;
};

class LegalContentSearch {
public:
    // "12" -> "第12条", "第12" -> "第12条", "12条" -> "第12条"; other labels unchanged (trimmed).
    static QString normalizeOrder(const QString &label);
    // The first article labelled with the normalised or the trimmed label; -1 when none.
    static int locate(const QList<LegalArticle> &articles, const QString &label);
    // Non-overlapping, case-insensitive hit positions of `needle` in `text`.
    static QList<qsizetype> hitPositions(const QString &text, const QString &needle);

    void setContent(const QList<LegalArticle> &articles);
    // The query as typed; the hits are recomputed and the first becomes current.
    void setQuery(const QString &query);
    QString query() const { return m_query; }
    const QList<LegalContentMatch> &matches() const { return m_matches; }
    int current() const { return m_current; }
    // The counter "i/n" ("0/0" without hits).
    QString counter() const;
    void next();
    void previous();
    // The article of the current hit, or -1.
    int currentArticle() const;
    // The text split into plain runs and hits (the hit of the current match marked).
    QList<LegalTextSpan> spans(const QString &text, int article, LegalContentMatch::Field field) const;

private:
    QList<LegalArticle> m_articles;
    QString m_query;
    QList<LegalContentMatch> m_matches;
    int m_current = 0;
};
