/*
 * Unpacks a runtime's zip archive into its install folder. It first tries the system unzip. If
 * that fails or cannot start, it falls back to an in-process decoder running on a worker thread.
 * Both paths refuse any link that leads out of the folder: after unzip, refuseLinksLeaving checks
 * what was written; in-process, each link entry's target is checked before anything is written.
 * Other helpers lift a version-named top folder, find the runtime's executable, check that a path
 * reaches a regular file through no link, and add the owner's execute bit through a file
 * descriptor. Every failure is thrown as UserFacingError through damaged or unwritable.
 */
#include "services/runtime_bootstrap/runtime_archive.h"

#include "core/archive/zip_extract.h"
#include "core/logging/app_logger.h"
#include "core/util/user_failure.h"
#include "services/runtime_bootstrap/runtime_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime_archive {

namespace {

// What the user reads of an archive that cannot be unpacked; what() keeps
// the cause for the log.
[[noreturn]] void damaged(const QString &cause)
{
    throw UserFacingError(QStringLiteral("安装包解压失败，文件可能已损坏，请重试"), cause.toStdString());
}
[[noreturn]] void unwritable(const QString &cause)
{
    throw UserFacingError(QStringLiteral("安装包解压失败，无法写入安装目录，请检查磁盘空间和文件夹权限后重试"),
                          cause.toStdString());
}

// The most bytes read from a link entry's content, which holds its target.
constexpr qint64 kMaxLinkTarget = 4096;

QString invalidPath(const QString &name) { return QStringLiteral("Archive contains invalid path: %1").arg(name); }
QString linkLeaving(const QString &name) { return QStringLiteral("安装包中的链接指向目录之外：%1").arg(name); }

bool isLink(const QString &path)
{
    struct stat info {};
    // lstat does not follow the link, so a link to a folder still counts as a link. A path that
    // does not exist gives false.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Leaves `folder` as an empty real folder. A link in its place or inside it
// is removed itself; what it points to is never touched.
void emptyFolder(const QString &folder)
{
    // A link standing in the folder's place is unlinked first. The checks after it then see either
    // nothing or a real folder. Failure at any of the three steps is reported as unwritable.
    if (isLink(folder) && ::unlink(QFile::encodeName(folder).constData()) != 0)
        unwritable(QStringLiteral("Failed to extract archive: cannot clear %1").arg(folder));
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        unwritable(QStringLiteral("Failed to extract archive: cannot clear %1").arg(folder));
    if (!QDir().mkpath(folder))
        unwritable(QStringLiteral("Failed to extract archive: cannot create %1").arg(folder));
}

// A link's target as written in it; empty when it cannot be read.
QString linkTarget(const QString &path)
{
    // readlink does not add a terminator. A result that fills the whole 4096-byte buffer may be
    // cut short, so it is treated as unreadable, as is -1 or 0.
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t n =
        ::readlink(QFile::encodeName(path).constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    return n <= 0 || n >= buffer.size() ? QString() : QFile::decodeName(buffer.left(n));
}

} // namespace

std::optional<QString> normalizeEntryPath(const QString &name)
{
    // For example, "bin\\py " becomes "bin/py".
    const QString n = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed();
    // contains("..") rejects ".." anywhere in the name, not only as a whole segment, so "v1..2/x"
    // is refused too.
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.startsWith(QLatin1String("../")) ||
        n.contains(QLatin1String("..")) || ziparchive::hasControlCharacters(n))
        return std::nullopt;
    return n;
}

void extractZipInProcess(const QString &archivePath, const QString &folder, const ExtractLimits &limits)
{
    const QFileInfo archive(archivePath);
    // Only an existing file of zero bytes is caught here. A missing path is left to ZipReader to
    // report.
    if (archive.isFile() && archive.size() == 0)
        damaged(QStringLiteral("Archive file is empty"));
    // The root is made absolute and cleaned, so that isInside compares it in the same form as the
    // cleaned paths built below.
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    try {
        ziparchive::ZipReader reader(archivePath, {limits.maxArchiveBytes, limits.maxUnpackedBytes, limits.maxEntries});
        // Every name is judged before anything is written.
        QList<ziparchive::Placement> placements;
        for (const ziparchive::Entry &entry : reader.entries()) {
            const std::optional<QString> name = normalizeEntryPath(entry.name);
            // A name must pass both normalizeEntryPath and joinableRelativePath, or the whole
            // archive fails.
            const std::optional<QString> relative = name ? ziparchive::joinableRelativePath(*name) : std::nullopt;
            if (!relative)
                damaged(invalidPath(entry.name));
            // A link entry is written as a plain file, but one meant to lead
            // out of the folder fails the archive, as after the system tool.
            if (entry.kind == ziparchive::EntryKind::Symlink) {
                const QString target = QString::fromUtf8(reader.readAll(entry, kMaxLinkTarget));
                // The target is resolved from the folder that holds the link. For example, entry
                // "bin/py" with target "../lib/x" gives root/lib/x and passes, while "../../x"
                // lands above root and fails.
                const QString from = QFileInfo(root + QLatin1Char('/') + *relative).absolutePath();
                if (target.isEmpty() || QDir::isAbsolutePath(target) ||
                    !ziparchive::isInside(root, QDir::cleanPath(from + QLatin1Char('/') + target)))
                    damaged(linkLeaving(*relative));
            }
            placements.append({entry, *relative});
        }
        // The folder is emptied only after every entry has passed. An archive refused above leaves
        // the folder as it was.
        emptyFolder(root);
        ziparchive::extractInto(reader, placements, root);
    } catch (const ziparchive::Failure &e) {
        // OutsideRoot becomes an invalid-path error and WriteFailed becomes unwritable; any other
        // Failure is reported as damaged. The UserFacingError thrown by damaged inside the try is
        // not a Failure, so it passes through this catch.
        if (e.kind == ziparchive::Failure::Kind::OutsideRoot)
            damaged(invalidPath(e.entryName));
        const QString cause = QStringLiteral("Failed to extract archive: ") + e.message;
        if (e.kind == ziparchive::Failure::Kind::WriteFailed)
            unwritable(cause);
        damaged(cause);
    }
}

void refuseLinksLeaving(const QString &folder)
{
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Links in the root's own path are resolved here, so the resolved link targets below are
    // compared against the same form.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!isLink(path))
            continue;
        const QString target = linkTarget(path);
        // Two checks are made. lexical applies the link's text to its folder, and resolved follows
        // the whole chain. For example, a link to "../c" whose root/c is itself a link to /etc
        // passes the first check but fails the second. A dangling link resolves to empty and
        // fails.
        const QString lexical = QDir::cleanPath(QFileInfo(path).absolutePath() + QLatin1Char('/') + target);
        const QString resolved = QFileInfo(path).canonicalFilePath(); // empty when it leads nowhere
        if (target.isEmpty() || QDir::isAbsolutePath(target) || !ziparchive::isInside(root, lexical) ||
            resolved.isEmpty() || !ziparchive::isInside(canonicalRoot, resolved))
            damaged(linkLeaving(QDir(root).relativeFilePath(path)));
    }
}

