/*
 * Builds the reminder card from a wait row, a message line, a progress row and a button row, all
 * made once and shown or hidden per phase by render, which reads everything from an
 * UpdateReminderController. A RenderQueue redraws on changes to either the controller's state or
 * the shared update state. The card starts hidden and moves only through follow, which watches
 * showReminder and slides it in or out; the controller learns that the card is in place through
 * slidInFinished and onShown. Both the update and retry buttons start the same detached controller
 * coroutine, and every way of closing goes to the controller's dismiss.
 */
#include "features/update/ui/update_reminder_overlay.h"

#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/update/controllers/update_reminder_controller.h"
#include "services/update/update_notifier.h"
#include "ui/look/text_role.h"
#include "ui/shell/render_queue.h"
#include "ui/widgets/button.h"
#include "ui/widgets/linear_progress.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Gives the card's body lines one look: wrapping text in the body font and colour; the parent
// takes ownership.
QLabel *bodyLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    ui::setTextRole(label, {theme::font::ui(theme::font::kBody), theme::update::body});
    return label;
}

// Every button on the card is the small size; only the style differs between the quiet text
// buttons and the filled ones.
ui::Button *smallButton(ui::ButtonStyle style, const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new ui::Button(style, text, parent);
    button->setObjectName(objectName);
    button->setButtonSize(ui::ButtonSize::small);
    return button;
}

} // namespace

UpdateReminderOverlay::UpdateReminderOverlay(ExitCallback onExitForUpdate, QWidget *parent) : UpdateCard(parent)
{
    setObjectName(QStringLiteral("updateReminderCard"));
    m_controller = new UpdateReminderController(updateStateProvider(), std::move(onExitForUpdate), this);

    // A spinner beside a line: the forced reminder's wait and the installer start.
    m_waitRow = new QWidget(this);
    auto *wait = new QHBoxLayout(m_waitRow);
    wait->setContentsMargins(0, 0, 0, 0);
    wait->setSpacing(8);
    m_waitSpinner = new ui::Spinner(14, m_waitRow);
    m_waitSpinner->setColor(theme::update::accent);
    wait->addWidget(m_waitSpinner);
    m_waitText = bodyLabel(QStringLiteral("updateReminderWait"), m_waitRow);
    wait->addWidget(m_waitText, 1);
    bodyLayout()->addWidget(m_waitRow);

    // The download status or the failure.
    m_message = bodyLabel(QStringLiteral("updateReminderMessage"), this);
    bodyLayout()->addWidget(m_message);

    m_progressRow = new QWidget(this);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_progress = new ui::LinearProgress(m_progressRow);
    m_progress->setObjectName(QStringLiteral("updateReminderProgress"));
    m_progress->setColors(theme::update::track, theme::update::accent);
    progress->addWidget(m_progress, 1);
    m_percent = new QLabel(m_progressRow);
    m_percent->setObjectName(QStringLiteral("updateReminderPercent"));
    ui::setTextRole(m_percent, {theme::font::ui(theme::font::kSmall, QFont::Medium), theme::update::body});
    // Reserves the width of the widest text, "100.0%", so the bar beside it keeps its width as the
    // number of digits changes.
    m_percent->setMinimumWidth(QFontMetrics(m_percent->font()).horizontalAdvance(QStringLiteral("100.0%")));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress->addWidget(m_percent);
    bodyLayout()->addWidget(m_progressRow);

    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(8);
    // The stretch pushes the buttons to the right edge; they appear in the order added, and each
    // phase shows only some of them.
    buttons->addStretch(1);
    m_later = smallButton(ui::ButtonStyle::text, QStringLiteral("稍后提醒"), QStringLiteral("updateLater"), m_buttons);
    m_close = smallButton(ui::ButtonStyle::text, QStringLiteral("关闭"), QStringLiteral("updateDismiss"), m_buttons);
    m_retry = smallButton(ui::ButtonStyle::filled, QStringLiteral("重试"), QStringLiteral("updateRetry"), m_buttons);
    m_now = smallButton(ui::ButtonStyle::filled, QStringLiteral("立即更新"), QStringLiteral("updateNow"), m_buttons);
    for (ui::Button *b : {m_later, m_close, m_retry, m_now})
        buttons->addWidget(b);
    bodyLayout()->addWidget(m_buttons);

    // async::detach runs the controller's start coroutine without awaiting it, with the log tag,
    // so the click handler returns at once.
    const auto start = [this] { async::detach(m_controller->start(), QStringLiteral("[Update]")); };
    connect(m_now, &QAbstractButton::clicked, this, start);
    connect(m_retry, &QAbstractButton::clicked, this, start);
    connect(m_later, &QAbstractButton::clicked, m_controller, &UpdateReminderController::dismiss);
    connect(m_close, &QAbstractButton::clicked, m_controller, &UpdateReminderController::dismiss);
    // None of the three ways of closing hides the card here; the card moves only when follow sees
    // showReminder change.
    connect(this, &UpdateCard::closeClicked, m_controller, &UpdateReminderController::dismiss);
    connect(this, &UpdateCard::slidInFinished, m_controller, &UpdateReminderController::onShown);
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(m_controller->stateProvider(), updateStateProvider);
    m_render->now();
    // Starts hidden, so follow counts the card as not shown and slides it in once showReminder is
    // set.
    hide();
    watch(updateStateProvider, this, [this](const UpdateState &state) { follow(state.showReminder); });
}

