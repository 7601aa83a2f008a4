/*
 * Builds the tasks page rows as AutomationTaskRow widgets. Each is a hover-aware card that paints
 * its own frame and emits tapped when the left button is released inside it. Three factories fill
 * a row's horizontal layout from a scheduled task, a running run or a finished record. Each row
 * holds a leading mark of one fixed size, a title, a folder chip and status text. runStatusMeta
 * maps a run's status string to label, colours and icon, and folderName turns a workspace path
 * into the chip's text.
 */
#include "features/tasks/ui/automation_task_row.h"

#include "features/tasks/controllers/automation_dialog_rules.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace ta = theme::automation;

namespace {

// Chip widths in pixels; addChip caps the chip's text at 16 less, e.g. 180 leaves 164 for a folder
// name.
constexpr int kFolderChipWidth = 180;
constexpr int kScheduleChipWidth = 140;

struct RunStatusMeta {
    QString label;
    theme::Color text;
    theme::Color dot;
    ui::IconName icon;
};

RunStatusMeta runStatusMeta(const QString &status)
{
    // The match is on the trimmed string and is exact. Anything other than "completed" or
    // "failed", including empty or unknown text, shows as in progress. A failed run uses one
    // colour for both its text and its dot.
    const QString s = status.trimmed();
    if (s == QLatin1String("completed"))
        return {QStringLiteral("完成"), ta::statusCompleted, ta::statusCompletedDot, "check"_icon};
    if (s == QLatin1String("failed"))
        return {QStringLiteral("失败"), ta::statusFailed, ta::statusFailed, "close"_icon};
    return {QStringLiteral("进行中"), ta::statusRunning, ta::statusRunning, "hourglass_top"_icon};
}

constexpr int kMarkSize = 14; // the leading dot's or spinner's room

class Dot : public QWidget {
public:
    // An 8 px dot centred in the running rows' spinner's room, so every
    // row's title starts at one x.
    Dot(theme::Color color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        setObjectName(QStringLiteral("taskMark"));
        setFixedSize(kMarkSize, kMarkSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(m_color));
        // A radius of 4 gives an 8 px dot centred in the 14 px square.
        p.drawEllipse(QRectF(rect()).center(), 4, 4);
    }

private:
    theme::Color m_color;
};

QLabel *text(const QString &value, int size, QFont::Weight weight, theme::Color color, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    ui::setTextRole(label, {theme::font::ui(size, weight), color});
    return label;
}

// One line of grey text in a light grey box, cut at `maxWidth`.
void addChip(QHBoxLayout *row, const QString &label, int maxWidth, QWidget *parent)
{
    // Blank labels add no chip. A task with empty frequency and time labels yields " ", which
    // trims to empty and is skipped.
    if (label.trimmed().isEmpty())
        return;
    auto *chip = new ui::Chip(label, parent);
    chip->setTone(ui::ChipTone::neutral);
    chip->setChipHeight(24);
    chip->setFontSize(theme::font::kSmall);
    chip->setMaxTextWidth(maxWidth - 16);
    chip->setInteractive(false);
    row->addWidget(chip);
}

QHBoxLayout *rowLayout(AutomationTaskRow *row)
{
    // A 52 px minimum with 10 px top and bottom margins leaves 32 px for the row's content.
    row->setMinimumHeight(52);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    return layout;
}

QString folderName(const QString &workspaceDir)
{
    // A blank or whitespace-only path is passed as no value. Otherwise the untrimmed path is
    // passed.
    return automation_dialog::displayWorkspaceName(workspaceDir.trimmed().isEmpty() ? std::nullopt
                                                                                    : std::optional(workspaceDir));
}

} // namespace

AutomationTaskRow::AutomationTaskRow(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void AutomationTaskRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Only the fill changes with m_hovered, which the enter and leave handlers set; the border and
    // radius stay fixed.
    ui::paintCardFrame(p, rect(), theme::metrics::kRadiusCard, theme::palette::border,
                       m_hovered ? QColor(theme::palette::fillSubtle) : QColor(theme::palette::white));
}

void AutomationTaskRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Checking the release point means that pressing, then dragging off the row before releasing,
    // emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

