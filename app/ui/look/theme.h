#pragma once
// The look of the application in one place: colours, sizes, radii and font
// sizes. Widgets take every colour from here; no hex value appears in a widget.
//
// Colours are ARGB (0xAARRGGBB) `theme::Color`s: they convert to QColor, give
// a style-sheet form with css() and an opacity variant with withOpacity().
//
// Layout of this file: the shared palette, fonts and metrics first, then one
// namespace per area of the application. An area's values go into its own
// namespace (add one in alphabetical order when a new area needs values), so
// changes to different areas never touch the same lines.
#include <QColor>
#include <QFont>
#include <QRgb>
#include <QString>
#include <cmath>

namespace theme {

struct Color {
    QRgb argb;

    constexpr int alpha() const { return int(argb >> 24); }
    // The same colour with its alpha multiplied by `opacity` (0..1).
    constexpr Color withOpacity(double opacity) const
    {
        const double a = alpha() * (opacity < 0 ? 0 : opacity > 1 ? 1 : opacity);
        return Color{(QRgb(a + 0.5) << 24) | (argb & 0x00FFFFFFu)};
    }
    QColor toQColor() const { return QColor::fromRgba(argb); }
    operator QColor() const { return toQColor(); }
    // "rgba(r, g, b, a)" for style sheets.
    QString css() const;
    constexpr bool operator==(const Color &) const = default;
};

// Lightness shifted in HSL: `amount` is subtracted from the lightness, which
// is kept within 0..1 (a negative amount lightens).
QColor darken(const QColor &color, double amount);

// Text contrast as WCAG 2 measures it: the lighter relative luminance plus
// 0.05 over the darker plus 0.05, from 1 to 21 (alpha ignored).
double contrastRatio(const QColor &a, const QColor &b);
// `top` laid over `bottom` by its alpha, opaque.
QColor over(const QColor &top, const QColor &bottom);
// `color` darkened by the least whole step of lightness that gives `other`
// (laid over it, when translucent) at least `ratio` of contrast with it.
QColor darkenedForContrast(const QColor &color, const QColor &other, double ratio);
// The least contrast of text against what is behind it (WCAG AA).
inline constexpr double kTextContrast = 4.5;

// ---- Shared palette: colours that recur across areas ----------------------
namespace palette {
inline constexpr Color white{0xFFFFFFFF};
inline constexpr Color black{0xFF000000};
inline constexpr Color transparent{0x00000000};
inline constexpr Color page{0xFFF7F8FA};          // light grey page behind centred content
inline constexpr Color textStrong{0xFF101828};    // titles
inline constexpr Color textDark{0xFF222938};      // names and headings on white
inline constexpr Color textBody{0xFF333333};      // running text
inline constexpr Color textSecondary{0xFF475467}; // explanatory text
inline constexpr Color textTertiary{0xFF667085};  // captions, the neutral accent
inline constexpr Color textMuted{0xFF999999};     // waiting and cancelled notes
inline constexpr Color textHint{0xFF98A2B3};      // hints, disabled text
inline constexpr Color textFileName{0xFF1F2329};  // file names in trees and lists
inline constexpr Color iconGrey{0xFF768098};      // neutral icons
inline constexpr Color greyNote{0xFF8B93A4};      // small grey notes ("空目录")
inline constexpr Color border{0xFFE4E7EC};        // light borders, tracks, dividers
inline constexpr Color borderStrong{0xFFD0D5DD};  // control borders, empty-state icons
inline constexpr Color sideLine{0xFFE6E9EF};      // panel edge lines
inline constexpr Color fillSubtle{0xFFF5F6F8};    // inactive tabs, subtle fills
inline constexpr Color fillGrey{0xFFF2F4F7};      // chips and neutral badges
inline constexpr Color hover{0xFFF0F0F0};         // row hover
inline constexpr Color avatarFill{0xFFEEF1F6};    // behind the assistant avatar
inline constexpr Color primary{0xFF3F59FF};       // filled buttons, focus rings, selected chips
inline constexpr Color blue{0xFF4D6BFE};          // active tab line, folders, links in lists
inline constexpr Color blueDialog{0xFF3F59FF};    // accent of the detail dialogs
inline constexpr Color blueStrong{0xFF3370FF};    // drag handles while dragged (at 30 %)
inline constexpr Color blueChoice{0xFF1570EF};    // a picked choice
inline constexpr Color green{0xFF12B76A};         // progress, success
inline constexpr Color greenCheck{0xFF1EA26E};    // check marks, positive badges
inline constexpr Color greenSoft{0xFFE7F6EF};     // fill behind greenCheck
inline constexpr Color red{0xFFE53935};           // failure text
inline constexpr Color redError{0xFFB42318};      // error messages
inline constexpr Color redDanger{0xFFD23F3F};     // destructive buttons, the case accent
inline constexpr Color redDiff{0xFFFF0000};       // inserted text of a revision
inline constexpr Color orange{0xFFE26F1F};        // warnings, "修改"
inline constexpr Color orangeSoft{0xFFFDF1E7};    // fill behind orange
inline constexpr Color pink{0xFFE63D7A};          // the sound-wave model icon
inline constexpr Color highlightText{0xFFAD4E00}; // marked words
inline constexpr Color highlightFill{0xFFFFF1B8}; // behind marked words
inline constexpr Color barrier{0x73000000};
inline constexpr Color snackBar{0xFF323232}; // the snack bar's dark pill
inline constexpr Color dialogShadow{
    0x28000000}; // under a dialog's card (black at 16 %)        // behind modal dialogs (black at 45 %)
inline constexpr Color menuShadow{0x3D000000}; // around a pop-up menu (black at 24 %), over the page itself
} // namespace palette

// ---- Fonts -----------------------------------------------------------------
namespace font {
// Faces are named exactly (never a generic family such as "monospace", which
// each machine resolves to whatever it has); scripts/packages.txt installs them.
inline constexpr const char *kFamily = "Noto Sans CJK SC";
// The monospace face of the text views (inline code, paths, previews).
inline constexpr const char *kMonospace = "DejaVu Sans Mono";
// Chinese inside monospace text.
inline constexpr const char *kMonospaceCjk = "Noto Sans Mono CJK SC";
// The tool-call previews name "Courier New"; fontconfig substitutes a
// monospace face where it is not installed.
inline constexpr const char *kCourierNew = "Courier New";

// Pixel sizes used across the screens.
inline constexpr int kCaption = 11; // counters, tab names, badges
inline constexpr int kSmall = 12;   // chips, meta lines, file names
inline constexpr int kBody = 13;    // input, labels, secondary text
inline constexpr int kText = 14;    // paragraphs, names
inline constexpr int kHeading = 16; // headings, dialog titles
inline constexpr int kTitle = 20;   // page titles
inline constexpr int kDisplay = 26; // the bootstrap title

// The UI font at `pixelSize` and `weight`.
QFont ui(int pixelSize = kBody, QFont::Weight weight = QFont::Normal);
// A monospace font (`family` is kMonospace or kCourierNew).
QFont mono(int pixelSize = kSmall, const char *family = kMonospace);
} // namespace font

// ---- Shared metrics --------------------------------------------------------
namespace metrics {
inline constexpr int kRadiusSmall = 4; // code blocks, hovered rows
inline constexpr int kRadius = 8;      // buttons, fields, chips
inline constexpr int kRadiusCard = 12; // cards, bubbles, dialogs
inline constexpr int kIconSmall = 14;
inline constexpr int kIcon = 16;
inline constexpr int kIconLarge = 20;
inline constexpr int kTileSize = 36;     // icon tile of a card
inline constexpr int kDialogMargin = 24; // a dialog keeps this much of the window free
inline constexpr int kHoverFadeMs = 120; // hover-revealed actions fade in and out
} // namespace metrics

// ---- Areas (alphabetical) ----------------------------------------------------

// Automation tasks screen and its dialog.
namespace automation {
inline constexpr Color statusCompleted{0xFF12B76A};
inline constexpr Color statusCompletedDot{0xFF16A34A};
inline constexpr Color statusFailed{0xFFF04438};
inline constexpr Color statusRunning{0xFF2563EB};
inline constexpr Color dot{0xFF6B7280};
inline constexpr Color dotPaused{0xFFA3AAB5};
inline constexpr Color title{0xFF111827};
inline constexpr Color titlePaused{0xFF6B7280};
inline constexpr Color status{0xFF6B7280};
inline constexpr Color statusPaused{0xFF9CA3AF};
inline constexpr Color sectionError{0xFFB54708};
} // namespace automation

// The runtime bootstrap screen.
namespace bootstrap {
inline constexpr Color page = palette::page;
inline constexpr Color accent = palette::green;
inline constexpr Color message = palette::textSecondary;
inline constexpr Color error = palette::redError;
inline constexpr Color caption = palette::textTertiary;
inline constexpr Color track = palette::border;
inline constexpr int kColumnMaxWidth = 860;
inline constexpr int kLogoSize = 132;
inline constexpr int kLogoRadius = 20;
inline constexpr int kSparkleSize = 56;
inline constexpr int kBarMaxWidth = 540;
inline constexpr int kBarHeight = 6;
} // namespace bootstrap

// Case workspaces: sidebar group, dialogs, case card, knowledge banner.
namespace cases {
inline constexpr Color accent = palette::redDanger;
inline constexpr Color knowledgeIdleFill{0xFFF0FDF4};
inline constexpr Color knowledgeIdleBorder{0xFFBBF7D0};
inline constexpr Color knowledgeIdleAccent{0xFF15803D};
inline constexpr Color knowledgeBusyFill{0xFFF0F7FF};
inline constexpr Color knowledgeBusyBorder{0xFFBFDBFE};
inline constexpr Color knowledgeBusyAccent{0xFF1D4ED8};
// The case's folder is gone.
inline constexpr Color knowledgeMissingFill{0xFFFFF7ED};
inline constexpr Color knowledgeMissingBorder{0xFFFED7AA};
inline constexpr Color knowledgeMissingAccent{0xFFC2410C};
inline constexpr int kDialogWidth = 480;
inline constexpr int kDialogMaxHeight = 600;
// The case card, its badge and tag chips.
inline constexpr Color cardFill{0xFFFFF7F7};
inline constexpr Color cardBorder{0xFFF6D5D5};
inline constexpr Color badgeFill{0xFFFDECEC};
inline constexpr Color chipBorder{0xFFF3C4C4};
// The dialog's fields: a light fill, the accent around the focused one.
inline constexpr Color fieldFill{0xFFF7F8FA};
inline constexpr Color fieldBorder = palette::border;
inline constexpr Color requiredMark = accent;
inline constexpr Color note = palette::textHint;
// The sidebar group: rows, the selected row, the grey notes.
inline constexpr Color rowText = palette::textDark;
inline constexpr Color rowIcon = palette::iconGrey;
inline constexpr Color rowSelectedFill{0xFFF2F3F5};
inline constexpr Color rowSelectedBorder = palette::border;
inline constexpr Color rowHoverFill{0xFFF7F7F8};
inline constexpr Color caption = palette::textTertiary;
inline constexpr Color emptyNote = palette::textHint;
inline constexpr Color time = palette::textHint;
// The banner's failed-files note.
inline constexpr Color failedNote = palette::textTertiary;
// The empty case guide's button.
inline constexpr Color guideButton{0xFF1F2329};
inline constexpr int kCaseRowHeight = 34;
inline constexpr int kSessionRowHeight = 32;
inline constexpr int kSessionIndent = 22;
inline constexpr int kRowActionSize = 22;
inline constexpr int kGuideMaxWidth = 480;
inline constexpr int kGuideTileSize = 72;
inline constexpr int kBannerBarHeight = 2;
} // namespace cases

// Chat workspace: bubbles, input, timeline, question overlay, right sidebar.
namespace chat {
// `BubbleTheme` of the message bubbles: the two base colours of each role;
// the other five derive from them by the darkening amounts below.
inline constexpr Color userBackground{0xFFF0F1F3};
inline constexpr Color userForeground{0xFF333333};
inline constexpr Color assistantBackground = palette::white;
inline constexpr Color assistantForeground{0xDE000000}; // black at 87 %
inline constexpr Color assistantAccent{0xFF2E6DB4};
inline constexpr double kSubtleFillDarken = 0.06;
inline constexpr double kQuoteRuleDarken = 0.22;
inline constexpr double kOutlineDarken = 0.16;
inline constexpr double kUserAccentDarken = 0.38;
inline constexpr double kCodeForegroundOpacity = 0.95;
inline constexpr Color assistantName = palette::textDark; // "Miravel" above a reply
inline constexpr Color waiting = palette::textMuted;      // "等待模型响应"
inline constexpr Color failed = palette::red;             // "生成失败"
inline constexpr Color cancelled = palette::textMuted;    // "用户已取消"
inline constexpr int kBubbleRadius = 12;
inline constexpr int kAvatarSize = 24;
inline constexpr int kInputMaxHeight = 180;
inline constexpr int kTitleBarHeight = 40;
// Question overlay choices.
inline constexpr Color choicePickedFill{0xFFEFF8FF};
inline constexpr Color choicePickedBorder{0xFF84CAFF};
inline constexpr Color choiceFill{0xFFF5F6F7};
inline constexpr Color choiceBorder = palette::borderStrong;
inline constexpr Color choiceCheck = palette::blueChoice;
// Right sidebar and file tree.
inline constexpr Color sidebarEdge = palette::sideLine;
inline constexpr Color dragHandle = palette::blueStrong;
inline constexpr Color activeTabLine = palette::blue;
inline constexpr Color inactiveTab = palette::fillSubtle;
inline constexpr Color folderIcon = palette::blue;
inline constexpr Color fileIcon = palette::iconGrey;
inline constexpr Color fileName = palette::textFileName;
inline constexpr Color rowHover = palette::hover;
inline constexpr int kTreeRowHeight = 28;
// The input bar while a file is dragged over it, its chosen expert, and the
// empty chat's logo tile: light reds of the chat accent.
inline constexpr Color dragFill{0xFFFFF5F5};
inline constexpr Color expertSelectedFill{0xFFFDECEC};
inline constexpr Color logoTileFill{0xFFFDECEC};
} // namespace chat

// Expert store, cards and avatars.
namespace experts {
inline constexpr int kCardHeight = 148;
inline constexpr int kGridCell = 332;
// Letter badges: eight gradient pairs, top-left colour first.
struct BadgeGradient {
    Color from;
    Color to;
};
inline constexpr BadgeGradient kBadgeGradients[8] = {
    {{0xFFE53935}, {0xFFF0625D}}, // red
    {{0xFFEF6C00}, {0xFFFF9800}}, // orange
    {{0xFF43A047}, {0xFF66BB6A}}, // green
    {{0xFF00897B}, {0xFF26A69A}}, // teal
    {{0xFF1E88E5}, {0xFF42A5F5}}, // blue
    {{0xFF3949AB}, {0xFF5C6BC0}}, // indigo
    {{0xFF8E24AA}, {0xFFAB47BC}}, // purple
    {{0xFFD81B60}, {0xFFEC407A}}, // pink
};
// The pair of `index` (taken modulo 8).
constexpr BadgeGradient badgeGradient(int index) { return kBadgeGradients[((index % 8) + 8) % 8]; }
inline constexpr Color updateAccent = palette::orange; // the "可更新" pill
inline constexpr Color cardBorder = palette::border;
inline constexpr Color cardBorderHover{0xFFA9B8FF};        // the primary blue, light
inline constexpr Color expertiseAccent = palette::primary; // areas of expertise in the dialog
} // namespace experts

// The feedback dialog and the feedback list.
namespace feedback {
inline constexpr int kDialogWidth = 560;
inline constexpr int kDialogMaxHeight = 620;
inline constexpr int kListHeight = 520;
inline constexpr int kContentLines = 5;
inline constexpr int kThumbSize = 76;
inline constexpr int kThumbCloseSize = 18;
inline constexpr Color requiredMark = palette::red;
inline constexpr Color label = palette::textDark;
inline constexpr Color fieldFill{0xFFF7F8FA};
inline constexpr Color fieldBorder = palette::border;
inline constexpr Color fieldFocus = palette::primary;
inline constexpr Color counter = palette::textHint;
inline constexpr Color tileBorder = palette::borderStrong;
inline constexpr Color tileFill = palette::fillSubtle;
inline constexpr Color tileContent = palette::textTertiary;
inline constexpr Color thumbClose{0x99000000}; // black at 60 % behind the white mark
inline constexpr Color optionFill = palette::fillSubtle;
inline constexpr Color optionNote = palette::textTertiary;
inline constexpr Color recordText = palette::textBody;
inline constexpr Color recordMeta = palette::textHint;
inline constexpr Color stateIcon = palette::borderStrong;
inline constexpr Color stateText = palette::textTertiary;
inline constexpr Color divider = palette::border;
} // namespace feedback

// Login screen.
namespace login {
inline constexpr Color backgroundStart{0xFFE8EDFF};   // the painted background, top left
inline constexpr Color backgroundEnd = palette::page; // … and bottom right
inline constexpr Color backgroundDisc{0x2E7B8CFF};    // the two soft discs on it
inline constexpr Color expiredCover{0xB3000000};      // black at 70 % over an expired code
inline constexpr int kCardMaxWidth = 720;
inline constexpr int kQrSize = 150;
inline constexpr int kFieldHeight = 40;
inline constexpr int kSendButtonWidth = 112;
} // namespace login

// Result cards: type colours, detail panels and dialogs.
namespace resultCard {
inline constexpr Color writtenRecords{0xFF4D6BFE};
inline constexpr Color legalConsult{0xFF1EA26E};
inline constexpr Color caseSearch{0xFFE63D7A};
inline constexpr Color contractReview{0xFFE26F1F};
inline constexpr Color factSearch{0xFF7C5BD9};
inline constexpr Color generic{0xFF667085};
inline constexpr double kTileOpacity = 0.10; // icon tile behind the type icon
inline constexpr double kSelectedBorderOpacity = 0.55;
inline constexpr Color cardBorder = palette::border;
inline constexpr Color dialogAccent = palette::blueDialog;
inline constexpr int kDialogMaxWidth = 760;
inline constexpr double kDialogMaxHeightFactor = 0.82;
inline constexpr int kCardTileSize = 36;
inline constexpr int kCardIconSize = 20;
// Validity badges of provisions (their own red and fills).
inline constexpr Color repealedRed{0xFFE5484D};
inline constexpr Color repealedRedFill{0xFFFCEBEC};
inline constexpr Color amendedBlueFill{0xFFEEF1FF};
// Search hits in a law's full text and the article holding the current one.
inline constexpr Color hitCurrent{0xFFFFB020};
inline constexpr Color currentArticleBorder{0xFFFFD479};
inline constexpr Color currentArticleFill{0xFFFFFBEF};
} // namespace resultCard

// The application shell: navigation frame, sidebar, user menu.
namespace shell {
inline constexpr int kSidebarWidth = 268;
inline constexpr int kSidebarCollapsedWidth = 76;
inline constexpr int kSidebarMinWindowWidth = 920; // narrower windows have no sidebar
inline constexpr int kSidebarLogoSize = 40;
inline constexpr int kSidebarToggleSize = 32;
inline constexpr int kNavRowHeight = 36;
inline constexpr int kSearchFieldHeight = 36;
inline constexpr int kAddCaseEntryHeight = 32;
inline constexpr int kSessionRowMinHeight = 40;
inline constexpr int kSessionTimeSlotWidth = 68;
inline constexpr int kRowActionSize = 24;
inline constexpr int kSessionMenuMinWidth = 92;
inline constexpr int kSessionMenuMaxWidth = 132;
inline constexpr int kNavTooltipDelayMs = 200;
inline constexpr int kUserMenuWidth = 216;
inline constexpr int kSnackBarRadius = 6;
inline constexpr int kUserMenuMaxHeight = 520;
inline constexpr int kUserMenuLogoSize = 28;
} // namespace shell

// The update check and update reminder cards of the main frame.
namespace update {
inline constexpr int kCardWidth = 300;
inline constexpr int kSlideMs = 300;
inline constexpr double kSlideShare = 0.3; // slides in from 30 % of its height below
inline constexpr Color card = palette::white;
inline constexpr Color cardBorder = palette::border;
inline constexpr Color title = palette::textStrong;
inline constexpr Color body = palette::textSecondary;
inline constexpr Color version = palette::primary;
inline constexpr Color accent = palette::primary;
inline constexpr Color success = palette::green;
inline constexpr Color error = palette::redError;
inline constexpr Color track = palette::border;
} // namespace update

// Workflow canvas and screen.
namespace workflow {
// Node types.
inline constexpr Color inputAccent{0xFF4C6FFF};
inline constexpr Color outputAccent{0xFF06C270};
inline constexpr Color llmAccent{0xFF7A5AF8};
inline constexpr Color codeAccent{0xFF0284C7};
inline constexpr Color otherAccent = palette::textTertiary;
// Run statuses: line colour, card fill, badge text and badge fill.
inline constexpr Color running{0xFFF79009};
inline constexpr Color runningFill{0xFFFFFAEB};
inline constexpr Color runningBadgeText{0xFFB54708};
inline constexpr Color runningBadgeFill{0xFFFEF0C7};
inline constexpr Color success{0xFF12B76A};
inline constexpr Color successFill{0xFFF6FEF9};
inline constexpr Color successBadgeText{0xFF027A48};
inline constexpr Color successBadgeFill{0xFFD1FADF};
inline constexpr Color failed{0xFFD92D20};
inline constexpr Color failedFill{0xFFFFF4F2};
inline constexpr Color failedBadgeText{0xFFB42318};
inline constexpr Color failedBadgeFill{0xFFFEE4E2};
// Selection, edges, the connection being dragged and the grid.
inline constexpr Color selection{0xFF6177FF};
inline constexpr Color draftConnection{0xFF98A2FF};
inline constexpr Color gridMajor{0xFFC9D2E3};
inline constexpr Color gridMinor{0xFFD8DDE9};
inline constexpr Color canvas = palette::page;
inline constexpr Color canvasBorder = palette::border;
inline constexpr Color cardBorder = palette::border;
inline constexpr Color cardFill = palette::white;
inline constexpr Color cardShadow{0x14101828};
inline constexpr Color portIdle = palette::textHint;
inline constexpr Color duration = palette::green;
inline constexpr Color subtitleFill = palette::fillGrey;
inline constexpr Color subtitleText = palette::textSecondary;
inline constexpr int kCanvasRadius = 12;
inline constexpr int kCardAnimationMs = 150;
inline constexpr int kPortAnimationMs = 120;
inline constexpr int kPanelWidth = 300;
} // namespace workflow

} // namespace theme
