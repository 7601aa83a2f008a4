#include "services/runtime_bootstrap/runtime_archive.h"

#include "core/logging/app_logger.h"
#include "services/runtime_bootstrap/runtime_process.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <stdexcept>

namespace runtime_archive {

namespace {

[[noreturn]] void fail(const QString &text) { throw std::runtime_error(text.toStdString()); }

bool isInsideCanonical(const QString &canonicalPath, const QString &canonicalRoot)
{
    return !canonicalPath.isEmpty() && !canonicalRoot.isEmpty() &&
           (canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/')));
}

} // namespace

std::optional<QString> normalizeEntryPath(const QString &name)
{
    const QString n = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed();
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.startsWith(QLatin1String("../")) ||
        n.contains(QLatin1String("..")))
        return std::nullopt;
    return n;
}

void extractZipInProcess(const QString &archivePath, const QString &folder)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Failed to extract archive: %1").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        fail(QStringLiteral("Archive file is empty"));

    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        fail(QStringLiteral("Failed to extract archive: not a readable ZIP archive (error %1)").arg(zip.getZipError()));

    if (!QDir().mkpath(folder))
        fail(QStringLiteral("Failed to extract archive: cannot create %1").arg(folder));
    const QString root = QFileInfo(folder).canonicalFilePath();

    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString stored = zip.getCurrentFileName();
        const std::optional<QString> name = normalizeEntryPath(stored);
        if (!name)
            fail(QStringLiteral("Archive contains invalid path: %1").arg(stored));
        const QString target = folder + QLatin1Char('/') + *name;

        if (name->endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(target))
                fail(QStringLiteral("Failed to extract archive: cannot create %1").arg(*name));
            continue;
        }
        const QString parent = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(parent))
            fail(QStringLiteral("Failed to extract archive: cannot create %1").arg(*name));
        // A link left behind by a failed system unzip must not lead a write outside the folder.
        if (!isInsideCanonical(QFileInfo(parent).canonicalFilePath(), root) || QFileInfo(target).isSymLink())
            fail(QStringLiteral("Archive contains invalid path: %1").arg(stored));

        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            fail(QStringLiteral("Failed to extract archive: cannot read %1 (error %2)").arg(*name).arg(entry.getZipError()));
        const QByteArray data = entry.readAll();
        entry.close();
        if (entry.getZipError() != UNZ_OK)
            fail(QStringLiteral("Failed to extract archive: damaged entry %1 (error %2)").arg(*name).arg(entry.getZipError()));

        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size())
            fail(QStringLiteral("Failed to extract archive: cannot write %1: %2").arg(*name, out.errorString()));
    }
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE)
        fail(QStringLiteral("Failed to extract archive: damaged archive (error %1)").arg(zip.getZipError()));
}

QCoro::Task<> extractZip(QString archivePath, QString folder)
{
    const QString archive = QFileInfo(archivePath).absoluteFilePath();
    const QString target = QFileInfo(folder).absoluteFilePath();
    // Built before the co_await: literals inside an awaited expression trip up g++ 12.
    const QString program = QStringLiteral("unzip");
    const QStringList arguments{QStringLiteral("-oq"), archive, QStringLiteral("-d"), target};
    const RuntimeProcessOutcome unzip = co_await runRuntimeProcess(program, arguments);
    if (unzip.succeeded())
        co_return;
    if (!unzip.started)
        AppLogger::warning(QStringLiteral("System unzip unavailable, fallback to archive: %1").arg(unzip.startError));
    else
        AppLogger::warning(
            QStringLiteral("System unzip failed (exit=%1): %2").arg(unzip.exitCode).arg(unzip.combinedOutput()));
    // The decoder reads and writes the whole archive; it works off the main thread
    // so the screen keeps moving.
    QFuture<QString> decoding = QtConcurrent::run([archive, target]() -> QString {
        try {
            extractZipInProcess(archive, target);
            return QString();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    });
    const QString failure = co_await decoding;
    if (!failure.isEmpty())
        fail(failure);
}

void flattenVersionNestedDirectory(const QString &folder, const QString &version)
{
    const QString nested = folder + QLatin1Char('/') + version;
    const QFileInfo nestedInfo(nested);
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
    for (const QString &candidate : candidates) {
        const QString path = folder + QLatin1Char('/') + candidate;
        if (QFileInfo(path).isFile())
            return path;
    }
    QStringList stack{folder};
    while (!stack.isEmpty()) {
        const QDir dir(stack.takeLast());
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

bool isFileInside(const QString &path, const QString &root)
{
    const QFileInfo file(path);
    return file.isFile() && isInsideCanonical(file.canonicalFilePath(), QFileInfo(root).canonicalFilePath());
}

} // namespace runtime_archive
