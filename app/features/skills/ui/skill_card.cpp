/*
 * Paints a skill card by hand: a rounded white body whose border changes on hover, a square badge
 * coloured through skillstore::badgeColorIndex, then a title and up to two description lines
 * centred together vertically. A trailing slot on the right is shared by a child install button, a
 * child spinner or a painted check mark, and resizeEvent keeps the children in it. A left press
 * and release inside the card emits tapped; the button emits installRequested.
 */
#include "features/skills/ui/skill_card.h"

#include "features/skills/models/skill_store_rules.h"
#include "ui/look/icons.h"
#include "ui/look/theme_stores.h"
#include "ui/widgets/elided_lines_cache.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/spinner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// kPadding is the margin on both sides; kTrailing is the side of the square trailing slot.
constexpr int kPadding = 14;
constexpr int kTrailing = 28;

} // namespace

SkillCard::SkillCard(const QString &title, const QString &description, const QString &badgeLetter,
                     const QString &badgeSeed, StoreCardState storeState, QWidget *parent)
    : QWidget(parent), m_title(title), m_badgeLetter(badgeLetter), m_badgeColor(skillstore::badgeColorIndex(badgeSeed)),
      m_storeState(storeState)
{
    // The lines trim the text themselves: no copy of a long description.
    m_titleLine.setText(title);
    m_descriptionLines.setText(ui::isBlank(description) ? QStringLiteral("（无描述）") : description);
    setObjectName(QStringLiteral("skillCard"));
    setAttribute(Qt::WA_Hover);
    setCursor(storeState == StoreCardState::installing ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setToolTip(ui::toolTipText(title));
    // Only an installable card gets a button and only an installing one a spinner. The check mark
    // is painted, and a card with no store state leaves the slot empty.
    if (storeState == StoreCardState::installable) {
        auto *install = new ui::IconButton("download_outlined"_icon, QStringLiteral("下载并安装"), kTrailing, this);
        install->setObjectName(QStringLiteral("skillInstall"));
        install->setIconColor(theme::palette::primary);
        connect(install, &QAbstractButton::clicked, this, &SkillCard::installRequested);
        m_install = install;
    } else if (storeState == StoreCardState::installing) {
        m_spinner = new ui::Spinner(theme::metrics::kIconLarge, this);
        m_spinner->setObjectName(QStringLiteral("skillInstalling"));
    }
}

QRect SkillCard::trailingRect() const
{
    // For a 400×86 card, the slot is at x = 400 - 14 - 28 = 358 and y = (86 - 28) / 2 = 29, 28 px
    // square.
    return QRect(width() - kPadding - kTrailing, (height() - kTrailing) / 2, kTrailing, kTrailing);
}

void SkillCard::resizeEvent(QResizeEvent *)
{
    if (m_install)
        m_install->setGeometry(trailingRect());
    if (m_spinner) {
        const QRect r = trailingRect();
        const int d = theme::metrics::kIconLarge;
        // The spinner, kIconLarge square, is centred inside the slot.
        m_spinner->setGeometry(r.x() + (r.width() - d) / 2, r.y() + (r.height() - d) / 2, d, d);
    }
}

void SkillCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset puts the 1 px stroke on whole pixels so the widget edge does not clip
    // it.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::metrics::kRadiusCard,
                        theme::metrics::kRadiusCard);
    p.fillPath(card, QColor(theme::palette::white));
    p.setPen(QPen(QColor(m_hovered ? theme::skills::cardBorderHover : theme::skills::cardBorder), 1));
    p.drawPath(card);

    const int badge = theme::skills::kBadgeSize;
    const QRectF badgeRect(kPadding, (height() - badge) / 2.0, badge, badge);
    const auto [fill, border] = theme::skills::badgePair(m_badgeColor);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badgeRect.adjusted(0.5, 0.5, -0.5, -0.5), theme::metrics::kRadius,
                             theme::metrics::kRadius);
    p.fillPath(badgePath, QColor(fill));
    p.setPen(QPen(QColor(border), 1));
    p.drawPath(badgePath);
    p.setPen(QColor(theme::palette::white));
    p.setFont(theme::font::ui(theme::font::kHeading, QFont::Bold));
    p.drawText(badgeRect, Qt::AlignCenter, m_badgeLetter);

    const int left = kPadding + badge + 12;
    // Text stops 8 px short of the trailing slot unless the card has no store state. At width 400,
    // right is 400 - 14 - 36 = 350; qMax keeps a very narrow card at zero width.
    const int right = width() - kPadding - (m_storeState == StoreCardState::none ? 0 : kTrailing + 8);
    const int textWidth = qMax(0, right - left);
    const QFont titleFont = theme::font::ui(theme::font::kText, QFont::DemiBold);
    const QFont bodyFont = theme::font::ui(theme::font::kSmall);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics bodyMetrics(bodyFont);
    const QStringList lines = m_descriptionLines.lines(bodyFont, textWidth);
    const int bodyLine = bodyMetrics.lineSpacing();
    // Title, a 4 px gap and the description lines form one block, so a one-line description still
    // centres the pair.
    const int blockHeight = titleMetrics.height() + 4 + int(lines.size()) * bodyLine;
    int y = (height() - blockHeight) / 2;
    p.setFont(titleFont);
    p.setPen(QColor(theme::palette::textDark));
    p.drawText(QRect(left, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_titleLine.lines(titleFont, textWidth).value(0));
    y += titleMetrics.height() + 4;
    p.setFont(bodyFont);
    p.setPen(QColor(theme::palette::textTertiary));
    for (const QString &line : lines) {
        p.drawText(QRect(left, y, textWidth, bodyLine), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += bodyLine;
    }

    // The check mark is inset 4 px inside the slot.
    if (m_storeState == StoreCardState::installed)
        ui::paintIcon(p, "check_circle"_icon, theme::skills::installed, QRectF(trailingRect()).adjusted(4, 4, -4, -4));
}

void SkillCard::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void SkillCard::leaveEvent(QEvent *)
{
    m_hovered = false;
    // Leaving drops a pending press, so pressing, leaving and returning before release is not a
    // tap.
    m_pressed = false;
    update();
}

void SkillCard::mousePressEvent(QMouseEvent *event) { m_pressed = event->button() == Qt::LeftButton; }

void SkillCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs a left press followed by a left release inside the card.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap)
        Q_EMIT tapped();
}