QCoro::Task<> extractZip(QString archivePath, QString folder, ExtractLimits limits)
{
    // Both paths are made absolute so the unzip arguments do not depend on the working directory.
    const QString archive = QFileInfo(archivePath).absoluteFilePath();
    const QString target = QFileInfo(folder).absoluteFilePath();
    // Built before the co_await: literals inside an awaited expression trip up g++ 12.
    const QString program = QStringLiteral("unzip");
    // -o overwrites without asking and -q keeps the output quiet.
    const QStringList arguments{QStringLiteral("-oq"), archive, QStringLiteral("-d"), target};
    const RuntimeProcessOutcome unzip = co_await runRuntimeProcess(program, arguments);
    if (unzip.succeeded()) {
        // unzip recreates links as real links, so they are checked after it runs. The in-process
        // path checks link targets before writing.
        refuseLinksLeaving(target);
        co_return;
    }
    if (!unzip.started)
        AppLogger::warning(QStringLiteral("System unzip unavailable, fallback to archive: %1").arg(unzip.startError));
    else
        AppLogger::warning(
            QStringLiteral("System unzip failed (exit=%1): %2").arg(unzip.exitCode).arg(unzip.combinedOutput()));
    // The decoder works off the main thread so the screen keeps moving; it
    // starts over in an empty folder, whatever the failed tool left.
    QFuture<std::exception_ptr> decoding = QtConcurrent::run([archive, target, limits]() -> std::exception_ptr {
        try {
            // Any exception is caught and returned as an exception_ptr, so it crosses back from
            // the worker thread and is rethrown in the coroutine below.
            extractZipInProcess(archive, target, limits);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    const std::exception_ptr failure = co_await decoding;
    if (failure)
        std::rethrow_exception(failure);
}

void flattenVersionNestedDirectory(const QString &folder, const QString &version)
{
    const QString nested = folder + QLatin1Char('/') + version;
    const QFileInfo nestedInfo(nested);
    // A version folder that is a link, or not a folder at all, is left untouched.
    if (!nestedInfo.isDir() || nestedInfo.isSymLink())
        return;
    QDir dir(nested);
    const QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const QFileInfoList entries = dir.entryInfoList(filters, QDir::Name);
    if (entries.isEmpty())
        return;
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString destination = folder + QLatin1Char('/') + entry.fileName();
        const QFileInfo taken(destination);
        // Names already taken in the folder are never overwritten. For example, folder/1.2/bin
        // moves to folder/bin only if folder/bin is absent. When it is present, the entry stays
        // behind and the nested folder is kept.
        if (taken.exists() || taken.isSymLink())
            continue;
        QDir().rename(entry.absoluteFilePath(), destination);
    }
    if (dir.entryList(filters).isEmpty())
        QDir().rmdir(nested);
}

std::optional<QString> findExecutablePath(const QString &folder, const QStringList &candidates)
{
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    // The first pass tries the candidates in their given order, at the paths they name relative to
    // the folder.
    for (const QString &candidate : candidates) {
        const QString path = folder + QLatin1Char('/') + candidate;
        if (isPlainFileInside(path, folder))
            return path;
    }
    // The second pass is depth first. Entries of one folder are matched in name order before
    // descending. Subfolders are pushed in name order and popped from the end, so with subfolders
    // a and b, b is searched first.
    QStringList stack{folder};
    while (!stack.isEmpty()) {
        const QDir dir(stack.takeLast());
        // Folders that cannot be read are skipped, not treated as failure.
        if (!dir.isReadable())
            continue;
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.isSymLink())
                continue;
            if (entry.isFile() && candidates.contains(entry.fileName()))
                return entry.filePath();
            if (entry.isDir())
                stack.append(entry.filePath());
        }
    }
    return std::nullopt;
}

