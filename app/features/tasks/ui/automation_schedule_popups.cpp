/*
 * Builds the two plan-field pop-ups as panels that answer through chosen. The frequency pop-up
 * stacks one clickable row per option and emits that row's label when it is clicked. The time
 * pop-up keeps the picked hour and minute as two-digit strings. List clicks or the clock update
 * them, and confirming emits them joined by a colon. The time lists scroll to the starting time
 * only on the first show, once layout has given them a size; later jumps to the clock's time
 * animate unless animations are frozen.
 */
#include "features/tasks/ui/automation_schedule_popups.h"

#include "features/tasks/models/automation_schedule.h"
#include "features/tasks/ui/automation_dialog_widgets.h"
#include "ui/look/motion.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/overlay_scroll_bar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A flat clickable row that paints its own selected or hover fill and an optional bottom divider
// instead of using a style.
class ScheduleRow : public QAbstractButton {
public:
    ScheduleRow(const QString &label, bool selected, bool divider, QWidget *parent)
        : QAbstractButton(parent), m_selected(selected), m_divider(divider)
    {
        setObjectName(QStringLiteral("scheduleOption"));
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFont(theme::font::ui(theme::font::kBody));
        // WA_Hover makes Qt repaint the row when the mouse enters or leaves, so underMouse() in
        // paintEvent switches the hover fill on and off.
        setAttribute(Qt::WA_Hover);
        // Must equal kRowHeight, since heightFor sizes the whole pop-up from that constant.
        setFixedHeight(AutomationSchedulePopup::kRowHeight);
    }

    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Fills stay inside the card's rounded corners.
        QPainterPath inside;
        // The clip is the parent card's rect inset by one pixel, matching the column's 1-pixel
        // margins inside the border. Subtracting pos() moves it into this row's coordinates, and
        // the radius shrinks by one to follow the inner edge.
        inside.addRoundedRect(QRectF(parentWidget()->rect()).adjusted(1, 1, -1, -1).translated(-pos()),
                              theme::metrics::kRadius - 1, theme::metrics::kRadius - 1);
        p.setClipPath(inside);
        // Selected wins over hover: a hovered selected row keeps the grey fill.
        if (m_selected || underMouse())
            p.fillRect(rect(), QColor(m_selected ? theme::palette::fillGrey : theme::palette::fillSubtle));
        p.setPen(QColor(theme::palette::textDark));
        p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        // Every row except the last gets a divider, so no line is drawn over the card's bottom
        // border.
        if (m_divider) {
            p.setPen(QColor(theme::palette::border));
            p.drawLine(0, height() - 1, width(), height() - 1);
        }
    }

private:
    bool m_selected;
    bool m_divider;
};

// Zero-pads to at least two digits: 7 gives "07", 23 stays "23".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

AutomationSchedulePopup::AutomationSchedulePopup(const QStringList &options, const QString &selected, QWidget *parent)
    : AutomationPopupPanel(parent)
{
    setObjectName(QStringLiteral("schedulePopup"));
    // The height comes from heightFor: 4 options give 4 * 36 + 2 = 146, the extra 2 being the
    // column's 1-pixel top and bottom margins.
    setFixedSize(kWidth, heightFor(int(options.size())));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString option = options.at(i);
        // Exact string comparison: if `selected` matches no option, no row is grey; if options
        // repeat, each matching row is grey.
        auto *row = new ScheduleRow(option, option == selected, i + 1 < options.size(), this);
        // `option` is captured by value, so each row emits its own label after the loop has moved
        // on.
        connect(row, &QAbstractButton::clicked, this, [this, option] { Q_EMIT chosen(option); });
        column->addWidget(row);
    }
}

void AutomationSchedulePopup::paintEvent(QPaintEvent *) { paintAutomationBox(this, theme::palette::border); }

AutomationTimePopup::AutomationTimePopup(const QString &time, Clock clock, QWidget *parent)
    : AutomationPopupPanel(parent), m_clock(clock ? std::move(clock) : Clock([] { return QTime::currentTime(); }))
{
    setObjectName(QStringLiteral("timePopup"));
    setFixedSize(kWidth, kHeight);
    // An empty time is replaced with "08:00" before parsing.
    const TimeLabelParts parts = parseTimeLabelOrDefault(time.isEmpty() ? QStringLiteral("08:00") : time);
    // m_hour and m_minute hold the answer separately from the lists' selection. select later
    // matches them exactly against item text.
    m_hour = twoDigits(parts.hour);
    m_minute = twoDigits(parts.minute);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(10);
    auto *lists = new QHBoxLayout;
    lists->setSpacing(4);
    m_hours = makeList(24, QStringLiteral("timeHourList"));
    m_minutes = makeList(60, QStringLiteral("timeMinuteList"));
    lists->addWidget(m_hours);
    lists->addWidget(m_minutes);
    column->addLayout(lists);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *now = new ui::Button(ui::ButtonStyle::text, QStringLiteral("此刻"), this);
    now->setObjectName(QStringLiteral("timeNow"));
    now->setButtonSize(ui::ButtonSize::small);
    auto *ok = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("timeConfirm"));
    ok->setButtonSize(ui::ButtonSize::small);
    buttons->addWidget(now);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    column->addStretch(1);

    // A click only stores the item's text; the list is already showing it, so nothing scrolls.
    connect(m_hours, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { m_hour = item->text(); });
    connect(m_minutes, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { m_minute = item->text(); });
    connect(now, &QAbstractButton::clicked, this, &AutomationTimePopup::takeCurrentTime);
    // For example, hour "09" and minute "05" answer "09:05".
    connect(ok, &QAbstractButton::clicked, this, [this] { Q_EMIT chosen(m_hour + QLatin1Char(':') + m_minute); });
}