void AutomationTaskRow::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    // update() is needed because paintEvent reads m_hovered only when the row repaints.
    update();
}

void AutomationTaskRow::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

AutomationTaskRow *makeAutomationTaskCard(const AutomationTask &task, const QString &statusText, QWidget *parent)
{
    auto *card = new AutomationTaskRow(parent);
    QHBoxLayout *row = rowLayout(card);
    card->setObjectName(QStringLiteral("automationTaskCard"));
    // Pausing changes the dot, title and status colours; the chips look the same either way.
    row->addWidget(new Dot(task.paused ? ta::dotPaused : ta::dot, card));
    QLabel *title =
        text(task.title, theme::font::kText, QFont::DemiBold, task.paused ? ta::titlePaused : ta::title, card);
    title->setObjectName(QStringLiteral("automationTaskTitle"));
    row->addWidget(title);
    addChip(row, folderName(task.workspaceDir), kFolderChipWidth, card);
    // The schedule chip reads "frequency time", e.g. the frequency label, a space, then the time
    // label.
    addChip(row, task.frequencyLabel + QLatin1Char(' ') + task.timeLabel, kScheduleChipWidth, card);
    row->addStretch(1);
    // The status label is left out entirely when its text is blank.
    if (!statusText.trimmed().isEmpty()) {
        QLabel *status =
            text(statusText, theme::font::kSmall, QFont::Normal, task.paused ? ta::statusPaused : ta::status, card);
        status->setObjectName(QStringLiteral("automationTaskStatus"));
        row->addWidget(status);
    }
    return card;
}

AutomationTaskRow *makeRunningRecordTile(const AutomationRunningTask &run, QWidget *parent)
{
    auto *tile = new AutomationTaskRow(parent);
    QHBoxLayout *row = rowLayout(tile);
    tile->setObjectName(QStringLiteral("automationRunningTile"));
    auto *spinner = new ui::Spinner(kMarkSize, tile);
    spinner->setObjectName(QStringLiteral("taskMark"));
    spinner->setColor(ta::statusRunning);
    row->addWidget(spinner);
    // A blank or whitespace-only title shows a placeholder; otherwise the trimmed title is used.
    const QString title = run.title.trimmed().isEmpty() ? QStringLiteral("未命名执行任务") : run.title.trimmed();
    row->addWidget(text(title, theme::font::kText, QFont::DemiBold, ta::title, tile));
    addChip(row, folderName(run.workspaceDir), kFolderChipWidth, tile);
    row->addStretch(1);
    // The label comes from runStatusMeta but is drawn in the plain status colour, not the status's
    // own text colour.
    row->addWidget(text(runStatusMeta(run.status).label, theme::font::kSmall, QFont::Normal, ta::status, tile));
    return tile;
}

AutomationTaskRow *makeCompletedRecordTile(const AutomationCompletedRecord &record, const QString &timeText,
                                           QWidget *parent)
{
    const RunStatusMeta meta = runStatusMeta(record.status);
    auto *tile = new AutomationTaskRow(parent);
    QHBoxLayout *row = rowLayout(tile);
    tile->setObjectName(QStringLiteral("automationCompletedTile"));
    // The dot's colour follows the record's status through runStatusMeta, unlike the task card's
    // paused/active dot.
    row->addWidget(new Dot(meta.dot, tile));
    row->addWidget(text(record.displayTitle(), theme::font::kText, QFont::DemiBold, ta::title, tile));
    addChip(row, folderName(record.workspaceDir), kFolderChipWidth, tile);
    // The status label sits before the stretch, right after the chip; the time and icon are pushed
    // to the right edge.
    row->addWidget(text(meta.label, theme::font::kSmall, QFont::Medium, meta.text, tile));
    row->addStretch(1);
    row->addWidget(text(timeText, theme::font::kSmall, QFont::Normal, ta::status, tile));
    auto *icon = new QLabel(tile);
    // The icon is rendered at the tile's device pixel ratio, so it stays sharp on high-density
    // screens.
    icon->setPixmap(ui::iconPixmap(meta.icon, meta.text, 14, tile->devicePixelRatioF()));
    row->addWidget(icon);
    return tile;
}
