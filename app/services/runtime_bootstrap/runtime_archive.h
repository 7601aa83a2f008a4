#pragma once
// Install-folder work of the runtime provisioning: unpacking an archive,
// lifting a version-named top folder and finding the executable.
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace runtime_archive {

// An archive entry name with "\" turned into "/" and trimmed; none when it is
// empty, absolute, or contains ".." anywhere (it could leave the target folder).
std::optional<QString> normalizeEntryPath(const QString &name);

// What the in-process decoder accepts of an archive; runtimes stay far below.
struct ExtractLimits {
    qint64 maxArchiveBytes = qint64(1) << 30;
    qint64 maxUnpackedBytes = qint64(4) << 30; // counted as decompressed
    int maxEntries = 200000;
};

// Unpacks with the system `unzip`; when that is missing or fails, decodes the
// archive in-process into the emptied folder. Either way a link that leads
// out of the folder fails the unpacking. Throws UserFacingError (a damaged
// archive, or a folder that cannot be written; what() keeps the cause); what
// was unpacked stays for the caller to remove.
QCoro::Task<> extractZip(QString archivePath, QString folder, ExtractLimits limits = {});

// The in-process decoder alone: empties the folder (links in it are removed,
// never followed), then streams each entry to disk under the limits. File
// modes are not reproduced, and a link entry becomes a regular file.
void extractZipInProcess(const QString &archivePath, const QString &folder, const ExtractLimits &limits = {});

// Fails when a link under the folder points outside it (absolute, climbing
// out, or resolving elsewhere) or nowhere it could safely point.
void refuseLinksLeaving(const QString &folder);

// Moves the content of <folder>/<version> up into <folder> where the names are
// free, then removes <folder>/<version> when it is left empty.
void flattenVersionNestedDirectory(const QString &folder, const QString &version);

// First candidate that is a plain file under the folder (see isPlainFileInside),
// else the first regular file found depth first whose name equals a candidate
// (links neither followed nor matched).
std::optional<QString> findExecutablePath(const QString &folder, const QStringList &candidates);

// Whether `path` names a regular file below `root` reached without any link:
// neither the file nor a folder between `root` and it (nor `root`) is a link.
bool isPlainFileInside(const QString &path, const QString &root);

// Adds the owner's execute bit to a regular file, never through a link.
// False (with the reason in `error`) otherwise.
bool addOwnerExecuteBit(const QString &path, QString *error);

} // namespace runtime_archive
