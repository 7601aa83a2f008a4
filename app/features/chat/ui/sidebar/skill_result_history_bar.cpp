/*
 * Drives the sideways history strip. setInputs keeps one chip per card id, reusing existing chips
 * and putting them in list order. It then hands the scroll decision to afterLayout on a zero-delay
 * timer, so the row's width and the bar's range are settled first. A QScrollArea with hidden bars
 * holds the fixed-size chip row inside m_stripBox, which has no layout. The two arrow overlays are
 * placed by hand over its ends. The scroll bar's value and range changes drive the arrows'
 * visibility. All movement goes through animateTo (eased) or jumpTo (immediate), both clamped to
 * the bar's range.
 */
#include "features/chat/ui/sidebar/skill_result_history_bar.h"

#include "features/result_cards/public/result_card_display_config.h"
#include "ui/look/icons.h"
#include "ui/look/motion.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

namespace {
// Shared by the box, the chips and the arrows, so the arrows cover the chips' full height.
constexpr int kStripHeight = 26;
constexpr int kChipGap = 6;
constexpr int kChipTextMax = 110;
constexpr int kArrowButton = 20;
constexpr int kScrollMs = 220;
// With a viewport 200 px wide, one arrow tap moves int(200 * 0.7) = 140 px.
constexpr double kPageShare = 0.7;

QString chipTitle(const ResultCardData &card)
{
    const QString title = card.title.trimmed();
    // A blank or whitespace-only title falls back to the label of the card's type.
    return title.isEmpty() ? resolveResultCardTypeMeta(card.cardType).label : title;
}
} // namespace

SkillResultHistoryArrow::SkillResultHistoryArrow(bool forward, QWidget *parent) : QWidget(parent), m_forward(forward)
{
    setObjectName(forward ? QStringLiteral("historyArrowRight") : QStringLiteral("historyArrowLeft"));
    setFixedSize(kBandWidth, kStripHeight);
    setCursor(Qt::PointingHandCursor);
}

void SkillResultHistoryArrow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // White at the strip's edge fading towards the chips.
    QLinearGradient band(m_forward ? QPointF(width(), 0) : QPointF(0, 0),
                         m_forward ? QPointF(0, 0) : QPointF(width(), 0));
    // Stop 0 is at the strip's outer edge: the right edge for the forward arrow, the left edge for
    // the back arrow.
    band.setColorAt(0, QColor(theme::palette::white));
    band.setColorAt(1, QColor(theme::palette::white.withOpacity(0)));
    p.fillRect(rect(), band);
    // The circle sits flush with the outer edge. For the forward arrow, x = 28 - 20 = 8. It is
    // centred vertically: y = (26 - 20) / 2 = 3.
    const QRectF button(m_forward ? width() - kArrowButton : 0, (height() - kArrowButton) / 2.0, kArrowButton,
                        kArrowButton);
    p.setPen(QPen(QColor(theme::palette::border), 1));
    p.setBrush(QColor(theme::palette::white));
    // The half-pixel inset keeps the 1 px pen inside the 20 px square instead of clipping on its
    // edges.
    p.drawEllipse(button.adjusted(0.5, 0.5, -0.5, -0.5));
    ui::paintIcon(p, m_forward ? "chevron_right"_icon : "chevron_left"_icon, theme::palette::textTertiary,
                  button.adjusted(3, 3, -3, -3));
}

void SkillResultHistoryArrow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release inside the widget counts, so pressing and then dragging off cancels the
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

SkillResultHistoryBar::SkillResultHistoryBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("skillResultHistoryBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("historyCount"));
    ui::setTextRole(m_count, {theme::font::ui(theme::font::kSmall), theme::palette::textTertiary});
    row->addWidget(m_count);

    // The box has no layout. placeArrows sizes the scroll area to it and puts the arrows on top,
    // so the arrows overlap the chips rather than taking room beside them.
    m_stripBox = new QWidget(this);
    m_stripBox->setFixedHeight(kStripHeight);
    row->addWidget(m_stripBox, 1);
    m_strip = new QScrollArea(m_stripBox);
    m_strip->setObjectName(QStringLiteral("historyStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable, together with the row's fixed-size layout, keeps the row at its natural
    // width. That lets it be wider than the viewport and scroll.
    m_strip->setWidgetResizable(false);
    m_strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_row = new QWidget(m_strip);
    m_row->setObjectName(QStringLiteral("historyChips"));
    auto *chips = new QHBoxLayout(m_row);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(kChipGap);
    chips->setSizeConstraint(QLayout::SetFixedSize);
    m_strip->setWidget(m_row);
    // The viewport and the row are watched for wheel events, and the box for resizes (see
    // eventFilter).
    m_strip->viewport()->installEventFilter(this);
    m_strip->viewport()->setAutoFillBackground(false);
    m_row->installEventFilter(this);
    m_stripBox->installEventFilter(this);

    m_left = new SkillResultHistoryArrow(false, m_stripBox);
    m_right = new SkillResultHistoryArrow(true, m_stripBox);
    m_left->hide();
    m_right->hide();
    connect(m_left, &SkillResultHistoryArrow::clicked, this, [this] { scrollByPage(false); });
    connect(m_right, &SkillResultHistoryArrow::clicked, this, [this] { scrollByPage(true); });

    // Animates the bar's value directly, so every frame also fires valueChanged and refreshes the
    // arrows.
    m_animation = new QPropertyAnimation(m_strip->horizontalScrollBar(), "value", this);
    m_animation->setDuration(kScrollMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_strip->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateArrows(); });
    connect(m_strip->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateArrows(); });
}

