#include "ui/markdown/markdown_style.h"

QFont MarkdownStyle::font(qreal px, bool bold, bool italic) const
{
    QFont f(fontFamily);
    f.setPixelSize(qRound(px));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

QFont MarkdownStyle::monospaceFont(qreal px) const
{
    QFont f;
    f.setFamilies({monospaceFamily, QString::fromLatin1(theme::font::kMonospaceCjk)});
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(qRound(px));
    return f;
}

QColor MarkdownStyle::withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}
