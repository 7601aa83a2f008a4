// The bounded ZIP reader and extraction shared by runtime installs and skill
// archives, on archives crafted byte by byte.
#include "core/archive/zip_extract.h"
#include "core/archive/zip_reader.h"
#include "support/file_reads.h"
#include "support/test_main.h"
#include "support/zip_fixture.h"

#include <QTemporaryDir>
#include <sys/stat.h>

using testsupport::ZipFixtureEntry;
Q_DECLARE_METATYPE(testsupport::ZipFixtureEntry)
using namespace ziparchive;

namespace {

// Caps far above any fixture: 64 MiB of archive, 64 MiB unpacked and 1000 entries, with the
// name-byte cap at its default.
const Limits kRoomy{64 << 20, 64 << 20, 1000};

// Places every entry at its own stored name, so extraction reproduces the archive's layout,
// duplicate names included.
QList<Placement> asStored(const ZipReader &reader)
{
    QList<Placement> out;
    for (const Entry &e : reader.entries())
        out.append({e, e.name});
    return out;
}

} // namespace

class TestZipReader : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_serial = 0;

    // Each fixture gets a new numbered file. The counter is shared with freshFolder, so archives
    // and output folders never share a name, and a fixture that cannot be written stops the whole
    // run.
    QString archive(const QList<ZipFixtureEntry> &entries)
    {
        const QString path = m_dir.filePath(QStringLiteral("a%1.zip").arg(++m_serial));
        if (!testsupport::writeZipFixture(path, entries))
            qFatal("cannot write fixture");
        return path;
    }
    // Names a folder without creating it; each test leaves that to extraction or creates it
    // itself.
    QString freshFolder() { return m_dir.filePath(QStringLiteral("out%1").arg(++m_serial)); }

