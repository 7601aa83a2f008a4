#include "features/feedback/services/log_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file opened without following a link, while it is a regular file with
// one name: a second name may be a hard link to a file outside the folder
// (the engine writes its logs with one name each). -1 to leave it out.
int openPlainFile(const QString &path)
{
    // Non-blocking: something swapped in for a FIFO must not hold the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            return -1; // became a link since it was listed
        throw std::runtime_error("cannot read log file");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void addEntry(QuaZip &zip, const QFileInfo &info, const QString &name, QFile *content)
{
    QuaZipNewInfo entry(name, info.filePath());
    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, entry))
        throw std::runtime_error("cannot add archive entry");
    if (content) {
        QByteArray chunk;
        while (!(chunk = content->read(64 * 1024)).isEmpty())
            if (out.write(chunk) != chunk.size())
                throw std::runtime_error("cannot write archive entry");
    }
    out.close();
    if (out.getZipError() != 0)
        throw std::runtime_error("cannot write archive entry");
}

void fillArchive(const QString &dir, QFile &file)
{
    QuaZip zip(&file);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot open archive");
    const QDir root(dir);
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Links are never followed; folders behind a link are not descended into either.
        if (info.isSymLink() || (!info.isFile() && !info.isDir()))
            continue;
        const QString name = root.relativeFilePath(info.filePath());
        if (info.isDir()) {
            addEntry(zip, info, name + QLatin1Char('/'), nullptr);
            continue;
        }
        const int fd = openPlainFile(info.filePath());
        if (fd < 0)
            continue;
        QFile content;
        if (!content.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw std::runtime_error("cannot read log file");
        }
        addEntry(zip, info, name, &content);
    }
    zip.close();
    if (zip.getZipError() != 0)
        throw std::runtime_error("cannot finish archive");
}

// The failure text, empty on success.
QString writeArchive(const QString &dir, const QString &target)
{
    // The folder itself must not be a link: the archive would carry whatever
    // it points at.
    struct stat folder {};
    if (::lstat(QFile::encodeName(QDir::cleanPath(dir)).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return QStringLiteral("log folder is not a plain folder: ") + dir;
    QFile file(target);
    // A new file only, owner-only from the start: the temporary folder is shared.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QStringLiteral("cannot create archive ") + target + QStringLiteral(": ") + file.errorString();
    try {
        fillArchive(dir, file);
        file.close();
        return QString();
    } catch (const std::exception &e) {
        file.close();
        file.remove();
        return QString::fromUtf8(e.what());
    }
}

} // namespace

QCoro::Task<QString> zipLogDirectory(QString dir, qint64 nowMs)
{
    const QString name =
        QFileInfo(QDir::cleanPath(dir)).fileName() + QLatin1Char('_') + QString::number(nowMs) + QStringLiteral(".zip");
    const QString target = QDir(QDir::tempPath()).filePath(name);
    auto future = QtConcurrent::run([dir, target] { return writeArchive(dir, target); });
    const QString failure = co_await future;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    co_return target;
}
