/*
 * Pure helpers that derive card badges and grid sizes from text and width, with no state.
 */
#include "features/skills/models/skill_store_rules.h"

#include <QList>

#include <cmath>

namespace skillstore {

QString badgeText(const QString &text, const QString &fallback)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    // left(2) keeps both halves of a surrogate pair, and a length of 1 keeps one code point. For
    // example, " émile" gives "É".
    const QList<uint> codePoints = trimmed.left(2).toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), 1).toUpper();
}

int badgeColorIndex(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    quint32 h = 0;
    for (const uint c : trimmed.toUcs4())
        h = (h * 31u + c) & 0x7FFFFFFFu;
    return int(h % kBadgeColorCount);
}

GridLayout gridLayout(double width)
{
    GridLayout layout;
    if (width >= kGridCell)
        layout.columns = int(std::floor((width + kGridGap) / kGridCell));
    layout.cardWidth = (width - kGridGap * (layout.columns - 1)) / layout.columns;
    return layout;
}

} // namespace skillstore