QString SkillResultHistoryBar::countText() const { return m_count->text(); }

QScrollBar *SkillResultHistoryBar::stripScrollBar() const { return m_strip->horizontalScrollBar(); }

// Follows m_cards' order and skips ids whose chip pointer has gone null.
QList<ui::Chip *> SkillResultHistoryBar::chips() const
{
    QList<ui::Chip *> out;
    for (const ResultCardData &card : m_cards)
        if (ui::Chip *chip = m_chips.value(card.id))
            out << chip;
    return out;
}

ui::Chip *SkillResultHistoryBar::chipFor(const ResultCardData &card)
{
    // Cards sharing an id share one chip. setInputs leaves that chip at the index of the id's last
    // card, wired to that card.
    ui::Chip *chip = m_chips.value(card.id);
    if (!chip) {
        chip = new ui::Chip(QString(), m_row);
        chip->setObjectName(QStringLiteral("historyChip"));
        chip->setChipHeight(kStripHeight);
        chip->setMaxTextWidth(kChipTextMax);
        chip->setFontSize(theme::font::kSmall);
        chip->setSelectedTextColor(theme::palette::textDark);
        m_chips.insert(card.id, chip);
    }
    const ResultCardTypeMeta &meta = resolveResultCardTypeMeta(card.cardType);
    chip->setText(chipTitle(card));
    chip->setToolTip(chipTitle(card));
    chip->setLeadingIcon(meta.icon);
    chip->setAccent(meta.color);
    // Drops this chip's earlier clicked connection to the bar. A reused chip then emits only the
    // card it was last given, once per click.
    chip->disconnect(this);
    connect(chip, &QAbstractButton::clicked, this, [this, card] { Q_EMIT cardSelected(card); });
    return chip;
}

void SkillResultHistoryBar::setInputs(const QList<ResultCardData> &cards, const std::optional<QString> &selectedId)
{
    // Both are measured against the previous inputs before they are replaced. grew compares sizes
    // only, so swapping one card for two different ones still counts as growth.
    const bool selectionChanged = selectedId != m_selectedId;
    const bool grew = cards.size() > m_cards.size();
    m_cards = cards;
    m_selectedId = selectedId;
    m_count->setText(QStringLiteral("历史 ") + QString::number(cards.size()));

    // Chips of cards that left the list go; the others are kept, in list order.
    QSet<QString> ids;
    for (const ResultCardData &card : cards)
        ids.insert(card.id);
    // deleteLater defers destruction to the event loop, so a chip is not destroyed while one of
    // its own signals is still being handled.
    for (auto it = m_chips.begin(); it != m_chips.end();) {
        if (!ids.contains(it.key())) {
            if (it.value())
                it.value()->deleteLater();
            it = m_chips.erase(it);
        } else {
            ++it;
        }
    }
    auto *layout = static_cast<QHBoxLayout *>(m_row->layout());
    // Removing and reinserting at i moves kept chips into list order. For a new chip, which is
    // parented to m_row but not yet in the layout, the removal does nothing.
    for (int i = 0; i < cards.size(); ++i) {
        ui::Chip *chip = chipFor(cards.at(i));
        chip->setSelected(selectedId && *selectedId == cards.at(i).id);
        layout->removeWidget(chip);
        layout->insertWidget(i, chip);
    }
    // Settles the row's size now, so the scroll range it implies is in place by the time
    // afterLayout runs.
    layout->activate();
    m_row->adjustSize();

    // Once laid out: the arrows, then the selection or the end brought into
    // view. Changes before that are taken together.
    m_pendingFirst = m_pendingFirst || !m_laidOut;
    m_pendingSelection = m_pendingSelection || selectionChanged;
    m_pendingGrew = m_pendingGrew || grew;
    m_laidOut = true;
    // At most one timer is pending, however many setInputs calls come in between.
    if (!m_pendingScheduled) {
        m_pendingScheduled = true;
        QTimer::singleShot(0, this, [this] { afterLayout(); });
    }
}

