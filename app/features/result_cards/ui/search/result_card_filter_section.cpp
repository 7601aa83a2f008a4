/*
 * Builds the collapsible chip filter shown above a search list. setFilter stores the filter and
 * the chosen keys, updates the count badge, shows or hides the whole section, and rebuilds the
 * chip body from scratch. setExpanded swaps the arrows and shows or hides the body, and fitBody
 * fixes the body's height to what the wrapped chips need, capped at kFilterMaxHeight. A chip click
 * only emits chipToggled with its key, so the chips' selected look changes only when the owner
 * calls setFilter again.
 */
#include "features/result_cards/ui/search/result_card_filter_section.h"

#include "features/result_cards/models/result_card_filter_selection.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_style.h"
#include "ui/lists/flow_layout.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/scroll_edge_fade.h"
#include "ui/widgets/text_box.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Shared by the header row and the chip body, so the chips line up with the title.
constexpr int kPadding = 10;

// QLabel draws its text in the WindowText role, so this changes only the text colour.
void setTextColor(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

} // namespace

ResultCardFilterSection::ResultCardFilterSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("resultCardFilterSection"));
    // A fixed vertical policy makes the section take its size hint: the header plus whatever
    // height fitBody gave the body.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    // A 1 px margin keeps children off the card border painted in paintEvent.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("filterHeader"));
    m_header->setCursor(Qt::PointingHandCursor);
    // Header clicks are handled in eventFilter rather than through a header subclass.
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(kPadding, 8, kPadding, 8);
    row->setSpacing(6);
    row->addWidget(new ResultCardIcon("filter_alt_outlined"_icon, result_card_style::filterHeading, 16, m_header));
    auto *title = new QLabel(QStringLiteral("筛选"), m_header);
    title->setFont(theme::font::ui(theme::font::kBody, QFont::Medium));
    setTextColor(title, result_card_style::filterHeading);
    row->addWidget(title);
    m_badge = new QLabel(m_header);
    m_badge->setObjectName(QStringLiteral("filterBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    ui::setTextRole(m_badge, {theme::font::ui(theme::font::kCaption, QFont::DemiBold), theme::palette::white},
                    {.padding = QMargins(5, 0, 5, 0), .fill = result_card_style::filterChipSelected, .radius = 9});
    m_badge->setMinimumWidth(18);
    m_badge->setFixedHeight(18);
    m_badge->hide();
    row->addWidget(m_badge);
    row->addStretch(1);
    // Both arrows are created; setExpanded keeps exactly one of them visible.
    m_arrowUp = new ResultCardIcon("keyboard_arrow_up"_icon, theme::palette::iconGrey, 20, m_header);
    m_arrowDown = new ResultCardIcon("keyboard_arrow_down"_icon, theme::palette::iconGrey, 20, m_header);
    row->addWidget(m_arrowUp);
    row->addWidget(m_arrowDown);
    column->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("filterBody"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width and has no horizontal bar, so chips wrap instead of
    // scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no viewport fill, the white card painted by this widget shows behind the chips.
    m_scroll->viewport()->setAutoFillBackground(false);
    new ui::ScrollEdgeFade(m_scroll, Qt::Vertical, theme::palette::white);
    column->addWidget(m_scroll);

    // Starts collapsed. fitBody does nothing here because no content exists yet.
    setExpanded(false);
    hide();
}

// The expanded state is kept across calls. Visibility follows only whether the filter is empty,
// and the badge follows only the count of selected keys.
void ResultCardFilterSection::setFilter(const ResultCardFilter &filter, const QStringList &selectedKeys)
{
    m_filter = filter;
    m_selected = selectedKeys;
    const QString badge = badgeText();
    m_badge->setText(badge);
    m_badge->setVisible(!badge.isEmpty());
    setVisible(!m_filter.isEmpty());
    rebuildChips();
}

void ResultCardFilterSection::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_arrowUp->setVisible(expanded);
    m_arrowDown->setVisible(!expanded);
    m_scroll->setVisible(expanded);
    fitBody();
    updateGeometry();
}

// For example, three selected keys give "3", and none gives an empty string, which hides the
// badge.
QString ResultCardFilterSection::badgeText() const
{
    return m_selected.isEmpty() ? QString() : QString::number(m_selected.size());
}

// Builds a fresh content widget on every call. Categories with no values get no heading. A chip is
// selected when its keyOf(category, value) key is among the selected keys.
void ResultCardFilterSection::rebuildChips()
{
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("filterContent"));
    m_content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(kPadding, 2, kPadding, kPadding);
    column->setSpacing(6);
    for (const FilterCategory &category : m_filter) {
        if (category.values.isEmpty())
            continue;
        auto *heading = new QLabel(category.name, m_content);
        heading->setFont(theme::font::ui(theme::font::kSmall, QFont::Medium));
        setTextColor(heading, theme::palette::textTertiary);
        column->addWidget(heading);
        auto *chips = new QWidget(m_content);
        auto *flow = new ui::FlowLayout(chips, 6, 6);
        for (const FilterValueCount &value : category.values) {
            const QString key = ResultCardFilterSelection::keyOf(category.name, value.value);
            auto *chip = new ui::Chip(value.value, chips);
            chip->setObjectName(QStringLiteral("filterChip"));
            chip->setProperty("filterKey", key);
            chip->setTone(ui::ChipTone::outline);
            chip->setAccent(result_card_style::filterChipSelected);
            chip->setSelected(m_selected.contains(key));
            chip->setSuffix(ResultCardFilterSelection::chipSuffix(value.count));
            chip->setChipHeight(26);
            // The key is captured by value; the chip reports the tap and leaves the choice to the
            // owner.
            connect(chip, &QAbstractButton::clicked, this, [this, key] { Q_EMIT chipToggled(key); });
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    column->addStretch(1);
    // The old chips go later: one of them may be the chip whose tap led here.
    if (QWidget *old = m_scroll->takeWidget()) {
        // Hidden now so the old chips vanish at once, even though deletion waits for the event
        // loop.
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(m_content);
    fitBody();
}

// Does nothing before the first rebuild or while collapsed. The width is at least 1 because the
// scroll area can be 0 wide before its first layout. heightForWidth is used because the flow
// layout wraps. For example, chips needing 320 px under a 200 px cap give a fixed body of 200 px
// that scrolls.
void ResultCardFilterSection::fitBody()
{
    if (!m_content || !m_expanded)
        return;
    const int width = std::max(m_scroll->width(), 1);
    const int wanted = m_content->layout()->hasHeightForWidth() ? m_content->layout()->heightForWidth(width)
                                                                : m_content->sizeHint().height();
    m_scroll->setFixedHeight(std::min(wanted, result_card_style::kFilterMaxHeight));
}

void ResultCardFilterSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A width change changes how the chips wrap, so the body height is worked out again.
    fitBody();
}

bool ResultCardFilterSection::eventFilter(QObject *watched, QEvent *event)
{
    // Every release on the header is consumed. Only a left-button release inside the header
    // toggles, so dragging off the header before releasing does nothing.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_header->rect().contains(mouse->position().toPoint()))
            setExpanded(!m_expanded);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ResultCardFilterSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    ui::paintCardFrame(p, rect(), theme::metrics::kRadius, result_card_style::filterBorder,
                       QColor(theme::palette::white));
}