private Q_SLOTS:
    void listsEntriesAsStored()
    {
        // Seven entries: a folder, a file, a link, and four files whose names exercise
        // control-character detection.
        const ZipReader reader(
            archive({ZipFixtureEntry::folder("pack/"), ZipFixtureEntry::file("pack/SKILL.md", "# x"),
                     ZipFixtureEntry::link("pack/evil", "/etc/passwd"),
                     ZipFixtureEntry::file(QByteArray("a\0b", 3), "n"), ZipFixtureEntry::file("tab\there", "t"),
                     ZipFixtureEntry::file("next line\xc2\x85", "c1"),
                     ZipFixtureEntry::file("no\xc2\xa0"
                                           "break",
                                           "nbsp")}),
            kRoomy);
        const QList<Entry> &e = reader.entries();
        QCOMPARE(e.size(), 7);
        QCOMPARE(e[0].kind, EntryKind::Directory);
        QCOMPARE(e[1].kind, EntryKind::File);
        // declaredSize is the size the archive states, here the three bytes of "# x".
        QCOMPARE(e[1].declaredSize, 3);
        QCOMPARE(e[2].kind, EntryKind::Symlink);
        // A NUL inside a name is kept, not cut short, so the name rules see it.
        QCOMPARE(e[3].name, QString::fromUtf8("a\0b", 3));
        QVERIFY(hasControlCharacters(e[3].name));
        QVERIFY(hasControlCharacters(e[4].name));
        QVERIFY(hasControlCharacters(e[5].name)); // U+0085, a C1 control
        QVERIFY(!hasControlCharacters(e[1].name));
        QVERIFY(!hasControlCharacters(e[6].name)); // U+00A0 is a blank, not a control
    }

    // Every cap holds whatever the archive claims.
    void caps_data()
    {
        QTest::addColumn<QList<ZipFixtureEntry>>("entries");
        QTest::addColumn<qint64>("maxArchive");
        QTest::addColumn<qint64>("maxUnpacked");
        QTest::addColumn<int>("maxEntries");
        QTest::addColumn<int>("kind");
        const QList<ZipFixtureEntry> small{ZipFixtureEntry::file("a", "1"), ZipFixtureEntry::file("b", "2")};
        QTest::newRow("archive size") << small << qint64(100) << qint64(1 << 20) << 10
                                      << int(Failure::Kind::ArchiveTooLarge);
        // Two entries against a cap of one.
        QTest::newRow("entry count") << small << qint64(1 << 20) << qint64(1 << 20) << 1
                                     << int(Failure::Kind::TooManyEntries);
        // 8 MiB of zeros declared as 10 bytes. The unpacked cap of 1 MiB is never reached, so the
        // expected failure is the unreadable entry, not too much data.
        ZipFixtureEntry lying = ZipFixtureEntry::zeros("zeros", 8 << 20);
        lying.declaredSize = 10;
        // The decoder gives no more than the declared size; the checksum then fails.
        QTest::newRow("unpacked, size lied about") << QList<ZipFixtureEntry>{lying} << qint64(1 << 20)
                                                   << qint64(1 << 20) << 10 << int(Failure::Kind::EntryUnreadable);
        // Each 600 KiB entry fits under the 1 MiB cap alone, but together they make 1200 KiB, so
        // the cap must count across entries.
        QTest::newRow("unpacked, over several entries")
            << QList<ZipFixtureEntry>{ZipFixtureEntry::zeros("z1", 600 << 10), ZipFixtureEntry::zeros("z2", 600 << 10)}
            << qint64(1 << 20) << qint64(1 << 20) << 10 << int(Failure::Kind::TooMuchData);
    }
    void caps()
    {
        QFETCH(QList<ZipFixtureEntry>, entries);
        QFETCH(qint64, maxArchive);
        QFETCH(qint64, maxUnpacked);
        QFETCH(int, maxEntries);
        QFETCH(int, kind);
        const QString folder = freshFolder();
        try {
            ZipReader reader(archive(entries), Limits{maxArchive, maxUnpacked, maxEntries});
            extractInto(reader, asStored(reader), folder);
            QFAIL("no failure");
        } catch (const Failure &f) {
            QCOMPARE(int(f.kind), kind);
        }
        // The file being written when the cap was hit is gone.
        QVERIFY(QDir(folder).entryList(QDir::Files).size() <= 1);
        // z1, finished before z2 crossed the cap, may remain; it is the one file the check above
        // allows.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/z2")) &&
                !QFileInfo::exists(folder + QStringLiteral("/zeros")));
    }

    // The names count as stored, together, whatever the entry count allows.
    void namesAreCapped()
    {
        const QString path =
            archive({ZipFixtureEntry::file(QByteArray(100, 'a'), "1"), ZipFixtureEntry::file(QByteArray(100, 'b'), "2"),
                     ZipFixtureEntry::file(QByteArray(100, 'c'), "3")});
        // Three 100-byte names make 300 bytes, so a cap of 300 admits them and 299 refuses them,
        // while the entry cap of 10 is never the reason.
        QCOMPARE(ZipReader(path, Limits{1 << 20, 1 << 20, 10, 300}).entries().size(), 3);
        try {
            ZipReader reader(path, Limits{1 << 20, 1 << 20, 10, 299});
            QFAIL("no failure");
        } catch (const Failure &f) {
            QCOMPARE(f.kind, Failure::Kind::NamesTooLong);
            QCOMPARE(f.message, QStringLiteral("archive entry names take more than 299 bytes"));
        }
        // Limits left unset fall back to an 8 MiB name cap, the value kRoomy relies on.
        QCOMPARE(Limits{}.maxNameBytes, 8LL << 20);
    }

    void extractsStreamedWithoutLinks()
    {
        const QString big = QString(200000, QLatin1Char('x'));
        // The same stored path appears twice, first with 200000 bytes and then with 11, to check
        // that the later entry overwrites the earlier one.
        ZipReader reader(
            archive({ZipFixtureEntry::folder("pack/"), ZipFixtureEntry::file("pack/ref/a.md", big.toUtf8()),
                     ZipFixtureEntry::link("pack/evil", "/etc/passwd"),
                     ZipFixtureEntry::file("pack/ref/a.md", "second wins")}),
            kRoomy);
        const QString folder = freshFolder();
        extractInto(reader, asStored(reader), folder);
        QCOMPARE(testsupport::readFile(folder + QStringLiteral("/pack/ref/a.md")), QByteArray("second wins"));
        // The link entry is a plain file holding its target's text.
        QVERIFY(!testsupport::isLink(folder + QStringLiteral("/pack/evil")));
        QCOMPARE(testsupport::readFile(folder + QStringLiteral("/pack/evil")), QByteArray("/etc/passwd"));
        // Every entry read counts toward the total, including the overwritten one: 200000 for the
        // first a.md, 11 for the link's target text and 11 for "second wins".
        QCOMPARE(reader.unpackedBytes(), qint64(200000 + 11 + 11));
    }

    void placementsOutsideAreRefused_data()
    {
        // Each row must fail with OutsideRoot, including the dot segment and the empty path, which
        // would not leave the folder.
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("parent") << "..";
        QTest::newRow("climbs out") << "a/../../b";
        QTest::newRow("absolute") << "/etc/x";
        QTest::newRow("dot segment") << "a/./b";
        QTest::newRow("empty") << "";
    }
    void placementsOutsideAreRefused()
    {
        QFETCH(QString, relativePath);
        ZipReader reader(archive({ZipFixtureEntry::file("x", "1")}), kRoomy);
        try {
            // A placement pairs an entry with the relative path chosen for it; the failure names
            // the entry by its stored name, not by that path.
            extractInto(reader, {{reader.entries().first(), relativePath}}, freshFolder());
            QFAIL("no failure");
        } catch (const Failure &f) {
            QCOMPARE(f.kind, Failure::Kind::OutsideRoot);
            QCOMPARE(f.entryName, QStringLiteral("x"));
        }
    }

    // Extraction starts from an empty folder that is no link.
    void folderMustBeEmpty()
    {
        ZipReader reader(archive({ZipFixtureEntry::file("x", "1")}), kRoomy);
        const QString used = freshFolder();
        // A folder holding anything, even one empty subfolder, is refused.
        QVERIFY(QDir().mkpath(used + QStringLiteral("/left")));
        QVERIFY_THROWS_EXCEPTION(Failure, extractInto(reader, asStored(reader), used));
        const QString outside = freshFolder();
        QVERIFY(QDir().mkpath(outside));
        const QString linked = freshFolder();
        // A symbolic link to an empty folder is refused too, and nothing is written through it.
        QVERIFY(QFile::link(outside, linked));
        QVERIFY_THROWS_EXCEPTION(Failure, extractInto(reader, asStored(reader), linked));
        QVERIFY(QDir(outside).isEmpty());
    }

    void damagedDataIsRefused()
    {
        ZipFixtureEntry stored = ZipFixtureEntry::file("a.txt", QByteArray(5000, 'q'));
        // Stored uncompressed, so the archive holds the data bytes themselves and they can be
        // corrupted in place.
        stored.deflate = false;
        const QString path = archive({stored});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The ZIP local header's fixed part is 30 bytes and the name "a.txt" adds 5, so offset 45
        // falls 10 bytes into the data when the fixture writes no extra field.
        f.seek(30 + 5 + 10); // inside the stored data: the checksum no longer matches
        f.write("\xff\xff\xff\xff");
        f.close();
        const QString folder = freshFolder();
        try {
            ZipReader reader(path, kRoomy);
            extractInto(reader, asStored(reader), folder);
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.kind, Failure::Kind::EntryUnreadable);
        }
        // The partly written file is removed when the checksum fails.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a.txt")));
        // Bytes that are not a ZIP at all fail at construction.
        QVERIFY_THROWS_EXCEPTION(Failure, ZipReader(QByteArray("PK not really"), kRoomy));
    }

    void isInsideComparesWholeSegments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("root itself") << "/r/skills" << true;
        QTest::newRow("below") << "/r/skills/a/b" << true;
        // A sibling whose name merely starts with "skills" is outside, since whole path segments
        // are compared.
        QTest::newRow("sibling sharing a prefix") << "/r/skills2/a" << false;
        // Paths are normalised first: /r/skills/a/../b is /r/skills/b, inside, while
        // /r/skills/../x is /r/x, outside.
        QTest::newRow("climbing back in") << "/r/skills/a/../b" << true;
        QTest::newRow("climbing out") << "/r/skills/../x" << false;
        QTest::newRow("trailing slash") << "/r/skills/" << true;
    }
    void isInsideComparesWholeSegments()
    {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QCOMPARE(isInside(QStringLiteral("/r/skills"), path), inside);
    }

    void readsFromBytesToo()
    {
        const QString path = archive({ZipFixtureEntry::file("SKILL.md", "# Hi")});
        // The same archive, read from memory instead of from its path.
        ZipReader reader(testsupport::readFile(path), kRoomy);
        QCOMPARE(reader.readAll(reader.entries().first(), 100), QByteArray("# Hi"));
        // A 2-byte limit on a 4-byte entry makes readAll throw instead of returning a shortened
        // copy.
        QVERIFY_THROWS_EXCEPTION(Failure, reader.readAll(reader.entries().first(), 2));
    }
};

ORVANTA_TEST_MAIN(TestZipReader)
#include "test_zip_reader.moc"
