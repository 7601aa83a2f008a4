#include "core/storage/private_files.h"

#include "core/storage/directories.h"
#include "core/storage/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace private_files {
namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

std::function<void(int, const char *)> &beforeChange()
{
    static std::function<void(int, const char *)> hook;
    return hook;
}

// Group and other bits off the entry `handle` was opened on, when it is
// this user's own (`info` is the handle's). A handle opened for the path
// alone (O_PATH) is refused by fchmod: the process's own link to it names
// that very entry, whatever is at its name by now.
void closeOpened(int handle, bool pathOnly, const struct stat &info, int folder, const char *name)
{
    if (info.st_uid != ::geteuid() || (info.st_mode & kOthers) == 0)
        return;
    if (beforeChange())
        beforeChange()(folder, name);
    const mode_t mode = info.st_mode & 07777 & ~kOthers;
    if (!pathOnly) {
        ::fchmod(handle, mode);
        return;
    }
    char own[32];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", handle);
    ::chmod(own, mode);
}

// Closes the entry `name` in the folder handle `folder` and, with `inside`,
// everything in it (a folder held open per level). Each entry is opened from its
// folder's handle without following a link, and what it is and who owns it
// are asked of that handle: a link swapped in after a look at the name is
// never followed, and a pipe or a device is never opened for reading.
// Links, sockets, pipes and other owners' entries are left as they are.
void closeAt(int folder, const char *name, bool inside)
{
    const int entry = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0)
        return;
    struct stat info {};
    if (::fstat(entry, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        ::close(entry);
        return;
    }
    if (S_ISREG(info.st_mode)) {
        closeOpened(entry, true, info, folder, name);
        ::close(entry);
        return;
    }
    // The same folder, opened for reading through its handle (not when the
    // user may not read it).
    const int opened = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    closeOpened(opened >= 0 ? opened : entry, opened < 0, info, folder, name);
    ::close(entry);
    DIR *listing = inside && opened >= 0 ? ::fdopendir(opened) : nullptr;
    if (!listing) {
        if (opened >= 0)
            ::close(opened);
        return;
    }
    while (const dirent *child = ::readdir(listing)) {
        if (std::strcmp(child->d_name, ".") != 0 && std::strcmp(child->d_name, "..") != 0)
            closeAt(::dirfd(listing), child->d_name, true);
    }
    ::closedir(listing);
}

// Closes the entry at `path`; the folders on the way to it are the
// caller's, and taken as they are.
void closePath(const QString &path, bool inside)
{
    const QFileInfo at(QDir::cleanPath(QDir(path).absolutePath()));
    const QByteArray name = at.fileName().isEmpty() ? QByteArray(".") : QFile::encodeName(at.fileName());
    const int folder = ::open(QFile::encodeName(at.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    closeAt(folder, name.constData(), inside);
    ::close(folder);
}

} // namespace

bool makeFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    QStringList missing;
    QString at = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(at).exists()) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing))
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    return QFileInfo(path).isDir();
}

bool prepareFile(const QString &path)
{
    static QMutex mutex;
    static QSet<QString> prepared;
    const QMutexLocker lock(&mutex);
    if (prepared.contains(path))
        return true;
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeFolder(folder))
        return false;
    closePath(folder, false);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & kOthers))
        ::fchmod(fd, info.st_mode & 07777 & ~kOthers);
    ::close(fd);
    prepared.insert(path);
    return true;
}

void closeTree(const QString &root) { closePath(root, true); }

void closeBaseFolder()
{
    const QString base = resolveGavrinBaseDir();
    makeFolder(base);
    closePath(base, false);
}

void closeEverythingInBackground()
{
    const QString base = resolveGavrinBaseDir();
    const QString settings = QFileInfo(Preferences::filePath()).absolutePath();
    QThreadPool::globalInstance()->start([base, settings] {
        closeTree(base);
        closeTree(settings);
    });
}

void setBeforeChangeForTesting(std::function<void(int folder, const char *name)> hook)
{
    beforeChange() = std::move(hook);
}

} // namespace private_files
