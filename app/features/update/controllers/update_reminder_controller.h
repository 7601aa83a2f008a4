#pragma once
// The update reminder card's logic: offer the found version, download and
// start its installer, then leave the application through its exit path.
#include "services/update/latest_version_info.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class UpdateNotifier;

class UpdateReminderController : public QObject {
    Q_OBJECT
public:
    enum class Phase { Reminder, Downloading, Launching, Error };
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

    bool hasUpdate() const;
    bool isForced() const;
    Phase phase() const { return m_phase; }
    double progress() const { return m_progress; }
    bool started() const { return m_started; }

    QString title() const;
    QString versionLine() const;  // "v" + the version, in the reminder phase
    bool showsCloseButton() const;
    QString statusText() const;   // downloading: the service's status, else "正在下载..."
    QString percentText() const { return formatPercent(m_progress); }
    // fraction × 100 with one decimal, then "%"
    static QString formatPercent(double fraction);
    bool isProgressIndeterminate() const { return m_progress <= 0; }
    QString errorText() const;

Q_SIGNALS:
    void changed();

private:
    UpdateNotifier &m_notifier;
    ExitCallback m_onExitForUpdate;
    Downloader m_downloader;
    Phase m_phase = Phase::Reminder;
    double m_progress = 0;
    QString m_status;
    std::optional<QString> m_error;
    bool m_started = false;
    bool m_holdAutoStart = false;
    bool m_autoStartDue = false;
};
