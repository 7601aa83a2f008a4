/*
 * A fixed-size square widget whose single child, a NetworkImage covering it, shows the expert's
 * picture and paints the letter badge as its fallback. setExpert replaces both the address and the
 * fallback, so the badge always belongs to the last expert set.
 */
#include "features/expert/public/expert_avatar.h"

#include "features/expert/models/expert_store_rules.h"
#include "ui/look/theme.h"
#include "ui/widgets/network_image.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
// The radius scales with size, e.g. 44 px gives 10; paintBadge uses the same formula, so the badge
// and the picture share their corners.
qreal cornerRadius(int size) { return size / 4.4; }
} // namespace

ExpertAvatar::ExpertAvatar(const Expert &expert, int size, QWidget *parent)
    : QWidget(parent), m_image(new ui::NetworkImage(this)), m_size(size)
{
    setObjectName(QStringLiteral("expertAvatar"));
    setFixedSize(size, size);
    m_image->setGeometry(0, 0, size, size);
    m_image->setCornerRadius(cornerRadius(size));
    m_image->setFit(ui::NetworkImage::Fit::cover);
    setExpert(expert);
}

void ExpertAvatar::setExpert(const Expert &expert)
{
    m_expert = expert;
    // The lambda captures its own copy of expert by value, independent of m_expert.
    m_image->setFallback([expert](QPainter &painter, const QRect &rect) { paintBadge(painter, rect, expert); });
    m_image->setAddress(expert.avatarUrl.trimmed());
    m_image->update();
}

void ExpertAvatar::paintBadge(QPainter &painter, const QRect &rect, const Expert &expert)
{
    const auto [from, to] = theme::experts::badgeGradient(expertstore::badgeColorIndex(expert));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    QPainterPath square;
    const qreal radius = cornerRadius(rect.width());
    square.addRoundedRect(QRectF(rect), radius, radius);
    painter.fillPath(square, gradient);
    painter.setPen(QColor(theme::palette::white));
    // The letter size is 42% of the width, e.g. 18 px for 44, and never below 1.
    painter.setFont(theme::font::ui(qMax(1, qRound(rect.width() * 0.42)), QFont::Bold));
    painter.drawText(rect, Qt::AlignCenter, expertstore::badgeText(expert));
    painter.restore();
}
