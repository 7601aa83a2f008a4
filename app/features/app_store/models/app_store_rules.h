#pragma once
// The app store's card rules: the grid, the icon letter and the palette seed.
#include <QString>

namespace appstore {

struct GridLayout {
    int columns = 1;
    double cardWidth = 0;
    double cardHeight = 0;
};
inline constexpr int kGridCell = 106;
inline constexpr int kGridGap = 18;
inline constexpr double kMinCardWidth = 88;
inline constexpr double kMaxCardWidth = 124;
// One column below 106, else floor((W + 18) / 106) within 1 to 6; the cards
// share the width with 18 between them, each 88 to 124 wide and 1.5 times as
// high as wide.
GridLayout gridLayout(double width);

// The trimmed name's first character (code point), upper-cased; "A" for a blank name.
QString iconLetter(const QString &toolName);

inline constexpr int kPaletteSeedCount = 7;
// The index of the card's base colour: a 31-bit hash of the id's code points, modulo 7.
int paletteIndex(const QString &appId);

} // namespace appstore
