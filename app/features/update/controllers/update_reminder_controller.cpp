/*
 * Drives the update reminder through its phases, Reminder → Downloading → Launching, with Error on
 * a failure, publishing each change as one new state value. What was found (the version, forced or
 * not) is read from the notifier each time rather than copied in. start() downloads through the
 * injected or default downloader, launches the installer with the same sha256, then awaits the
 * exit callback. onShown starts a forced update by itself unless a test holds it back.
 */
#include "features/update/controllers/update_reminder_controller.h"

#include "core/util/async.h"
#include "services/update/update_notifier.h"
#include "services/update/update_service.h"
#include "services/update/update_service_provider.h"

#include <QPointer>
#include <utility>

UpdateReminderController::UpdateReminderController(UpdateNotifier &notifier, ExitCallback onExitForUpdate,
                                                   QObject *parent)
    : QObject(parent), m_notifier(notifier), m_onExitForUpdate(std::move(onExitForUpdate))
{}

void UpdateReminderController::change(const std::function<void(UpdateReminderState &)> &edit)
{
    // Copy, edit, then publish, so each change publishes one whole new value.
    UpdateReminderState next = m_state.value();
    edit(next);
    m_state.set(std::move(next));
}

bool UpdateReminderController::hasUpdate() const { return m_notifier.value().updateInfo.has_value(); }
bool UpdateReminderController::isForced() const { return m_notifier.value().forced; }

void UpdateReminderController::onShown()
{
    // Records whether an auto-start was held back; holdAutoStartForTesting(false) reads this flag.
    m_autoStartDue = m_holdAutoStart;
    if (m_holdAutoStart)
        return;
    // Only a forced update that has not started yet starts by itself.
    if (isForced() && hasUpdate() && !started())
        async::detach(start(), QStringLiteral("[Update]"));
}

void UpdateReminderController::holdAutoStartForTesting(bool hold)
{
    m_holdAutoStart = hold;
    // std::exchange clears the due flag, so releasing the hold replays onShown at most once.
    if (!hold && std::exchange(m_autoStartDue, false))
        onShown();
}

void UpdateReminderController::dismiss() { m_notifier.dismissReminder(); }

void UpdateReminderController::reset()
{
    // While a download or launch runs, reset is ignored, so the running start() keeps its state.
    if (phase() == Phase::Downloading || phase() == Phase::Launching)
        return;
    m_state.set(UpdateReminderState{});
}

QCoro::Task<> UpdateReminderController::start()
{
    if (!hasUpdate())
        co_return;
    QPointer<UpdateReminderController> self(this);
    // The version info is copied before any await, so later changes to the notifier do not affect
    // this run.
    const LatestVersionInfo info = m_notifier.value().updateInfo->info;
    // Downloading, progress 0, no status, no error, started = true.
    m_state.set({Phase::Downloading, 0, QString(), std::nullopt, true});

    // Both callbacks hold a QPointer, so progress or status arriving after the controller is
    // destroyed is dropped.
    std::function<void(double)> onProgress = [self](double fraction) {
        if (!self)
            return;
        self->change([fraction](UpdateReminderState &s) { s.progress = fraction; });
    };
    std::function<void(QString)> onStatus = [self](QString text) {
        if (!self)
            return;
        self->change([&text](UpdateReminderState &s) { s.status = std::move(text); });
    };
    // Named before awaiting: g++ 12 mishandles temporaries inside an awaited expression.
    const Downloader downloader =
        m_downloader ? m_downloader
                     : [size = info.size](std::function<void(double)> progress, std::function<void(QString)> status,
                                          QString url, QString sha256) {
                           // The default download goes through the update service and also passes
                           // the installer's size taken from the info.
                           return updateServiceProvider().get().downloadInstaller(
                               std::move(progress), std::move(status), std::move(url), std::move(sha256), size);
                       };
    auto download = downloader(std::move(onProgress), std::move(onStatus), info.downloadUrl, info.sha256);
    const std::optional<QString> file = co_await std::move(download);
    if (!self)
        co_return;
    // No file means the download or its check failed; the card shows the download error.
    if (!file) {
        change([](UpdateReminderState &s) {
            s.phase = Phase::Error;
            s.error = QStringLiteral("下载失败，请稍后重试");
        });
        co_return;
    }
    change([](UpdateReminderState &s) { s.phase = Phase::Launching; });
    // The installer is launched with the same sha256 used for the download.
    auto launch = updateServiceProvider().get().launchInstaller(*file, info.sha256);
    const bool launched = co_await std::move(launch);
    if (!self)
        co_return;
    if (!launched) {
        change([](UpdateReminderState &s) {
            s.phase = Phase::Error;
            s.error = QStringLiteral("启动安装程序失败");
        });
        co_return;
    }
    // The callback is copied into a local before it is awaited, so the await does not rely on the
    // member.
    const ExitCallback exitForUpdate = m_onExitForUpdate;
    if (exitForUpdate)
        co_await exitForUpdate();
}

QString UpdateReminderController::title() const
{
    switch (phase()) {
    case Phase::Reminder:
        return isForced() ? QStringLiteral("需要更新") : QStringLiteral("发现新版本");
    case Phase::Downloading:
        return QStringLiteral("正在下载更新");
    case Phase::Launching:
        return QStringLiteral("准备安装");
    case Phase::Error:
        return QStringLiteral("更新失败");
    }
    return QString();
}

QString UpdateReminderController::versionLine() const
{
    if (phase() != Phase::Reminder || !hasUpdate())
        return QString();
    return QStringLiteral("v") + m_notifier.value().updateInfo->info.version;
}

bool UpdateReminderController::showsCloseButton() const { return phase() == Phase::Reminder && !isForced(); }

QString UpdateReminderController::statusText() const
{
    return state().status.isEmpty() ? QStringLiteral("正在下载...") : state().status;
}

QString UpdateReminderController::formatPercent(double fraction)
{
    // For example, 0.4567 gives "45.7%" and 1 gives "100.0%".
    return QString::number(fraction * 100, 'f', 1) + QLatin1Char('%');
}

// Falls back to a generic "更新失败" when no error text was set.
QString UpdateReminderController::errorText() const { return state().error.value_or(QStringLiteral("更新失败")); }
