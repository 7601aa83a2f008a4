/*
 * Turns the paths result cards name into absolute local paths and hands them to the desktop.
 * Opening a file goes to the default opener through openUrl. Revealing first asks the session bus
 * whether the file-manager service is running or can be activated. If it can, ShowItems is sent
 * asynchronously, and a watcher opens the parent folder when the reply is an error. Otherwise the
 * parent folder is opened at once. Every outgoing address passes through openUrl, so a test opener
 * installed by setUrlOpenerForTesting replaces the desktop for all of them.
 */
#include "features/result_cards/services/result_card_file_actions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace result_card_files {

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

// A function-local static, so the opener is built on first use whatever the static initialisation
// order. It stays empty until a test sets it.
std::function<bool(const QUrl &)> &testOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

bool openUrl(const QUrl &url) { return testOpener() ? testOpener()(url) : QDesktopServices::openUrl(url); }

bool isAbsoluteLocal(const QString &path) { return !path.isEmpty() && QDir::isAbsolutePath(path); }

// True when the service is already registered or is listed as activatable, so a ShowItems call has
// something to reach. A bus with no connection or no interface counts as unavailable.
bool fileManagerAvailable(QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kFileManagerService).value())
        return true;
    // Reached only after the registration test fails. An invalid reply yields false rather than
    // being read as an empty list.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kFileManagerService);
}

void openParentFolder(const QString &path, const std::function<void(const QString &)> &onFailure)
{
    // absolutePath gives the containing folder; for example, /home/u/docs/a.pdf gives
    // /home/u/docs. The folder itself is not checked for existence.
    const QString folder = QFileInfo(path).absolutePath();
    if (!openUrl(QUrl::fromLocalFile(folder)) && onFailure)
        onFailure(kCannotOpenFolder);
}

} // namespace

QString resolvePath(const QString &raw, const QString &workspaceDir)
{
    const QString path = raw.trimmed();
    if (path.isEmpty())
        return QString();
    // cleanPath folds the path; for example, /a/./b//../c.txt becomes /a/c.txt.
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    const QString base = workspaceDir.trimmed();
    if (base.isEmpty())
        return QDir::cleanPath(path);
    // For example, base " /ws " and raw "out/../r.docx" give /ws/r.docx. A relative base leaves
    // the result relative, which fileExists then rejects.
    return QDir::cleanPath(base + QLatin1Char('/') + path);
}

QString baseName(const QString &path) { return QFileInfo(path).fileName(); }

bool fileExists(const QString &path)
{
    if (!isAbsoluteLocal(path))
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QString openFile(const QString &path)
{
    // Paths that are not absolute, that are missing or that are not regular files stop here, so
    // the opener only sees existing files.
    if (!fileExists(path))
        return kFileMissing;
    return openUrl(QUrl::fromLocalFile(path)) ? QString() : kCannotOpenFile;
}

void revealFile(const QString &path, std::function<void(const QString &)> onFailure)
{
    if (!isAbsoluteLocal(path)) {
        if (onFailure)
            onFailure(kCannotOpenFolder);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!fileManagerAvailable(bus)) {
        openParentFolder(path, onFailure);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                       kFileManagerService, QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the startup id is sent as an empty string.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The watcher has no parent. The lambda frees it after the reply. The failure callback is
    // moved into the lambda so that it outlives this call.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, path, onFailure = std::move(onFailure)] {
                         // Deleted later rather than now, because the watcher is still emitting
                         // finished when this runs.
                         watcher->deleteLater();
                         if (watcher->isError())
                             openParentFolder(path, onFailure);
                     });
}

void setUrlOpenerForTesting(std::function<bool(const QUrl &)> opener) { testOpener() = std::move(opener); }

} // namespace result_card_files
