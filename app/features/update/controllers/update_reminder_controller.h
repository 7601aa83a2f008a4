#pragma once
// The update reminder card's logic: offer the found version, download and
// start its installer, then leave the application through its exit path. Its
// own state is a provider the card watches beside the update state.
#include "core/state/provider.h"
#include "services/update/latest_version_info.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class UpdateNotifier;

enum class UpdateReminderPhase {
    Reminder,
    Downloading,
    Launching,
    Error
};

struct UpdateReminderState {
    UpdateReminderPhase phase = UpdateReminderPhase::Reminder;
    double progress = 0; // the download's fraction, 0 while unknown
    QString status;      // the update service's download status
    std::optional<QString> error;
    bool started = false;

    bool operator==(const UpdateReminderState &) const = default;
};

class UpdateReminderController : public QObject {
    Q_OBJECT
public:
    using Phase = UpdateReminderPhase;
    using ExitCallback = std::function<QCoro::Task<>()>;
    // Fetches and checks the installer (UpdateService::downloadInstaller's shape).
    using Downloader = std::function<QCoro::Task<std::optional<QString>>(
        std::function<void(double)> onProgress, std::function<void(QString)> onStatus, QString url, QString sha256)>;

    UpdateReminderController(UpdateNotifier &notifier, ExitCallback onExitForUpdate, QObject *parent = nullptr);

    // Once the card has slid in: a forced update starts by itself.
    void onShown();
    // Downloads, checks and starts the installer of the found version.
    QCoro::Task<> start();
    // "稍后提醒", the close button and "关闭".
    void dismiss();
    // Back to the offer of the found version, as before the first start (the
    // card shows again). Changes nothing while a download or start runs.
    void reset();
    // Replaces the update service's download (tests hold a download midway).
    void setDownloader(Downloader downloader) { m_downloader = std::move(downloader); }
    // While held, a forced update's own start waits (the reminder before
    // the download stays on screen); letting go starts it when it is due.
    void holdAutoStartForTesting(bool hold);

    const UpdateReminderState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value. What the
    // check found (hasUpdate, isForced, the version) is the update state's.
    ValueProvider<UpdateReminderState> &stateProvider() { return m_state; }

    bool hasUpdate() const;
    bool isForced() const;
    Phase phase() const { return state().phase; }
    double progress() const { return state().progress; }
    bool started() const { return state().started; }

    QString title() const;
    QString versionLine() const; // "v" + the version, in the reminder phase
    bool showsCloseButton() const;
    QString statusText() const; // downloading: the service's status, else "正在下载..."
    QString percentText() const { return formatPercent(progress()); }
    // fraction × 100 with one decimal, then "%"
    static QString formatPercent(double fraction);
    bool isProgressIndeterminate() const { return progress() <= 0; }
    QString errorText() const;

private:
    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(UpdateReminderState &)> &edit);

    UpdateNotifier &m_notifier;
    ExitCallback m_onExitForUpdate;
    Downloader m_downloader;
    StateProvider<UpdateReminderState> m_state;
    bool m_holdAutoStart = false;
    bool m_autoStartDue = false;
};
