/*
 * Builds one bubble's colours by role from the theme's chat values. The subtle fill, quote rule,
 * outline and the user's accent are derived by darkening the background with theme::darken.
 * markdownStyle copies the set into a MarkdownStyle for the bubble's markdown.
 */
#include "features/chat/ui/bubbles/bubble_theme.h"

#include "ui/look/theme.h"
#include "ui/markdown/markdown_style.h"

BubbleTheme BubbleTheme::fromRole(bool isUser)
{
    namespace c = theme::chat;
    BubbleTheme t;
    t.background = isUser ? c::userBackground : c::assistantBackground;
    t.foreground = isUser ? c::userForeground : c::assistantForeground;
    t.subtleFill = theme::darken(t.background, c::kSubtleFillDarken);
    t.codeForeground = MarkdownStyle::withAlpha(t.foreground, c::kCodeForegroundOpacity);
    t.quoteRule = theme::darken(t.background, c::kQuoteRuleDarken);
    t.outline = theme::darken(t.background, c::kOutlineDarken);
    // Only the user side derives its accent from its own background; the assistant side uses the
    // theme's fixed accent colour.
    t.accent = isUser ? theme::darken(t.background, c::kUserAccentDarken) : QColor(c::assistantAccent);
    return t;
}

MarkdownStyle BubbleTheme::markdownStyle() const
{
    // The background is not copied; the style carries only the colours used for the text and its
    // decorations.
    MarkdownStyle style;
    style.foreground = foreground;
    style.subtleFill = subtleFill;
    style.codeForeground = codeForeground;
    style.quoteRule = quoteRule;
    style.outline = outline;
    style.accent = accent;
    return style;
}
