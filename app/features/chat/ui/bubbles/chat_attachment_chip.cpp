/*
 * Paints one attachment as a fixed-height chip: a translucent fill and outline from the bubble's
 * colours, a file icon, and the file name elided to the space left. The name is derived once in
 * the constructor. sizeHint asks for the name's natural width capped at kMaxWidth, while shownName
 * elides against the actual width at paint time.
 */
#include "features/chat/ui/bubbles/chat_attachment_chip.h"

#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/markdown/markdown_style.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHeight = 28;
constexpr int kPadding = 10;
constexpr int kIconSize = 14;
constexpr int kGap = 6;

QFont chipFont() { return theme::font::ui(theme::font::kSmall); }

} // namespace

ChatAttachmentChip::ChatAttachmentChip(const QString &path, const BubbleTheme &colors, QWidget *parent)
    : QWidget(parent), m_path(path), m_colors(colors)
{
    setObjectName(QStringLiteral("chatAttachmentChip"));
    // Paths may use either separator (a file attached on another system).
    QString name = path;
    // Backslashes become slashes so QFileInfo finds the base name on any system; for example, a
    // Windows-style path to a.txt gives a.txt.
    name.replace(u'\\', u'/');
    m_name = QFileInfo(name).fileName();
    // A path ending in a separator has no file name, so the whole path is shown instead.
    if (m_name.isEmpty())
        m_name = path;
    setToolTip(path);
}

QString ChatAttachmentChip::shownName() const
{
    // The room left after both paddings, the icon and the gap. qMax keeps it at zero or more on a
    // very narrow chip.
    const int available = width() - 2 * kPadding - kIconSize - kGap;
    return QFontMetrics(chipFont()).elidedText(m_name, Qt::ElideRight, qMax(0, available));
}

QSize ChatAttachmentChip::sizeHint() const
{
    // For example, a 100 px name gives 20 + 14 + 6 + 100 + 1 = 141 px. A name of 240 px or more
    // hits the 280 px cap.
    const int natural = 2 * kPadding + kIconSize + kGap + QFontMetrics(chipFont()).horizontalAdvance(m_name) + 1;
    return {qMin(natural, kMaxWidth), kHeight};
}

void ChatAttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, theme::metrics::kRadius, theme::metrics::kRadius);
    // The alpha factors give the chip fill and border percentages listed in BubbleTheme.
    p.fillPath(path, MarkdownStyle::withAlpha(m_colors.subtleFill, 0.72));
    p.setPen(QPen(MarkdownStyle::withAlpha(m_colors.outline, 0.75), 1));
    p.drawPath(path);
    ui::paintIcon(p, "insert_drive_file_outlined"_icon, m_colors.foreground,
                  QRectF(kPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize));
    p.setFont(chipFont());
    p.setPen(m_colors.foreground);
    const int x = kPadding + kIconSize + kGap;
    p.drawText(QRect(x, 0, width() - x - kPadding, height()), Qt::AlignVCenter | Qt::AlignLeft, shownName());
}
