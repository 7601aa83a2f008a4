/*
 * Builds one bubble's colour set from the speaker's role: a fixed background and foreground per
 * role, with the fills, rules, outline and the user's accent derived by darkening the background
 * in HSL. markdownStyle copies the text-related colours into the style the markdown renderer uses.
 */
#include "features/chat/ui/bubble_theme.h"

#include "ui/markdown/markdown_style.h"

namespace {

QColor withOpacity(QColor color, qreal opacity)
{
    // Scales the colour's existing alpha rather than replacing it, so an already translucent
    // colour becomes fainter still.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

QColor BubbleTheme::darken(const QColor &color, qreal amount)
{
    const QColor hsl = color.toHsl();
    // Lightness is clamped to 0..1: for example, lightness 0.1 darkened by 0.22 becomes 0 rather
    // than negative. Hue, saturation and alpha are kept.
    const float lightness = float(qBound(0.0, qreal(hsl.lightnessF()) - amount, 1.0));
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
}

BubbleTheme BubbleTheme::fromRole(bool isUser)
{
    BubbleTheme t;
    t.background = isUser ? QColor::fromRgba(0xFFF0F1F3) : QColor::fromRgba(0xFFFFFFFF);
    t.foreground = isUser ? QColor::fromRgba(0xFF333333) : withOpacity(QColor(Qt::black), 0.87);
    t.subtleFill = darken(t.background, 0.06);
    t.codeForeground = withOpacity(t.foreground, 0.95);
    t.quoteRule = darken(t.background, 0.22);
    t.outline = darken(t.background, 0.16);
    t.accent = isUser ? darken(t.background, 0.38) : QColor::fromRgba(0xFF2E6DB4);
    return t;
}

MarkdownStyle BubbleTheme::markdownStyle() const
{
    MarkdownStyle style;
    style.foreground = foreground;
    style.subtleFill = subtleFill;
    style.codeForeground = codeForeground;
    style.quoteRule = quoteRule;
    style.outline = outline;
    style.accent = accent;
    return style;
}
