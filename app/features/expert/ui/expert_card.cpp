/*
 * Draws and lays out one expert's card at a fixed height. The constructor builds the child
 * widgets: the avatar, the update pill when `hasUpdate` is set, a row of up to kMaxTags tag chips,
 * and the summon button, which it hands to the hover-reveal helper. place() positions these
 * children from the current size and runs again on every resize. paintEvent draws the rounded
 * frame and the text column from cached elided lines. A left press followed by a left release
 * inside the card emits tapped(), while the pill and the summon button forward their clicks as
 * their own signals.
 */
#include "features/expert/ui/expert_card.h"

#include "features/expert/public/expert_avatar.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/elided_lines.h"
#include "ui/widgets/hover_reveal.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The inset on every side. The text column starts at kPadding + kAvatar + kGap = 16 + 44 + 12 = 72
// px from the left edge.
constexpr int kPadding = 16;
constexpr int kAvatar = 44;
constexpr int kGap = 12;
constexpr int kTagHeight = 22;
constexpr int kTitleSize = 15;

// titleWidth() and paintEvent both measure with this font, so the pill sits exactly where the
// drawn title ends.
QFont titleFont() { return theme::font::ui(kTitleSize, QFont::DemiBold); }
QFont nameFont() { return theme::font::ui(theme::font::kSmall); }
QFont descFont() { return theme::font::ui(theme::font::kBody); }

// A blank description is replaced by placeholder text, so the description area never paints empty.
QString descriptionOf(const Expert &expert)
{
    return ui::isBlank(expert.expertDesc) ? QStringLiteral("（暂无描述）") : expert.expertDesc;
}

} // namespace

// m_hasTitle is declared before m_descriptionLines, so it is already set when it picks 1
// description line (the name line takes a row) or 2 lines. This keeps the text block within the
// fixed card height.
ExpertCard::ExpertCard(const Expert &expert, bool hasUpdate, QWidget *parent)
    : QWidget(parent), m_expert(expert), m_hasUpdate(hasUpdate), m_avatar(new ExpertAvatar(expert, kAvatar, this)),
      m_summon(new ui::Button(ui::ButtonStyle::filled, QStringLiteral("召唤"), this)),
      m_reveal(new ui::HoverReveal(this)), m_hasTitle(expert.hasTitle()), m_descriptionLines(m_hasTitle ? 1 : 2)
{
    // Read once: the texts come from the service and may be of any length.
    m_titleLine.setText(expert.displayTitle());
    m_nameLine.setText(expert.expertName);
    m_descriptionLines.setText(descriptionOf(expert));
    setObjectName(QStringLiteral("expertCard"));
    setFixedHeight(theme::experts::kCardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);

    // Without an update, m_pill stays null, and both titleWidth() and place() check for that.
    if (hasUpdate) {
        m_pill = new ui::Chip(QStringLiteral("可更新"), this);
        m_pill->setObjectName(QStringLiteral("expertUpdatePill"));
        m_pill->setLeadingIcon("upgrade"_icon);
        m_pill->setAccent(theme::experts::updateAccent);
        m_pill->setSelected(true);
        m_pill->setChipHeight(20);
        m_pill->setFontSize(theme::font::kCaption);
        m_pill->setToolTip(QStringLiteral("有新版本，点击更新"));
        connect(m_pill, &QAbstractButton::clicked, this, &ExpertCard::updateRequested);
    }

    if (!expert.tags.isEmpty()) {
        // Tags that do not fit are cut off by the row's edge, never wrapped.
        m_tagRow = new QWidget(this);
        m_tagRow->setObjectName(QStringLiteral("expertTags"));
        // Clicks on the tags fall through to the card, so they still count as a tap.
        m_tagRow->setAttribute(Qt::WA_TransparentForMouseEvents);
        int x = 0;
        // Each chip is placed at the running x, with a 6 px gap after it. For widths of 40 and 50,
        // the chips start at x = 0 and x = 46. Any chip past the row's width is clipped by the
        // geometry that place() gives the row.
        for (const QString &tag : expert.tags.mid(0, kMaxTags)) {
            auto *chip = new ui::Chip(tag, m_tagRow);
            chip->setInteractive(false);
            chip->setChipHeight(kTagHeight);
            chip->setFontSize(theme::font::kCaption);
            chip->setGeometry(x, 0, chip->sizeHint().width(), kTagHeight);
            x += chip->sizeHint().width() + 6;
        }
    }

    m_summon->setObjectName(QStringLiteral("expertSummon"));
    m_summon->setButtonSize(ui::ButtonSize::small);
    m_summon->setLeadingIcon("auto_awesome"_icon);
    connect(m_summon, &QAbstractButton::clicked, this, &ExpertCard::summonRequested);
    m_reveal->addRevealed(m_summon);
    // Lays the children out for the current size. resizeEvent repeats this for every later size.
    place();
}

