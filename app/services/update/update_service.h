#pragma once
// Version checks against the service, the installer download and start, and
// the version report. Keeps no state.
#include "services/update/latest_version_info.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class UpdateService {
public:
    using Opener = std::function<QCoro::Task<bool>(QString path)>;

    static UpdateService &instance();

    // Never throws: every failure becomes an UpdateCheckFailed with a message for the user.
    QCoro::Task<UpdateCheckResult> checkForUpdate(QString currentVersion);

    // True when `candidate` is a newer version than `current` (numeric parts
    // after cutting "+…" and "-…"; plain text order when either does not parse).
    static bool isNewerVersion(const QString &current, const QString &candidate);

    // Downloads the installer into the private update folder and checks it
    // against `sha256`. Only https addresses (http on loopback) are fetched.
    // The body streams to disk through a bounded buffer and may not pass
    // `size` (the version answer's), else EnvConfig::maxInstallerBytes(): a
    // longer one, or one announced longer, is cut off and fails.
    // Yields the file, or none when anything failed (logged).
    QCoro::Task<std::optional<QString>> downloadInstaller(std::function<void(double)> onProgress,
                                                          std::function<void(QString)> onStatus, QString url,
                                                          QString sha256, std::optional<qint64> size = std::nullopt);

    // Starts the installer when its SHA-256 still matches; yields whether the
    // opener reported success.
    QCoro::Task<bool> launchInstaller(QString path, QString sha256);

    // Never throws; the outcome is only logged.
    QCoro::Task<> reportVersion(QString version);

    // The private folder installers are saved in.
    static QString downloadFolder();
    // The file name an installer address is saved under.
    static QString installerFileName(const QString &url);
    // Whether an installer may be fetched from `url`.
    static bool isAllowedDownloadUrl(const QUrl &url);

    // Replaces the system opener (tests).
    void setOpenerForTesting(Opener opener) { m_opener = std::move(opener); }

private:
    UpdateService() = default;
    Opener m_opener;
};
