#pragma once
// Files that tests lay out on disk.
#include "support/qt_test.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace testsupport {

// Writes `content` to `path`, creating its folders; `executable` adds the
// owner's execute bit. A file that cannot be written fails the test.
inline void writeFile(const QString &path, const QByteArray &content = "x", bool executable = false)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(content), content.size());
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

} // namespace testsupport
