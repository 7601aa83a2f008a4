#pragma once
// What tests read back from disk.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/stat.h>

namespace testsupport {

// The file's bytes; "<missing>" when it cannot be read, so a comparison shows why.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The path itself is a symbolic link (dangling or not).
inline bool isLink(const QString &path)
{
    struct stat s {};
    return ::lstat(QFile::encodeName(path).constData(), &s) == 0 && S_ISLNK(s.st_mode);
}

} // namespace testsupport
