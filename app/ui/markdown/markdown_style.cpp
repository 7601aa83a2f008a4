#include "ui/markdown/markdown_style.h"

#include <cmath>

QFont MarkdownStyle::font(qreal px, bool bold, bool italic) const
{
    QFont f(fontFamily);
    setSize(f, px);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

QFont MarkdownStyle::monospaceFont(qreal px) const
{
    QFont f;
    f.setFamilies({monospaceFamily, QString::fromLatin1(theme::font::kMonospaceCjk)});
    f.setStyleHint(QFont::Monospace);
    setSize(f, px);
    return f;
}

void MarkdownStyle::setSize(QFont &font, qreal px)
{
    // Pixel sizes are whole; a fractional one (12.5) goes in as points at the
    // 96 dpi the sizes assume.
    if (px == std::floor(px))
        font.setPixelSize(int(px));
    else
        font.setPointSizeF(px * 72.0 / 96.0);
}

QColor MarkdownStyle::withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}
