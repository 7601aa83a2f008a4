/*
 * Pure list rules for the expert store: tag collection, filtering, sorting, the card grid size and
 * the letter badge. Each function works only on its arguments, and applyFilter and applySort keep
 * the given order wherever they do not decide it themselves.
 */
#include "features/expert/models/expert_store_rules.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace expertstore {

QStringList collectTags(const QList<Expert> &experts)
{
    QStringList tags;
    QSet<QString> seen;
    for (const Expert &expert : experts)
        for (const QString &tag : expert.tags)
            if (!seen.contains(tag)) {
                seen.insert(tag);
                tags << tag;
            }
    return tags;
}

QList<Expert> applyFilter(const QList<Expert> &experts, const QString &query, const std::optional<QString> &tag)
{
    const QString q = query.trimmed().toLower();
    QList<Expert> shown;
    for (const Expert &expert : experts) {
        // A missing or empty tag turns the tag filter off; tags compare exactly, case included.
        if (tag && !tag->isEmpty() && !expert.tags.contains(*tag))
            continue;
        if (!q.isEmpty() && !expert.expertName.toLower().contains(q) && !expert.expertDesc.toLower().contains(q))
            continue;
        shown << expert;
    }
    return shown;
}

QList<Expert> applySort(const QList<Expert> &experts, ExpertSort sort)
{
    if (sort == ExpertSort::newest)
        return experts;
    QList<Expert> sorted = experts;
    // stable_sort keeps the given order among experts with equal counts.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Expert &a, const Expert &b) { return a.usedCount > b.usedCount; });
    return sorted;
}

GridLayout gridLayout(double width)
{
    GridLayout layout;
    if (width >= kGridMinCardWidth)
        layout.columns = std::max(1, static_cast<int>(std::floor((width + kGridGap) / kGridMinCardWidth)));
    layout.cardWidth = (width - kGridGap * (layout.columns - 1)) / layout.columns;
    return layout;
}

QString badgeText(const Expert &expert)
{
    QString source = expert.expertName.trimmed();
    if (source.isEmpty())
        source = expert.expertId.trimmed();
    if (source.isEmpty())
        return QStringLiteral("E");
    const QList<uint> codePoints = source.toUcs4();
    // Takes the first code point, so a character outside the BMP is not cut into half a surrogate
    // pair.
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoints.first()), 1).toUpper();
}

int badgeColorIndex(const Expert &expert)
{
    quint32 h = 0;
    const QString text = expert.expertId + QLatin1Char('|') + expert.expertName;
    for (const uint c : text.toUcs4())
        h = (h * 31 + c) & 0x7FFFFFFFu;
    return static_cast<int>(h % 8);
}

} // namespace expertstore
