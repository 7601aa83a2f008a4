/*
 * Computes the card grid, plus the icon letter and palette index that make each card look
 * distinct.
 */
#include "features/app_store/models/app_store_rules.h"

#include <QList>
#include <algorithm>
#include <cmath>

namespace appstore {

GridLayout gridLayout(double width)
{
    GridLayout layout;
    if (width >= kGridCell)
        layout.columns = std::clamp(int(std::floor((width + kGridGap) / kGridCell)), 1, 6);
    layout.cardWidth =
        std::clamp((width - kGridGap * (layout.columns - 1)) / layout.columns, kMinCardWidth, kMaxCardWidth);
    layout.cardHeight = layout.cardWidth * 1.5;
    return layout;
}

QString iconLetter(const QString &toolName)
{
    const QString trimmed = toolName.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("A");
    // Two UTF-16 units are taken so that a surrogate pair still yields one whole code point.
    const QList<uint> codePoints = trimmed.left(2).toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), 1).toUpper();
}

int paletteIndex(const QString &appId)
{
    quint32 h = 0;
    // The mask keeps h within 31 bits; for example, "ab" gives 97, then 97·31 + 98 = 3105, and
    // 3105 % 7 = 4.
    for (const uint c : appId.toUcs4())
        h = (h * 31u + c) & 0x7FFFFFFFu;
    return int(h % kPaletteSeedCount);
}

} // namespace appstore
