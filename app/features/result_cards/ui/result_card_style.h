#pragma once
// The result card views' colours and sizes, named by role: the theme's
// palette where it has the colour, else the area's own values in the theme.
#include "ui/look/theme.h"

namespace result_card_style {
using theme::Color;
namespace p = theme::palette;

// Detail panel and its state views.
inline constexpr int kHeaderTileSize = theme::resultCard::kCardTileSize;
inline constexpr Color summaryText = p::textTertiary;
inline constexpr Color stateIcon = p::borderStrong; // empty views
inline constexpr Color stateText = p::textTertiary;
inline constexpr Color errorIcon = p::orange;
inline constexpr int kStateIconSize = 44;
inline constexpr Color markdownText = p::textBody; // consultation text, hit paragraphs
// Filter section.
inline constexpr Color filterBorder = p::border;
inline constexpr Color filterHeading = p::textSecondary;
inline constexpr Color filterChipSelected = p::blue;
inline constexpr int kFilterMaxHeight = 200;
// Files of the contract review and written records bodies.
inline constexpr Color fileMissing = p::orange;
inline constexpr Color filePath = p::textTertiary;
inline constexpr Color fileHint = p::textHint;
inline constexpr Color sectionNote = p::textHint; // "内容由AI生成，请仔细甄别"
inline constexpr Color caption = p::textTertiary; // "风险提示：", "修改意见："
// Revision badges and the difference of a revision.
inline constexpr Color badgeModify = p::orange;
inline constexpr Color badgeModifyFill = p::orangeSoft;
inline constexpr Color badgeDelete = p::textHint;
inline constexpr Color badgeDeleteFill = p::fillGrey;
inline constexpr Color badgeAdd = p::greenCheck;
inline constexpr Color badgeAddFill = p::greenSoft;
inline constexpr Color diffRemoved = p::textMuted;
inline constexpr Color diffInserted = p::redDiff;
// Validity badges of provisions (the fills and the red are this area's own).
inline constexpr Color validGreen = p::greenCheck;
inline constexpr Color validGreenFill = p::greenSoft;
inline constexpr Color repealedRed = theme::resultCard::repealedRed;
inline constexpr Color repealedRedFill = theme::resultCard::repealedRedFill;
inline constexpr Color amendedBlue = p::blue;
inline constexpr Color amendedBlueFill = theme::resultCard::amendedBlueFill;
inline constexpr Color otherOrange = p::orange;
inline constexpr Color otherOrangeFill = p::orangeSoft;
// Search hits in a law's full text and the article holding the current one.
inline constexpr Color hitCurrent = theme::resultCard::hitCurrent;
inline constexpr Color hitOther = p::highlightFill;
inline constexpr Color hitText = p::textStrong;
inline constexpr Color currentArticleBorder = theme::resultCard::currentArticleBorder;
inline constexpr Color currentArticleFill = theme::resultCard::currentArticleFill;

} // namespace result_card_style
