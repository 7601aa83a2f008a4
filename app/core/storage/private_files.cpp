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
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace private_files {
namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// Group and other bits off, when the entry is this user's own.
void close(const QByteArray &path, const struct stat &info)
{
    if (info.st_uid == ::geteuid() && (info.st_mode & kOthers) != 0)
        ::chmod(path.constData(), info.st_mode & 07777 & ~kOthers);
}

void closeFolder(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        close(path, info);
}

int closeEntry(const char *path, const struct stat *info, int type, FTW *)
{
    // Links (FTW_SL) and what cannot be read are passed by; only folders and plain files are changed.
    if ((type == FTW_F && S_ISREG(info->st_mode)) || type == FTW_D)
        close(QByteArray(path), *info);
    return 0;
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
    closeFolder(QFile::encodeName(folder));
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

void closeTree(const QString &root)
{
    constexpr int kOpenFolders = 16;
    ::nftw(QFile::encodeName(root).constData(), closeEntry, kOpenFolders, FTW_PHYS);
}

void closeBaseFolder()
{
    const QString base = resolveGavrinBaseDir();
    makeFolder(base);
    closeFolder(QFile::encodeName(base));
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

} // namespace private_files