void AutomationTimePopup::showEvent(QShowEvent *event)
{
    AutomationPopupPanel::showEvent(event);
    // Only the first show scrolls the lists; showing the pop-up again leaves them where the user
    // left them.
    if (m_scrolled)
        return;
    // The lists know how far they scroll only once laid out at their size.
    m_scrolled = true;
    // Forcing layout and item layout now gives the scroll bars their real range. Before that the
    // range is empty and setValue would clamp every target to 0.
    layout()->activate();
    for (QListWidget *list : {m_hours, m_minutes})
        list->doItemsLayout();
    select(m_hours, m_hour, false);
    select(m_minutes, m_minute, false);
}

// Item i is labelled twoDigits(i), so an item's row equals its number; select relies on this to
// turn a value into a pixel offset.
QListWidget *AutomationTimePopup::makeList(int count, const QString &name)
{
    auto *list = new QListWidget(this);
    list->setObjectName(name);
    list->setFixedHeight(kListBoxHeight);
    list->setFrameShape(QFrame::NoFrame);
    list->setFont(theme::font::ui(theme::font::kText));
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The kit's thin bar over the items' right edge, clear of the box's
    // rounded corners; both lists always overflow, so it always shows.
    ui::OverlayScrollBar::install(list, 2);
    list->setUniformItemSizes(true);
    // NoFocus keeps the lists from taking keyboard focus when clicked.
    list->setFocusPolicy(Qt::NoFocus);
    list->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; border: 1px solid %2; border-radius: 6px; outline: none; }"
                       "QListWidget::item { color: %3; border: none; }"
                       "QListWidget::item:hover { background: %4; }"
                       "QListWidget::item:selected { background: %5; color: %6; }")
            .arg(theme::palette::white.css(), theme::palette::border.css(), theme::palette::textDark.css(),
                 theme::palette::fillSubtle.css(), theme::palette::primary.withOpacity(0.1).css(),
                 theme::palette::primary.css()));
    for (int i = 0; i < count; ++i) {
        auto *item = new QListWidgetItem(twoDigits(i), list);
        item->setTextAlignment(Qt::AlignCenter);
        // Every item is kItemHeight tall. With per-pixel scrolling, row n starts n * kItemHeight
        // pixels down.
        item->setSizeHint(QSize(0, kItemHeight));
    }
    return list;
}

void AutomationTimePopup::select(QListWidget *list, const QString &value, bool animated)
{
    const QList<QListWidgetItem *> found = list->findItems(value, Qt::MatchExactly);
    // A value with no matching item falls back to row 0.
    const int position = found.isEmpty() ? 0 : list->row(found.first());
    list->setCurrentRow(position);
    QScrollBar *bar = list->verticalScrollBar();
    // For example, "13" is row 13, giving a target of 390 px. Late rows give targets past the
    // bar's maximum.
    const int target = position * kItemHeight;
    if (!animated || ui::animationsFrozen()) {
        // QScrollBar clamps setValue to its range, so an out-of-range target stops at the end.
        bar->setValue(target);
        return;
    }
    // Parented to the list, so it cannot outlive it. DeleteWhenStopped frees it when it finishes.
    auto *scroll = new QVariantAnimation(list);
    scroll->setDuration(kScrollMs);
    scroll->setEasingCurve(QEasingCurve::OutCubic);
    scroll->setStartValue(bar->value());
    // The end value is clamped by hand because the animation would otherwise keep setting values
    // past the maximum.
    scroll->setEndValue(qMin(target, bar->maximum()));
    connect(scroll, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
    scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

void AutomationTimePopup::takeCurrentTime()
{
    const QTime now = m_clock();
    m_hour = twoDigits(now.hour());
    m_minute = twoDigits(now.minute());
    select(m_hours, m_hour, true);
    select(m_minutes, m_minute, true);
}

void AutomationTimePopup::paintEvent(QPaintEvent *) { paintAutomationBox(this, theme::palette::border); }