bool isPlainFileInside(const QString &path, const QString &root)
{
    const QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The root itself is never a valid answer, nor is any path outside it.
    if (full == base || !ziparchive::isInside(base, full))
        return false;
    struct stat info {};
    // The root must be a real folder, not a link to one.
    if (::lstat(QFile::encodeName(base).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    QString walked = base;
    // Each step is checked with lstat. For root/bin/python, root/bin must be a real folder and
    // root/bin/python a regular file, and neither may be a link.
    const QStringList segments = full.mid(base.size() + 1).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        walked += QLatin1Char('/') + segments.at(i);
        if (::lstat(QFile::encodeName(walked).constData(), &info) != 0)
            return false;
        const bool last = i == segments.size() - 1;
        if (last ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

bool addOwnerExecuteBit(const QString &path, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // O_NOFOLLOW makes the open fail on a link. O_NONBLOCK keeps it from blocking on a FIFO.
    // Changing the mode through this descriptor guarantees that the file checked is the file
    // changed.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failed(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) {
        ::close(fd);
        return failed(QStringLiteral("%1 is not a regular file").arg(path));
    }
    // Keeps the existing permission, setuid, setgid and sticky bits and adds the owner's execute
    // bit. For example, 0644 becomes 0744.
    ok = ::fchmod(fd, (info.st_mode & 07777) | S_IXUSR) == 0;
    // errno is read before close, which could change it.
    const QString why = ok ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return ok || failed(QStringLiteral("%1: %2").arg(path, why));
}

} // namespace runtime_archive