void UpdateReminderOverlay::follow(bool showReminder)
{
    // A card that is sliding out counts as not shown, so setting showReminder again during the
    // leave slides it back in, and slideIn calls the leave off.
    const bool shown = !isHidden() && !isSlidingOut();
    if (showReminder == shown)
        return;
    if (showReminder) {
        // Shown again after "稍后提醒" or a failure: the offer starts over.
        if (isHidden() || isSlidingOut())
            m_controller->reset();
        // The card slides in with what it offers now.
        m_render->now();
        slideIn();
    } else {
        // Nothing is left to do once the card has hidden, so no callback is passed.
        slideOut({});
    }
}

void UpdateReminderOverlay::render()
{
    using Phase = UpdateReminderController::Phase;
    // Nothing to offer without a found version.
    const bool has = m_controller->hasUpdate();
    // Without a found version every direct child widget is hidden, whatever made it; with one they
    // are all shown again and the phase rules below hide those that do not belong.
    for (QObject *child : children())
        if (auto *w = qobject_cast<QWidget *>(child))
            w->setVisible(has);
    if (!has)
        return;
    const Phase phase = m_controller->phase();
    const bool forced = m_controller->isForced();
    switch (phase) {
    case Phase::Reminder:
        setTitleLine("new_releases_outlined"_icon, theme::update::accent, m_controller->title(),
                     m_controller->versionLine());
        break;
    case Phase::Downloading:
        setTitleLine("downloading"_icon, theme::update::accent, m_controller->title());
        break;
    case Phase::Launching:
        setTitleLine("install_desktop_outlined"_icon, theme::update::accent, m_controller->title());
        break;
    case Phase::Error:
        setTitleLine("error_outline"_icon, theme::update::error, m_controller->title());
        break;
    }
    // Runs after the loop above, so the close button follows the controller and not the blanket
    // show.
    setCloseVisible(m_controller->showsCloseButton());

    // For example a forced reminder shows the spinner with the "download starts soon" line and no
    // buttons; the launching phase shows the same row with the installer line.
    const bool waiting = (phase == Phase::Reminder && forced) || phase == Phase::Launching;
    m_waitRow->setVisible(waiting);
    m_waitText->setText(phase == Phase::Launching ? QStringLiteral("正在启动安装程序...")
                                                  : QStringLiteral("即将开始下载更新..."));
    m_message->setVisible(phase == Phase::Downloading || phase == Phase::Error);
    m_message->setText(phase == Phase::Error ? m_controller->errorText() : m_controller->statusText());
    m_progressRow->setVisible(phase == Phase::Downloading);
    // An indeterminate download hands the bar no value at all, not zero.
    m_progress->setValue(m_controller->isProgressIndeterminate() ? std::nullopt
                                                                 : std::optional<double>(m_controller->progress()));
    m_percent->setText(m_controller->percentText());
    // The row is shown only when at least one of its buttons is: an unforced reminder shows "稍后提醒"
    // and "立即更新"; an error shows "重试", plus "关闭" when it is not forced.
    m_buttons->setVisible((phase == Phase::Reminder && !forced) || phase == Phase::Error);
    m_later->setVisible(phase == Phase::Reminder && !forced);
    m_now->setVisible(phase == Phase::Reminder && !forced);
    m_close->setVisible(phase == Phase::Error && !forced);
    m_retry->setVisible(phase == Phase::Error);
}