void SkillResultHistoryBar::afterLayout()
{
    // Each flag is cleared as it is read, so the next setInputs starts from nothing pending.
    const bool first = std::exchange(m_pendingFirst, false);
    const bool selectionChanged = std::exchange(m_pendingSelection, false);
    const bool grew = std::exchange(m_pendingGrew, false);
    m_pendingScheduled = false;
    placeArrows();
    updateArrows();
    QScrollBar *bar = m_strip->horizontalScrollBar();
    // The first layout only picks the end or the selection, whatever else was pending.
    if (first) {
        if (!m_selectedId)
            jumpTo(bar->maximum());
        else
            centreSelected();
        return;
    }
    // A selection cleared along with new cards jumps to the end. A selection cleared without new
    // cards leaves the strip where it is.
    if (selectionChanged && m_selectedId)
        centreSelected();
    else if (grew)
        jumpTo(bar->maximum());
}

void SkillResultHistoryBar::centreSelected()
{
    // A selected id that matches no chip scrolls nothing.
    ui::Chip *chip = m_selectedId ? m_chips.value(*m_selectedId).data() : nullptr;
    if (!chip)
        return;
    // The chip's geometry is in m_row's coordinates, which are the scroll content's. With its
    // centre at x = 400 and a 200 px viewport, the target is 300, and animateTo clamps that to the
    // range.
    const int middle = chip->geometry().center().x() - m_strip->viewport()->width() / 2;
    animateTo(middle);
}

void SkillResultHistoryBar::scrollByPage(bool forward)
{
    QScrollBar *bar = m_strip->horizontalScrollBar();
    // From where a running animation is heading, so quick taps add up.
    const int from =
        m_animation->state() == QAbstractAnimation::Running ? m_animation->endValue().toInt() : bar->value();
    const int step = int(m_strip->viewport()->width() * kPageShare);
    animateTo(from + (forward ? step : -step));
}

void SkillResultHistoryBar::animateTo(int offset)
{
    QScrollBar *bar = m_strip->horizontalScrollBar();
    const int target = std::clamp(offset, 0, bar->maximum());
    m_animation->stop();
    // With animations frozen, or nothing to move, the value is set directly.
    if (ui::animationsFrozen() || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    m_animation->setStartValue(bar->value());
    m_animation->setEndValue(target);
    m_animation->start();
}

void SkillResultHistoryBar::jumpTo(int offset)
{
    m_animation->stop();
    QScrollBar *bar = m_strip->horizontalScrollBar();
    bar->setValue(std::clamp(offset, 0, bar->maximum()));
}

void SkillResultHistoryBar::updateArrows()
{
    const QScrollBar *bar = m_strip->horizontalScrollBar();
    // Being within 1 px of either end counts as at that end. A maximum of 0 hides both arrows.
    const bool left = bar->value() > 1;
    const bool right = bar->value() < bar->maximum() - 1;
    // Redrawn only when one of them changes.
    if (left == m_canScrollLeft && right == m_canScrollRight)
        return;
    m_canScrollLeft = left;
    m_canScrollRight = right;
    m_left->setVisible(left);
    m_right->setVisible(right);
    // Keeps both arrows stacked above the scroll area, their sibling in the box.
    m_left->raise();
    m_right->raise();
}

void SkillResultHistoryBar::placeArrows()
{
    m_strip->setGeometry(m_stripBox->rect());
    m_left->move(0, 0);
    // The right arrow's left edge is the box width minus its 28 px band.
    m_right->move(m_stripBox->width() - m_right->width(), 0);
}

void SkillResultHistoryBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The bar's own resize can change the box's width, so the overlays are placed again here as
    // well.
    placeArrows();
    updateArrows();
}

bool SkillResultHistoryBar::eventFilter(QObject *watched, QEvent *event)
{
    // This does not return, so the resize still reaches the base handler.
    if (watched == m_stripBox && event->type() == QEvent::Resize) {
        placeArrows();
        updateArrows();
    }
    if ((watched == m_strip->viewport() || watched == m_row) && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Vertical movement first, else horizontal; no movement, nothing.
        const QPoint pixels = wheel->pixelDelta();
        // Halving the angle makes one 120-unit wheel notch move 60 px. A trackpad's pixel delta,
        // when present, is used as it is.
        const QPoint angle = wheel->angleDelta() / 2;
        const QPoint delta = pixels.isNull() ? angle : pixels;
        const int amount = delta.y() != 0 ? delta.y() : delta.x();
        if (amount == 0)
            return true;
        // Subtracting means wheeling down or swiping left (negative amount) moves the strip right.
        // It jumps without animating so the strip tracks the input. Returning true keeps the
        // scroll area from also handling the event.
        jumpTo(m_strip->horizontalScrollBar()->value() - amount);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
