#pragma once
// The skill centre's card rules: the badge letter and colour of a skill and
// the layout of the card grids.
#include <QString>

namespace skillstore {

// The trimmed text's first character (code point), upper-cased; the fallback
// when the text is blank.
QString badgeText(const QString &text, const QString &fallback = QStringLiteral("S"));

inline constexpr int kBadgeColorCount = 18;
// The index of the badge's colour pair: 0 for a blank text, else a 31-bit
// hash of the trimmed text's code points, modulo 18.
int badgeColorIndex(const QString &text);

struct GridLayout {
    int columns = 1;
    double cardWidth = 0;
};
inline constexpr int kGridCell = 290;
inline constexpr int kGridGap = 10;
inline constexpr int kCardHeight = 86;
// floor((w + 10) / 290) columns from a width of 290 on, else one; the cards
// share the width with 10 between them.
GridLayout gridLayout(double width);

} // namespace skillstore
