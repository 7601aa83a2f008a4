/*
 * Zips a log folder into a new archive in the system temporary folder on a QtConcurrent pool
 * thread and yields the archive's path. zipLogDirectory names the archive after the folder and the
 * given milliseconds. writeArchive creates the file and turns any exception from fillArchive into
 * a text, which the coroutine throws as std::runtime_error. fillArchive walks the folder
 * recursively, and addEntry writes one entry each, folders as empty entries whose names end in a
 * slash. A failed archive is removed before the failure is reported.
 */
#include "features/feedback/log_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <stdexcept>

namespace {

void addEntry(QuaZip &zip, const QFileInfo &info, const QString &name)
{
    QuaZipNewInfo entry(name, info.filePath());
    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, entry))
        throw std::runtime_error("cannot add archive entry");
    if (info.isFile()) {
        QFile in(info.filePath());
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read log file");
        QByteArray chunk;
        // Copies in 64 KiB chunks so a large log is never read whole; a short write aborts the
        // archive.
        while (!(chunk = in.read(64 * 1024)).isEmpty())
            if (out.write(chunk) != chunk.size())
                throw std::runtime_error("cannot write archive entry");
    }
    out.close();
    // Errors from closing the entry show only through getZipError, so it is checked after close.
    if (out.getZipError() != 0)
        throw std::runtime_error("cannot write archive entry");
}

void fillArchive(const QString &dir, QFile &file)
{
    QuaZip zip(&file);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot open archive");
    const QDir root(dir);
    // Hidden and system entries are included; NoDotAndDotDot keeps "." and ".." out.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Links are never followed; folders behind a link are not descended into either.
        if (info.isSymLink() || (!info.isFile() && !info.isDir()))
            continue;
        // Names are relative to the folder: dir/a/b.log becomes "a/b.log", and folder a becomes
        // "a/".
        QString name = root.relativeFilePath(info.filePath());
        if (info.isDir())
            name += QLatin1Char('/');
        addEntry(zip, info, name);
    }
    zip.close();
    if (zip.getZipError() != 0)
        throw std::runtime_error("cannot finish archive");
}

// The failure text, empty on success.
QString writeArchive(const QString &dir, const QString &target)
{
    QFile file(target);
    // A new file only, owner-only from the start: the temporary folder is shared.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QStringLiteral("cannot create archive ") + target + QStringLiteral(": ") + file.errorString();
    try {
        fillArchive(dir, file);
        // Closed only after zip.close has written the whole archive into it.
        file.close();
        return QString();
    } catch (const std::exception &e) {
        file.close();
        // A partial archive is removed, so on failure no file is left in the temporary folder.
        file.remove();
        return QString::fromUtf8(e.what());
    }
}

} // namespace

QCoro::Task<QString> zipLogDirectory(QString dir, qint64 nowMs)
{
    // Example: "/w/logs/" cleans to "/w/logs", so nowMs 42 gives "logs_42.zip".
    const QString name = QFileInfo(QDir::cleanPath(dir)).fileName() + QLatin1Char('_') + QString::number(nowMs) +
                         QStringLiteral(".zip");
    const QString target = QDir(QDir::tempPath()).filePath(name);
    // dir and target are captured by value because the lambda runs on another thread while this
    // frame is suspended.
    auto future = QtConcurrent::run([dir, target] { return writeArchive(dir, target); });
    const QString failure = co_await future;
    // A non-empty text means failure and becomes the exception's message.
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    co_return target;
}
