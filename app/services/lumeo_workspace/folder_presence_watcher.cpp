/*
 * Tracks whether one folder exists by watching its existing ancestors. Each change the system
 * reports triggers recheck, which refreshes the watched set and signals only when presence flips.
 */
#include "services/lumeo_workspace/folder_presence_watcher.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

FolderPresenceWatcher::FolderPresenceWatcher(QObject *parent) : QObject(parent), m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { recheck(); });
}

void FolderPresenceWatcher::follow(const QString &folder)
{
    // cleanPath normalises the text, so "/a/b/" and "/a/b" follow the same folder.
    m_folder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    m_present = !m_folder.isEmpty() && QFileInfo(m_folder).isDir();
    watchAncestors();
}

void FolderPresenceWatcher::recheck()
{
    if (m_folder.isEmpty())
        return;
    // A folder above that was made again is a new folder to watch.
    watchAncestors();
    const bool present = QFileInfo(m_folder).isDir();
    if (present == m_present)
        return;
    m_present = present;
    Q_EMIT presenceChanged(present);
}

void FolderPresenceWatcher::watchAncestors()
{
    QStringList wanted;
    // For "/a/b/c" this collects "/a/b", "/a" and "/" when they exist. The parent of "/" is
    // itself, which ends the walk.
    for (QString path = m_folder; !path.isEmpty();) {
        const QString up = QFileInfo(path).path();
        if (up == path)
            break; // the root
        path = up;
        if (QFileInfo(path).isDir())
            wanted << path;
    }
    QStringList stale;
    for (const QString &path : m_watcher->directories())
        if (!wanted.removeOne(path))
            stale << path;
    if (!stale.isEmpty())
        m_watcher->removePaths(stale);
    if (!wanted.isEmpty())
        m_watcher->addPaths(wanted);
}
