#pragma once
// Folders of text files for the knowledge index tests.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace lumeotest {
inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace lumeotest
