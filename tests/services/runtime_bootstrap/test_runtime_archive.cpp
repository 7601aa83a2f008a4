/*
 * Exercises the archive helpers of runtime_archive with Qt Test: entry-name normalisation, the
 * in-process ZIP decoder, the system unzip path through extractZip, the plain-file check, the
 * execute-bit grant, flattening of a version-named top folder and the executable lookup. Each test
 * builds its inputs in a fresh QTemporaryDir, calls one helper, then lists the resulting tree with
 * filesUnder, so a stray file outside the expected folder makes the comparison fail. Failures are
 * caught as exception text by failureOf and compared word for word, which pins the messages the
 * helpers throw. Each *_data table feeds the slot of the same name.
 */
#include "services/runtime_bootstrap/runtime_archive.h"
#include "support/async_wait.h"
#include "support/test_files.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/zip_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Builds the path of a checked-in store archive for the fixed x64-linux platform, relative to the
// test data folder. For example, ("python", "3.13.12") ends in
// binaries/python/x64-linux/3.13.12.zip, so these tests read the same fixture whatever the host
// platform is.
QString storeArchive(const char *kind, const char *version)
{
    return testsupport::testDataDir() +
           QStringLiteral("/../../standins/service/files/storage/orvanta/binaries/%1/x64-linux/%2.zip")
               .arg(QLatin1String(kind), QLatin1String(version));
}

// Fixture whose single entry name climbs out of the target; the tests expect that name to be
// ../../escape.txt.
QString escapingArchive() { return testsupport::testDataDir() + QStringLiteral("/runtime/escaping_entry.zip"); }

// Runs f and returns the what() text of a thrown std::exception, or an empty string when f returns
// normally. A success and a failure can then be compared the same way. Exceptions not derived from
// std::exception pass through and fail the test.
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
    // Hidden dot files are listed too, so a leftover hidden file would show up. Without the
    // FollowSymlinks flag the walk does not enter linked folders, so a link that leads out cannot
    // pull outside files into the list.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // Sorted because the iteration order depends on the file system.
    out.sort();
    return out;
}

} // namespace

class TestRuntimeArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row maps a raw entry name to its normalised form. An empty expected value means that
    // normalizeEntryPath returns no value, which entryNames turns into an empty string through
    // value_or. A trailing slash (a directory entry) is kept.
    void entryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normalised"); // empty: rejected
        QTest::newRow("plain") << "bin/python3"
                               << "bin/python3";
        QTest::newRow("directory") << "3.13.12/bin/"
                                   << "3.13.12/bin/";
        // Backslash separators are turned into forward slashes rather than refused.
        QTest::newRow("backslashes") << "bin\\node"
                                     << "bin/node";
        QTest::newRow("blanks trimmed") << "  bin/node "
                                        << "bin/node";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "   "
                               << "";
        // Absolute names are refused with either separator, since a backslash is first read as a
        // slash.
        QTest::newRow("absolute") << "/etc/x"
                                  << "";
        QTest::newRow("absolute with backslash") << "\\etc\\x"
                                                 << "";
        // Any ".." component is refused, whether it leads the name or sits in the middle after a
        // real folder.
        QTest::newRow("climbs out") << "../x"
                                    << "";
        QTest::newRow("climbs out in the middle") << "tools/../../x"
                                                  << "";
        // Two dots in a row inside one name are refused as well, even though "a..b" is not a ".."
        // component.
        QTest::newRow("two dots in a name") << "a..b"
                                            << "";
    }
    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, normalised);
        QCOMPARE(runtime_archive::normalizeEntryPath(name).value_or(QString()), normalised);
    }

    // The Python fixture holds one file under a version-named folder. Extraction keeps that folder
    // as it is, because lifting it out is the separate job of flattenVersionNestedDirectory.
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

    // The target lies two folders below dir, so an entry that climbs twice would land inside
    // dir.path(), where the final filesUnder check would see it.
    void inProcessExtractionRefusesAnEscapingEntry()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a/b/root"));
        const QString failure = failureOf([&] { runtime_archive::extractZipInProcess(escapingArchive(), target); });
        // The message names the offending entry exactly as it is stored in the archive.
        QCOMPARE(failure, QStringLiteral("Archive contains invalid path: ../../escape.txt"));
        // Names are judged before anything is written.
        QCOMPARE(filesUnder(dir.path()), QStringList());
    }

    // Each row names a fixture under runtime/ and the entry name the failure message must quote.
    void inProcessExtractionRefusesUnsafeNames_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("name");
        QTest::newRow("climbs out") << "unsafe_climbs_out.zip"
                                    << "tools/../../x";
        QTest::newRow("absolute") << "unsafe_absolute.zip"
                                  << "/etc/x";
        QTest::newRow("two dots in a name") << "unsafe_dots.zip"
                                            << "a..b";
    }
    void inProcessExtractionRefusesUnsafeNames()
    {
        QFETCH(QString, archive);
        QFETCH(QString, name);
        QTemporaryDir dir;
        // The fixture is copied into dir so that the final check, which expects dir to hold only
        // unsafe.zip, covers the archive and any output together.
        QVERIFY(QFile::copy(testsupport::testDataDir() + QStringLiteral("/runtime/") + archive,
                            dir.filePath(QStringLiteral("unsafe.zip"))));
        archive = dir.filePath(QStringLiteral("unsafe.zip"));
        const QString target = dir.filePath(QStringLiteral("a/b/root"));
        const QString failure = failureOf([&] { runtime_archive::extractZipInProcess(archive, target); });
        QCOMPARE(failure, QStringLiteral("Archive contains invalid path: ") + name);
        // Nothing but the copied archive exists afterwards: no a/b/root folder and no escaped
        // file.
        QCOMPARE(filesUnder(dir.path()), QStringList{QStringLiteral("unsafe.zip")});
    }

    // The target already holds a stale file and a link named like the archive's version folder
    // that points at outside. Extraction must clear both and write a real folder, so the run
    // leaves outside empty and 3.13.12 is a directory, not a link.
    void inProcessExtractionStartsFromAnEmptyFolder()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("root"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        testsupport::writeFile(target + QStringLiteral("/stale.txt"));
        // As a failed system unzip could leave it: the version folder leads out.
        QVERIFY(QFile::link(outside, target + QStringLiteral("/3.13.12")));
        runtime_archive::extractZipInProcess(storeArchive("python", "3.13.12"), target);
        QCOMPARE(filesUnder(target), QStringList{QStringLiteral("3.13.12/bin/python3")});
        QVERIFY(!QFileInfo(target + QStringLiteral("/3.13.12")).isSymLink());
        QVERIFY(QDir(outside).isEmpty());
    }

    // Crafted archives on both decoders: nothing outside the folder is
    // written, linked to or given new permissions.
    void craftedLinks_data()
    {
        // Each row runs once per decoder. The link bytes become a link entry named bin/node, next
        // to a real file entry named lib/node.
        QTest::addColumn<bool>("systemTool");
        QTest::addColumn<QByteArray>("linkTarget"); // "@" stands for the case folder
        QTest::addColumn<QString>("failure");       // empty: unpacks
        // Expected failure text for a link that leads out of the target; it names the link entry
        // bin/node.
        const QString leaving = QStringLiteral("安装包中的链接指向目录之外：bin/node");
        for (const bool tool : {true, false}) {
            const char *decoder = tool ? "unzip" : "in-process";
            QTest::addRow("%s: executable links to an outside file", decoder)
                << tool << QByteArray("@/outside/tool") << leaving;
            QTest::addRow("%s: executable climbs out", decoder) << tool << QByteArray("../../outside/tool") << leaving;
            // A dangling link that climbs out is refused the same way, even though its target does
            // not exist.
            QTest::addRow("%s: link leads nowhere", decoder) << tool << QByteArray("../../outside/none") << leaving;
            // From bin/node, the relative target ../lib/node resolves to lib/node inside the
            // folder, so extraction succeeds and the failure is empty.
            QTest::addRow("%s: link inside the folder", decoder) << tool << QByteArray("../lib/node") << QString();
        }
    }
    void craftedLinks()
    {
        QFETCH(bool, systemTool);
        QFETCH(QByteArray, linkTarget);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString outsideTool = dir.filePath(QStringLiteral("outside/tool"));
        testsupport::writeFile(outsideTool, "#!/bin/sh\necho v22.22.2\n");
        // The outside script's mode is recorded before extraction, so the check afterwards catches
        // any permission change that went through a link.
        const auto outsideMode = QFileInfo(outsideTool).permissions();
        const QString archive = dir.filePath(QStringLiteral("crafted.zip"));
        QVERIFY(testsupport::writeZipFixture(
            archive, {testsupport::ZipFixtureEntry::file("lib/node", "#!/bin/sh\necho v22.22.2\n"),
                      testsupport::ZipFixtureEntry::link("bin/node", linkTarget.replace('@', dir.path().toUtf8()))}));
        // The target is dir/x/root. From dir/x/root/bin/node, ../../outside/tool resolves to
        // dir/x/outside/tool, which is outside the target folder.
        const QString target = dir.filePath(QStringLiteral("x/root"));
        const QString got = failureOf([&] {
            if (systemTool)
                testsupport::await(runtime_archive::extractZip(archive, target));
            else
                runtime_archive::extractZipInProcess(archive, target);
        });
        QCOMPARE(got, failure);
        // The outside folder still holds only the original script: nothing was written or linked
        // there.
        QCOMPARE(filesUnder(dir.filePath(QStringLiteral("outside"))), QStringList{QStringLiteral("tool")});
        QCOMPARE(QFileInfo(outsideTool).permissions(), outsideMode);
        if (!systemTool && failure.isEmpty()) {
            // The in-process decoder never makes a link: the entry is a plain file.
            QVERIFY(runtime_archive::isPlainFileInside(target + QStringLiteral("/bin/node"), target));
        }
    }

    // The zeros entry expands to 1 GiB (1 << 30 bytes) but compresses to far less. With an 8 MiB
    // cap, which is 8388608 bytes, the limit is crossed while that entry is being written.
    void inProcessExtractionStopsAtTheUnpackedCap()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("zeros.zip"));
        QVERIFY(
            testsupport::writeZipFixture(archive, {testsupport::ZipFixtureEntry::file("bin/node", "x"),
                                                   testsupport::ZipFixtureEntry::zeros("lib/zeros", qint64(1) << 30)}));
        // The compressed file itself is below the cap, so the failure can only come from the
        // unpacked size.
        QVERIFY(QFileInfo(archive).size() < 8 * 1024 * 1024);
        runtime_archive::ExtractLimits limits;
        limits.maxUnpackedBytes = 8 * 1024 * 1024;
        const QString target = dir.filePath(QStringLiteral("root"));
        const QString failure = failureOf([&] { runtime_archive::extractZipInProcess(archive, target, limits); });
        QCOMPARE(failure, QStringLiteral("Failed to extract archive: archive unpacks to more than 8388608 bytes"));
        // The cut-off entry is not left half written.
        QCOMPARE(filesUnder(target), QStringList{QStringLiteral("bin/node")});
    }

    // Paths are relative to the case folder. The tree holds root/bin/node, root/bin/alias (a link
    // to node), root/linked (a link to root/bin), elsewhere/node and root2/node.
    void plainFiles_data()
    {
        QTest::addColumn<QString>("path"); // relative to the case folder
        QTest::addColumn<bool>("plain");
        QTest::newRow("regular file") << "root/bin/node" << true;
        QTest::newRow("link to a file inside") << "root/bin/alias" << false;
        // The file is real, but it is reached through a linked folder, so it does not count.
        QTest::newRow("file under a linked folder") << "root/linked/node" << false;
        QTest::newRow("folder") << "root/bin" << false;
        // The root folder itself is not a plain file inside itself.
        QTest::newRow("the root itself") << "root" << false;
        QTest::newRow("outside") << "elsewhere/node" << false;
        // The path names root but leaves it through "..", ending at elsewhere/node.
        QTest::newRow("climbs out by name") << "root/bin/../../elsewhere/node" << false;
        QTest::newRow("missing") << "root/bin/none" << false;
        // root2 begins with the same characters as root but is a sibling folder, so it must be
        // judged outside.
        QTest::newRow("sibling with a shared prefix") << "root2/node" << false;
    }
    void plainFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, plain);
        QTemporaryDir dir;
        testsupport::writeFile(dir.filePath(QStringLiteral("root/bin/node")));
        testsupport::writeFile(dir.filePath(QStringLiteral("elsewhere/node")));
        testsupport::writeFile(dir.filePath(QStringLiteral("root2/node")));
        QVERIFY(
            QFile::link(dir.filePath(QStringLiteral("root/bin/node")), dir.filePath(QStringLiteral("root/bin/alias"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("root/bin")), dir.filePath(QStringLiteral("root/linked"))));
        QCOMPARE(runtime_archive::isPlainFileInside(dir.filePath(path), dir.filePath(QStringLiteral("root"))), plain);
    }

    // root/link points at a file outside root. Granting the execute bit through it must fail with
    // an error text and leave the outside file unchanged, while the same call on a regular file
    // inside succeeds.
    void executeBitIsNeverGivenThroughALink()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        const QString inside = dir.filePath(QStringLiteral("root/tool"));
        testsupport::writeFile(outside);
        testsupport::writeFile(inside);
        QVERIFY(QFile::link(outside, dir.filePath(QStringLiteral("root/link"))));
        QString error;
        QVERIFY(!runtime_archive::addOwnerExecuteBit(dir.filePath(QStringLiteral("root/link")), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo(outside).isExecutable());
        QVERIFY(runtime_archive::addOwnerExecuteBit(inside, &error));
        QVERIFY(QFileInfo(inside).isExecutable());
    }

    // An empty file gets its own message. Other bytes fail inside the decoder with a generic
    // prefix followed by the decoder's own reason, so only the prefix is checked.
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
        // On a mismatch, the actual failure text is printed.
        QVERIFY2(failure.startsWith(failurePrefix), qPrintable(failure));
    }

    // Unlike the in-process decoder, the system unzip reproduces stored modes, so the Node
    // executable can run without a separate grant.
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
        // Every file written anywhere under the case folder must sit below x/root.
        for (const QString &file : filesUnder(dir.path()))
            QVERIFY2(file.startsWith(QLatin1String("x/root/")), qPrintable(file));
    }

    // The only top-level entry is the version folder. Its contents move up one level, and the
    // emptied folder is removed.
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

    // bin already exists at the root, so 3.13.12/bin stays nested. README does not clash, so it
    // moves up, and the version folder remains because it still holds bin.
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

    // Candidates are tried in order at the root, and if none exists, the tree is walked. In "first
    // candidate wins", python3 is absent at the root but python exists, so python is chosen before
    // bin/python3. In "relative candidate", bin/python3 comes before bin/python in the list. In
    // "found by walking", deep/er/python3 is found by name.
    void executableLookup_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found"); // relative; empty: none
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
        // A found result is the absolute path, i.e. the folder plus "/" plus the relative path.
        QCOMPARE(result.value_or(QString()), found.isEmpty() ? QString() : dir.path() + QLatin1Char('/') + found);
    }

    // root/sub/linked is a link to the elsewhere folder, which holds node, and root/sub/node is a
    // link to that file. Neither is entered or matched, so the lookup returns no value.
    void lookupNeitherFollowsNorMatchesLinks()
    {
        QTemporaryDir dir;
        testsupport::writeFile(dir.filePath(QStringLiteral("elsewhere/node")));
        QDir().mkpath(dir.filePath(QStringLiteral("root/sub")));
        QVERIFY(
            QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("root/sub/linked"))));
        QVERIFY(
            QFile::link(dir.filePath(QStringLiteral("elsewhere/node")), dir.filePath(QStringLiteral("root/sub/node"))));
        QVERIFY(!runtime_archive::findExecutablePath(dir.filePath(QStringLiteral("root")),
                                                     {QStringLiteral("bin/node"), QStringLiteral("node")}));
    }
};

ORVANTA_TEST_MAIN(TestRuntimeArchive)
#include "test_runtime_archive.moc"
