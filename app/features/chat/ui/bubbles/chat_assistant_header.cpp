/*
 * Paints the assistant's name line: a filled circle holding the application logo, with a fixed
 * name beside it, below a kTopGap strip. sizeHint and paintEvent compute the same row height, the
 * larger of the avatar size and the font height, so the painted content fits the reported size.
 */
#include "features/chat/ui/bubbles/chat_assistant_header.h"

#include "ui/look/app_logo.h"
#include "ui/look/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QString kName = QStringLiteral("Miravel");
constexpr int kNameGap = 8;

QFont nameFont() { return theme::font::ui(theme::font::kText, QFont::DemiBold); }

} // namespace

ChatAssistantHeader::ChatAssistantHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatAssistantHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ChatAssistantHeader::sizeHint() const
{
    const QFontMetrics fm(nameFont());
    // Width is avatar, gap and the name's advance; height is the top gap plus the row.
    const int row = qMax(theme::chat::kAvatarSize, fm.height());
    return {theme::chat::kAvatarSize + kNameGap + fm.horizontalAdvance(kName), kTopGap + row};
}

void ChatAssistantHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int size = theme::chat::kAvatarSize;
    const QFontMetrics fm(nameFont());
    const int row = qMax(size, fm.height());
    // The avatar is centred in the row. For example, a font 4 px taller than the avatar puts the
    // avatar 2 px below the row's top.
    const QRectF avatar(0, kTopGap + (row - size) / 2.0, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(theme::palette::avatarFill));
    p.drawEllipse(avatar);
    // The logo is drawn over the filled circle at the widget's device pixel ratio; the last
    // argument is half the size, the circle's radius.
    p.drawPixmap(avatar.topLeft(), ui::appLogo(size, devicePixelRatioF(), size / 2.0));
    p.setFont(nameFont());
    p.setPen(QColor(theme::chat::assistantName));
    p.drawText(QRectF(size + kNameGap, kTopGap, width() - size - kNameGap, row), Qt::AlignVCenter | Qt::AlignLeft,
               kName);
}
