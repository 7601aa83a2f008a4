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

// Unpacks with the system `unzip`; when that is missing or fails, decodes the
// archive in-process. Throws std::runtime_error with the failure text.
QCoro::Task<> extractZip(QString archivePath, QString folder);

// The in-process decoder alone (file modes and links are not reproduced).
void extractZipInProcess(const QString &archivePath, const QString &folder);

// Moves the content of <folder>/<version> up into <folder> where the names are
// free, then removes <folder>/<version> when it is left empty.
void flattenVersionNestedDirectory(const QString &folder, const QString &version);

// First candidate that is a file under the folder, else the first file found
// depth first whose name equals a candidate (links neither followed nor matched).
std::optional<QString> findExecutablePath(const QString &folder, const QStringList &candidates);

// Whether `path` resolves to an existing file inside `root` (links resolved on both).
bool isFileInside(const QString &path, const QString &root);

} // namespace runtime_archive
