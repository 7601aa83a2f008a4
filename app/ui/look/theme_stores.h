#pragma once
// The theme's values for the skill centre and the app store: colours, sizes
// and timings of their cards, badges and dialogs (see ui/theme.h for the rest).
#include "ui/look/theme.h"

namespace theme {

// App store tab.
namespace appStore {
// Card base colours, chosen by a hash of the app id.
inline constexpr Color kSeeds[7] = {{0xFF5E5CE6}, {0xFF32ADE6}, {0xFF34C759}, {0xFFFF9500},
                                    {0xFFFF2D55}, {0xFFAF52DE}, {0xFF5856D6}};
constexpr Color seed(int index) { return kSeeds[((index % 7) + 7) % 7]; }
inline constexpr double kLightShift = 0.12; // HSL lightness of the light shade
inline constexpr double kDarkShift = 0.08;  // … and of the dark one
inline constexpr int kIconSize = 36;
inline constexpr int kIconRadius = 10;
inline constexpr int kCardRadius = 16;
inline constexpr int kCardMargin = 6; // room around a card for its shadow
inline constexpr int kHoverMs = 180;
inline constexpr double kHoverScale = 1.02;
inline constexpr Color cardText = palette::white;
inline constexpr Color cardTextSoft{0xD9FFFFFF}; // the description, white at 85 %
inline constexpr Color iconRing{0x59FFFFFF};     // around the icon, white at 35 %
inline constexpr Color actionFill{0xF2FFFFFF};   // behind the action labels
inline constexpr Color uninstall = palette::redDanger;
} // namespace appStore

// Skill centre.
namespace skills {
// Letter badges: eighteen (fill, border) pairs, chosen by a hash of the skill.
struct BadgePair {
    Color fill;
    Color border;
};
inline constexpr BadgePair kBadgePairs[18] = {
    {{0xFFE53935}, {0xFFF0625D}}, {{0xFFEF6C00}, {0xFFFF9800}}, {{0xFFF9A825}, {0xFFFBC02D}},
    {{0xFF7CB342}, {0xFF9CCC65}}, {{0xFF43A047}, {0xFF66BB6A}}, {{0xFF00897B}, {0xFF26A69A}},
    {{0xFF00ACC1}, {0xFF26C6DA}}, {{0xFF1E88E5}, {0xFF42A5F5}}, {{0xFF3949AB}, {0xFF5C6BC0}},
    {{0xFF5E35B1}, {0xFF7E57C2}}, {{0xFF8E24AA}, {0xFFAB47BC}}, {{0xFFD81B60}, {0xFFEC407A}},
    {{0xFF6D4C41}, {0xFF8D6E63}}, {{0xFF546E7A}, {0xFF78909C}}, {{0xFF455A64}, {0xFF607D8B}},
    {{0xFF2E7D32}, {0xFF4CAF50}}, {{0xFF1565C0}, {0xFF1E88E5}}, {{0xFFAD1457}, {0xFFD81B60}},
};
constexpr BadgePair badgePair(int index) { return kBadgePairs[((index % 18) + 18) % 18]; }
inline constexpr int kBadgeSize = 40;
inline constexpr Color cardBorder = palette::border;
inline constexpr Color cardBorderHover{0xFFA9B8FF};
inline constexpr Color installed = palette::greenCheck;
inline constexpr Color errorFill{0xFFFEF3F2};
inline constexpr Color errorBorder{0xFFFECDCA};
inline constexpr int kUploadDialogWidth = 420;
inline constexpr int kDropZoneHeight = 140;
inline constexpr Color dropZoneActive = palette::primary; // border, icon and text while dragging
inline constexpr Color dropZoneActiveFill{0x143F59FF};    // the primary at 8 %
inline constexpr Color dropZoneIdle = palette::textHint;  // icon when idle
inline constexpr Color dropZoneIdleBorder = palette::borderStrong;
inline constexpr Color dropZoneIdleFill = palette::fillSubtle;
} // namespace skills

} // namespace theme