QAbstractButton *ExpertCard::summonButton() const { return m_summon; }
QAbstractButton *ExpertCard::updatePill() const { return m_pill; }

QSize ExpertCard::sizeHint() const { return QSize(theme::experts::kGridCell, theme::experts::kCardHeight); }

int ExpertCard::textLeft() const { return kPadding + kAvatar + kGap; }

// room = width − 72 − 16, less the pill's width + 8 when there is a pill; for a 332 px card
// without a pill, room is 244. The title is elided to room, and its measured advance is returned,
// capped at room, so a short title leaves the pill right beside it.
int ExpertCard::titleWidth() const
{
    const int room = width() - textLeft() - kPadding - (m_pill ? m_pill->sizeHint().width() + 8 : 0);
    const QString shown = ui::lineSizedStart(m_titleLine.text(), titleFont(), qMax(0, room)).toString();
    return qMin(QFontMetrics(titleFont()).horizontalAdvance(shown), qMax(0, room));
}

void ExpertCard::place()
{
    m_avatar->move(kPadding, kPadding);
    const int titleHeight = QFontMetrics(titleFont()).height();
    // The pill starts 8 px after the visible title and is centred vertically on the title line.
    if (m_pill) {
        const QSize pill = m_pill->sizeHint();
        m_pill->setGeometry(textLeft() + titleWidth() + 8, kPadding + (titleHeight - pill.height()) / 2, pill.width(),
                            pill.height());
    }
    // The tag row spans the inner width along the bottom edge, where it overlaps the summon
    // button.
    if (m_tagRow)
        m_tagRow->setGeometry(kPadding, height() - kPadding - kTagHeight, width() - 2 * kPadding, kTagHeight);
    const QSize button = m_summon->sizeHint();
    m_summon->setGeometry(width() - kPadding - button.width(), height() - kPadding - button.height(), button.width(),
                          button.height());
    // Keeps the summon button above the tag row that shares its bottom strip.
    m_summon->raise();
}

void ExpertCard::resizeEvent(QResizeEvent *) { place(); }

void ExpertCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = theme::metrics::kRadiusCard;
    QPainterPath card;
    // The half-pixel inset keeps the 1 px border stroke inside the widget's bounds.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(card, QColor(theme::palette::white));
    // m_hovered is set by enterEvent and leaveEvent, which also call update() so the border
    // repaints.
    p.setPen(QPen(QColor(m_hovered ? theme::experts::cardBorderHover : theme::experts::cardBorder), 1));
    p.drawPath(card);

    const int left = textLeft();
    const int room = width() - left - kPadding;
    int y = kPadding;

    const QFontMetrics title(titleFont());
    p.setFont(titleFont());
    p.setPen(QColor(theme::palette::textDark));
    // The title gets titleRoom rather than room, so it never runs under the pill.
    const int titleRoom = titleWidth();
    p.drawText(QRect(left, y, titleRoom, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_titleLine.lines(titleFont(), titleRoom).value(0));
    y += title.height() + 2;

    // The name line is drawn only for experts with a title. Without one, only a 4 px gap separates
    // the title from the description.
    if (m_hasTitle) {
        const QFontMetrics name(nameFont());
        p.setFont(nameFont());
        p.setPen(QColor(theme::palette::textTertiary));
        p.drawText(QRect(left, y, room, name.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_nameLine.lines(nameFont(), room).value(0));
        y += name.height() + 4;
    } else {
        y += 4;
    }

    const QFontMetrics desc(descFont());
    p.setFont(descFont());
    p.setPen(QColor(theme::palette::textSecondary));
    // The number of lines is capped by the cache's limit of 1 or 2 set in the constructor.
    const QStringList lines = m_descriptionLines.lines(descFont(), room);
    for (const QString &line : lines) {
        p.drawText(QRect(left, y, room, desc.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += desc.lineSpacing();
    }
}

void ExpertCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ExpertCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// A release counts as a tap only after a left press and only inside the card. Dragging out before
// releasing cancels the tap, and m_pressed is reset either way.
void ExpertCard::mousePressEvent(QMouseEvent *event) { m_pressed = event->button() == Qt::LeftButton; }

void ExpertCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap)
        Q_EMIT tapped();
}
