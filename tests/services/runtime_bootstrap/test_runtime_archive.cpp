#include "services/runtime_bootstrap/runtime_archive.h"
#include "support/async_wait.h"
#include "support/test_files.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString storeArchive(const char *kind, const char *version)
{
    return testsupport::testDataDir() + QStringLiteral("/../../standins/service/files/storage/orvanta/binaries/%1/x64-linux/%2.zip")
        .arg(QLatin1String(kind), QLatin1String(version));
}

QString escapingArchive() { return testsupport::testDataDir() + QStringLiteral("/runtime/escaping_entry.zip"); }

QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

QStringList filesUnder(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

class TestRuntimeArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normalised");  // empty: rejected
        QTest::newRow("plain") << "bin/python3" << "bin/python3";
        QTest::newRow("directory") << "3.13.12/bin/" << "3.13.12/bin/";
        QTest::newRow("backslashes") << "bin\\node" << "bin/node";
        QTest::newRow("blanks trimmed") << "  bin/node " << "bin/node";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("absolute") << "/etc/x" << "";
        QTest::newRow("absolute with backslash") << "\\etc\\x" << "";
        QTest::newRow("climbs out") << "../x" << "";
        QTest::newRow("climbs out in the middle") << "tools/../../x" << "";
        QTest::newRow("two dots in a name") << "a..b" << "";
    }
    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, normalised);
        QCOMPARE(runtime_archive::normalizeEntryPath(name).value_or(QString()), normalised);
    }

    void inProcessExtractionWritesRegularFiles()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("root"));
        runtime_archive::extractZipInProcess(storeArchive("python", "3.13.12"), target);
        QCOMPARE(filesUnder(target), QStringList{QStringLiteral("3.13.12/bin/python3")});
        QFile f(target + QStringLiteral("/3.13.12/bin/python3"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("#!/bin/sh\necho Python 3.13.12\n"));
        // Stored modes are not reproduced; verification grants the execute bit later.
        QVERIFY(!(f.permissions() & QFileDevice::ExeOwner));
    }

    void inProcessExtractionRefusesAnEscapingEntry()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a/b/root"));
        const QString failure =
            failureOf([&] { runtime_archive::extractZipInProcess(escapingArchive(), target); });
        QCOMPARE(failure, QStringLiteral("Archive contains invalid path: ../../escape.txt"));
        // The entry before it was written; nothing landed outside the folder.
        QCOMPARE(filesUnder(dir.path()), QStringList{QStringLiteral("a/b/root/bin/python3")});
    }

    void inProcessExtractionRefusesUnsafeNames_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("name");
        QTest::newRow("climbs out") << "unsafe_climbs_out.zip" << "tools/../../x";
        QTest::newRow("absolute") << "unsafe_absolute.zip" << "/etc/x";
        QTest::newRow("two dots in a name") << "unsafe_dots.zip" << "a..b";
    }
    void inProcessExtractionRefusesUnsafeNames()
    {
        QFETCH(QString, archive);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(QFile::copy(testsupport::testDataDir() + QStringLiteral("/runtime/") + archive, dir.filePath(QStringLiteral("unsafe.zip"))));
        archive = dir.filePath(QStringLiteral("unsafe.zip"));
        const QString target = dir.filePath(QStringLiteral("a/b/root"));
        const QString failure = failureOf([&] { runtime_archive::extractZipInProcess(archive, target); });
        QCOMPARE(failure, QStringLiteral("Archive contains invalid path: ") + name);
        // The entry before it stays written; nothing lands beside the folder.
        QCOMPARE(filesUnder(dir.path()), (QStringList{QStringLiteral("a/b/root/bin/node"), QStringLiteral("unsafe.zip")}));
    }

    void inProcessExtractionRefusesToWriteThroughALink()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("root"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(target);
        QDir().mkpath(outside);
        // As a failed system unzip could leave it: "bin" leads out of the folder.
        QVERIFY(QFile::link(outside, target + QStringLiteral("/bin")));
        const QString failure =
            failureOf([&] { runtime_archive::extractZipInProcess(escapingArchive(), target); });
        QCOMPARE(failure, QStringLiteral("Archive contains invalid path: bin/python3"));
        QVERIFY(QDir(outside).isEmpty());
    }

    void unusableArchives_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failurePrefix");
        QTest::newRow("empty") << QByteArray() << "Archive file is empty";
        QTest::newRow("not a zip") << QByteArray("definitely not a zip archive") << "Failed to extract archive: ";
    }
    void unusableArchives()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failurePrefix);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("a.zip"));
        testsupport::writeFile(archive, bytes);
        const QString failure =
            failureOf([&] { runtime_archive::extractZipInProcess(archive, dir.filePath(QStringLiteral("root"))); });
        QVERIFY2(failure.startsWith(failurePrefix), qPrintable(failure));
    }

    void systemUnzipKeepsTheExecuteBit()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("root"));
        testsupport::await(runtime_archive::extractZip(storeArchive("node", "22.22.2"), target));
        QVERIFY(QFileInfo(target + QStringLiteral("/bin/node")).isExecutable());
    }

    void systemUnzipKeepsEntriesInsideTheFolder()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("x/root"));
        QDir().mkpath(target);
        // The system tool drops the "../" components itself.
        testsupport::await(runtime_archive::extractZip(escapingArchive(), target));
        for (const QString &file : filesUnder(dir.path()))
            QVERIFY2(file.startsWith(QLatin1String("x/root/")), qPrintable(file));
    }

    void flatteningLiftsTheVersionFolder()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        testsupport::writeFile(root + QStringLiteral("/3.13.12/bin/python3"));
        testsupport::writeFile(root + QStringLiteral("/3.13.12/lib/os.py"));
        runtime_archive::flattenVersionNestedDirectory(root, QStringLiteral("3.13.12"));
        QCOMPARE(filesUnder(root), (QStringList{QStringLiteral("bin/python3"), QStringLiteral("lib/os.py")}));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/3.13.12")));
    }

    void flatteningLeavesTakenNamesNested()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        testsupport::writeFile(root + QStringLiteral("/bin/keep"));
        testsupport::writeFile(root + QStringLiteral("/3.13.12/bin/python3"));
        testsupport::writeFile(root + QStringLiteral("/3.13.12/README"));
        runtime_archive::flattenVersionNestedDirectory(root, QStringLiteral("3.13.12"));
        QCOMPARE(filesUnder(root), (QStringList{QStringLiteral("3.13.12/bin/python3"), QStringLiteral("README"),
                                                QStringLiteral("bin/keep")}));
    }

    void executableLookup_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");  // relative; empty: none
        QTest::newRow("first candidate wins") << QStringList{"bin/python3", "python"} << "python";
        QTest::newRow("relative candidate") << QStringList{"bin/python", "bin/python3"} << "bin/python3";
        QTest::newRow("found by walking") << QStringList{"deep/er/python3", "README"} << "deep/er/python3";
        QTest::newRow("none") << QStringList{"lib/os.py"} << "";
    }
    void executableLookup()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        QTemporaryDir dir;
        for (const QString &f : files)
            testsupport::writeFile(dir.filePath(f));
        const QStringList candidates{"python3", "python", "bin/python3", "bin/python"};
        const auto result = runtime_archive::findExecutablePath(dir.path(), candidates);
        QCOMPARE(result.value_or(QString()), found.isEmpty() ? QString() : dir.path() + QLatin1Char('/') + found);
    }

    void lookupNeitherFollowsNorMatchesLinks()
    {
        QTemporaryDir dir;
        testsupport::writeFile(dir.filePath(QStringLiteral("elsewhere/node")));
        QDir().mkpath(dir.filePath(QStringLiteral("root/sub")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("root/sub/linked"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere/node")), dir.filePath(QStringLiteral("root/sub/node"))));
        QVERIFY(!runtime_archive::findExecutablePath(dir.filePath(QStringLiteral("root")), {QStringLiteral("bin/node"), QStringLiteral("node")}));
    }
};

ORVANTA_TEST_MAIN(TestRuntimeArchive)
#include "test_runtime_archive.moc"
