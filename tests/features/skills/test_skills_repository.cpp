// Skill folders on disk: listing and the registry file, installing from
// markdown, zip archives (crafted here byte by byte) and folders, and removal.
// After every operation nothing exists outside the skills root and no partial
// folder inside it.
#include "core/util/json.h"
#include "features/skills/services/gavrin_skills_paths.h"
#include "features/skills/services/gavrin_skills_repository.h"
#include "features/skills/services/skill_archive.h"
#include "features/skills/services/skills_registry.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/file_reads.h"
#include "support/resident_memory.h"
#include "support/test_main.h"
#include "support/zip_fixture.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>
#include <utime.h>

using testsupport::isLink;
using testsupport::readFile;
using testsupport::ZipFixtureEntry;
// Registers the fixture entry type with Qt's meta-type system so QTest data columns can hold
// QList<ZipFixtureEntry>.
Q_DECLARE_METATYPE(testsupport::ZipFixtureEntry)

namespace {

// Reads HOME again on every call, so the temporary change made in rootFollowsHome is seen by
// root() and outsideTree().
QString home() { return qEnvironmentVariable("HOME"); }
// Built from HOME at each call, so it always matches whatever HOME is at that moment.
QString root() { return home() + QStringLiteral("/.orvanta/skills"); }

// Creates any missing parent folders first, so a path such as root()/latin1/SKILL.md needs no
// separate mkpath.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed open or a short write stops the whole run with qFatal, so a fixture that was never
    // written cannot let a check pass.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Everything under HOME except the skills root and the log folder.
QStringList outsideTree()
{
    // Collects every path under HOME, hidden and system entries included, that is neither inside
    // the skills root nor one of its ancestors. For example, HOME/.orvanta is skipped because
    // root() starts with "HOME/.orvanta/".
    QStringList out;
    QDirIterator it(home(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // The ancestor test appends '/' so that a sibling such as HOME/.orvanta/skills2 is not
        // mistaken for an ancestor of the root. Any path containing "/client_logs" is excluded
        // because logging may write there during a test.
        if (!p.startsWith(root()) && !root().startsWith(p + QLatin1Char('/')) &&
            !p.contains(QLatin1String("/client_logs")))
            out << p;
    }
    // Sorting makes the before-and-after comparison in cleanup() independent of the order in which
    // the directory is traversed.
    out.sort();
    return out;
}

QStringList skillFolders()
{
    // Returns only directories, hidden ones included, sorted by name. Plain files in the root,
    // such as the "skill_1" file in markdownFolderNameFallbacks, are therefore never listed.
    return QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    // Sets the access time and the modification time to the same second. The listing reads this
    // modification time, which lets a test fix the newest-first order. The result of utime is
    // ignored.
    utimbuf times{static_cast<time_t>(secondsSinceEpoch), static_cast<time_t>(secondsSinceEpoch)};
    ::utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

// Every test drives one repository instance through its asynchronous API and waits for each result
// with testsupport::await. A result of nullopt means success; otherwise the result holds the
// user-facing message. The only state carried between tests is on disk, and init() clears it.
class TestSkillsRepository : public QObject {
    Q_OBJECT
private:
    GavrinSkillsRepository m_repo;
    // Holds the zip fixtures, source folders and link targets the tests point at. The folder is
    // deleted when the test object is destroyed.
    QTemporaryDir m_files;
    // Gives each archive its own numbered subfolder, so rows that reuse a file name such as
    // "t.zip" or "e.zip" never overwrite one another.
    int m_serial = 0;
    // Snapshot taken by init() and compared by cleanup().
    QStringList m_outsideBefore;

    QString zip(const QString &name, const QList<ZipFixtureEntry> &entries)
    {
        // Uses pre-increment, so the first archive goes into subfolder "1".
        const QString dir = m_files.filePath(QString::number(++m_serial));
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + name;
        if (!testsupport::writeZipFixture(path, entries))
            qFatal("cannot write fixture");
        return path;
    }
    std::optional<QString> installPicked(const QString &path)
    {
        // Passes the bare file name together with the full path. The tests in pickedFiles show
        // that the name, not the path, decides between the .md and .zip handling.
        return testsupport::await(m_repo.installFromPickerFile({QFileInfo(path).fileName(), path}));
    }
    std::optional<QString> installMarkdown(const QString &markdown, const QString &fileName = QStringLiteral("x.md"),
                                           std::optional<QString> storeId = std::nullopt)
    {
        return testsupport::await(m_repo.installSkillFromMarkdown(markdown, fileName, storeId));
    }
    QList<InstalledSkillInfo> listed() { return testsupport::await(m_repo.loadInstalled()); }

private Q_SLOTS:
    void init()
    {
        // Each test starts with no skills root at all. The zip limits are reset here because
        // zipBombIsBounded lowers them, and the snapshot is taken only after the root is gone.
        QDir(root()).removeRecursively();
        GavrinSkillsRepository::setZipLimitsForTesting({256LL << 20, 512LL << 20, 10000});
        m_outsideBefore = outsideTree();
    }
    // Fails the test if any file or folder outside the skills root appeared, vanished or was
    // renamed.
    void cleanup() { QCOMPARE(outsideTree(), m_outsideBefore); }

    void rootFollowsHome()
    {
        QCOMPARE(GavrinSkillsPaths::localSkillsDirectoryPath(), std::optional<QString>(root()));
        const QByteArray saved = qgetenv("HOME");
        // A HOME made only of blanks counts as no home. The path then resolves to nullopt, an
        // install is refused with a message, and the listing comes back empty rather than failing.
        qputenv("HOME", "   ");
        QCOMPARE(GavrinSkillsPaths::localSkillsDirectoryPath(), std::nullopt);
        QCOMPARE(installMarkdown(QStringLiteral("# a")), std::optional<QString>(QStringLiteral("无法解析用户主目录")));
        QVERIFY(listed().isEmpty());
        qputenv("HOME", saved);
    }

    void sameMarkdownThreeTimesAndTheRegistry()
    {
        // The front-matter name "My Skill" is lowercased to give the folder "my skill", and each
        // repeat install takes the next free "_N" suffix.
        const QString md = QStringLiteral("---\nname: My Skill\ndescription: 描述\n---\n# Body\n");
        // The listing reports microseconds, so milliseconds are multiplied by 1000. Two seconds
        // (2,000,000 µs) are then subtracted as a margin, because stored times may be rounded
        // down.
        const qint64 startedUs = QDateTime::currentMSecsSinceEpoch() * 1000 - 2000000; // file times may be coarse
        for (int i = 0; i < 3; ++i)
            QCOMPARE(installMarkdown(md), std::nullopt);
        QCOMPARE(skillFolders(), (QStringList{"my skill", "my skill_1", "my skill_2"}));
        // SKILL.md is stored as the exact UTF-8 bytes of the markdown, front matter included.
        QCOMPARE(readFile(root() + QStringLiteral("/my skill_1/SKILL.md")), md.toUtf8());

        // A store install carries its id into the registry.
        QCOMPARE(
            installMarkdown(QStringLiteral("# Store 技能\n说明"), QStringLiteral("s.md"), QStringLiteral("  sk-9 ")),
            std::nullopt);
        // The four modification times are set 60 seconds apart, so newest-first order is fixed as
        // store 技能, my skill_2, my skill_1, my skill.
        setModified(root() + QStringLiteral("/my skill/SKILL.md"), 1772699400); // 2026-03-05T08:30:00Z
        setModified(root() + QStringLiteral("/my skill_1/SKILL.md"), 1772699460);
        setModified(root() + QStringLiteral("/my skill_2/SKILL.md"), 1772699520);
        setModified(root() + QStringLiteral("/store 技能/SKILL.md"), 1772699580);
        const QList<InstalledSkillInfo> skills = listed();
        QCOMPARE(skills.size(), 4);
        QCOMPARE(skills[0].id, QStringLiteral("store 技能")); // newest first
        // The store id is given as "  sk-9 " and comes back as "sk-9", so it is trimmed before it
        // is stored.
        QCOMPARE(skills[0].storeSkillId, std::optional<QString>(QStringLiteral("sk-9")));
        QCOMPARE(skills[3].id, QStringLiteral("my skill"));
        // modifiedAt is the file time in microseconds: 1772699400 s × 1,000,000.
        QCOMPARE(skills[3].modifiedAt, 1772699400LL * 1000000);
        // The creation time is the registry's, written when the folder was
        // first listed: a later change of SKILL.md does not move it.
        QVERIFY(skills[3].createdAt >= startedUs);

        // Listing is what writes the registry. No test in this file writes skills_list.json
        // through the repository itself.
        const QByteArray text = readFile(root() + QStringLiteral("/skills_list.json"));
        // The registry file ends right after its closing brace, with no trailing newline.
        QVERIFY(!text.endsWith('\n'));
        const Json registry = json::parse(text).value_or(Json());
        QCOMPARE(registry["version"], Json(1));
        // updatedAt is a UTC ISO time with either three or six fractional digits, so both
        // millisecond and microsecond precision are accepted.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?Z$"))
                    .match(QString::fromStdString(registry["updatedAt"].get<std::string>()))
                    .hasMatch());
        // The rest exactly: members in order, two-space indent, text as it is.
        Json fixed = registry;
        // The two fields that depend on the clock are replaced by fixed strings, so the comparison
        // below can check everything else exactly. That covers member order, the newest-first
        // order of the skills, and a skillId that only the store install has.
        fixed["updatedAt"] = "U";
        for (Json &skill : fixed["skills"])
            skill["createdAt"] = "C";
        QCOMPARE(
            json::dump(fixed, 2),
            QByteArray(
                "{\n  \"version\": 1,\n  \"updatedAt\": \"U\",\n  \"skills\": [\n    {\n      \"id\": \"store 技能\",\n"
                "      \"name\": \"Store 技能\",\n      \"description\": \"说明\",\n      \"createdAt\": \"C\",\n"
                "      \"skillId\": \"sk-9\"\n    },\n    {\n      \"id\": \"my skill_2\",\n      \"name\": \"My Skill\",\n"
                "      \"description\": \"描述\",\n      \"createdAt\": \"C\"\n    },\n"
                "    {\n      \"id\": \"my skill_1\",\n      \"name\": \"My Skill\",\n      \"description\": \"描述\",\n"
                "      \"createdAt\": \"C\"\n    },\n    {\n      \"id\": \"my skill\",\n"
                "      \"name\": \"My Skill\",\n      \"description\": \"描述\",\n"
                "      \"createdAt\": \"C\"\n    }\n  ]\n}"));
        // Dumping the parsed file with an indent of 2 must reproduce it byte for byte. This pins
        // the on-disk format to that exact layout, including the Chinese text kept unescaped.
        QCOMPARE(json::dump(registry, 2), text);
    }

    // A creation time beyond the range of a date-time reads as none (the file
    // time stands in), never as a wrapped microsecond count.
    void registryTimeOutOfRangeReadsAsNone()
    {
        QCOMPARE(installMarkdown(QStringLiteral("# A")), std::nullopt);
        // Replaces the registry with an entry for folder "a" whose year is far outside the
        // supported range.
        writeFile(root() + QStringLiteral("/skills_list.json"),
                  R"({"skills":[{"id":"a","createdAt":"+999999-12-31T23:59:59.999Z"}]})");
        const QList<InstalledSkillInfo> skills = listed();
        QCOMPARE(skills.size(), 1);
        // With the registry time rejected, createdAt falls back to the file's modification time.
        QCOMPARE(skills[0].createdAt, skills[0].modifiedAt);
    }

    void registryReadingIsLenient()
    {
        // Creates the folders "a" and "b", which the hand-written registry below refers to.
        QCOMPARE(installMarkdown(QStringLiteral("# A")), std::nullopt);
        QCOMPARE(installMarkdown(QStringLiteral("# B")), std::nullopt);
        // The entries cover an unparsable date, a skillId made of blanks, two entries for "b", an
        // empty id, a bare number, and an id whose folder does not exist. None of these makes the
        // whole file unreadable.
        writeFile(
            root() + QStringLiteral("/skills_list.json"),
            R"({"skills":[{"id":"a","createdAt":"not a date","skillId":"   "},)"
            R"({"id":"b","createdAt":"2026-03-05T16:30:00.123456+08:00","skillId":"x"},)"
            R"({"id":"b","createdAt":"2026-01-01","skillId":"later wins"},{"id":""},7,{"id":"gone","skillId":"g"}]})");
        const QList<InstalledSkillInfo> skills = listed();
        // Dereferences find_if without checking the result, so each id looked up must be among the
        // listed skills.
        const auto byId = [&](const QString &id) {
            return *std::find_if(skills.begin(), skills.end(), [&](const InstalledSkillInfo &s) { return s.id == id; });
        };
        // The unparsable date falls back to the file time, just as an out-of-range one does.
        QCOMPARE(byId(QStringLiteral("a")).createdAt, byId(QStringLiteral("a")).modifiedAt);
        // A skillId of blanks alone is treated as absent.
        QCOMPARE(byId(QStringLiteral("a")).storeSkillId, std::nullopt);
        // When an id appears twice, the later entry's fields replace the earlier one's.
        QCOMPARE(byId(QStringLiteral("b")).storeSkillId, std::optional<QString>(QStringLiteral("later wins")));
        const QByteArray text = readFile(root() + QStringLiteral("/skills_list.json"));
        // The rewrite keeps only folders that exist, so the "gone" entry is dropped.
        QVERIFY(!text.contains("gone")); // its folder does not exist
        // A date-only createdAt is accepted, and it is written back as a full date-time with a "T"
        // time part.
        QVERIFY(text.contains("\"createdAt\": \"2026-01-01T"));

        // Microseconds survive a rewrite.
        writeFile(root() + QStringLiteral("/skills_list.json"),
                  R"({"skills":[{"id":"b","createdAt":"2026-03-05T16:30:00.123456+08:00"}]})");
        listed();
        QVERIFY(readFile(root() + QStringLiteral("/skills_list.json"))
                    .contains("\"createdAt\": \"2026-03-05T08:30:00.123456Z\""));

        // Broken registries read as empty and are replaced.
        for (const QByteArray &broken : {QByteArray("{"), QByteArray("[]"), QByteArray(R"({"skills":{}})"),
                                         QByteArray(50000, '[') + QByteArray(50000, ']')}) {
            writeFile(root() + QStringLiteral("/skills_list.json"), broken);
            QCOMPARE(listed().size(), 2);
            QVERIFY(json::parse(readFile(root() + QStringLiteral("/skills_list.json"))).has_value());
        }
    }

    void listingSkipsWhatIsNoSkillFolder()
    {
        // Only this folder should be listed. The others lack SKILL.md, are plain files, have a
        // SKILL.md that is not valid UTF-8, use a lower-case skill.md, or reach their SKILL.md
        // through a symbolic link, either on the folder or on the file.
        QCOMPARE(installMarkdown(QStringLiteral("# Good")), std::nullopt);
        QDir().mkpath(root() + QStringLiteral("/empty"));
        writeFile(root() + QStringLiteral("/plain.txt"), "x");
        writeFile(root() + QStringLiteral("/latin1/SKILL.md"), "# caf\xe9\n"); // not UTF-8
        writeFile(root() + QStringLiteral("/lower/skill.md"), "# lower");
        const QString outside = m_files.filePath(QStringLiteral("outside-skill"));
        writeFile(outside + QStringLiteral("/SKILL.md"), "# Outside");
        QVERIFY(QFile::link(outside, root() + QStringLiteral("/linked")));
        QDir().mkpath(root() + QStringLiteral("/mdlink"));
        QVERIFY(QFile::link(outside + QStringLiteral("/SKILL.md"), root() + QStringLiteral("/mdlink/SKILL.md")));
        const QList<InstalledSkillInfo> skills = listed();
        QCOMPARE(skills.size(), 1);
        QCOMPARE(skills[0].id, QStringLiteral("good"));
        QCOMPARE(skills[0].name, QStringLiteral("Good"));
        // Both links sit inside the root and point into m_files, so they are deleted here before
        // the test ends.
        QFile::remove(root() + QStringLiteral("/linked"));
        QFile::remove(root() + QStringLiteral("/mdlink/SKILL.md"));
    }

    void folderNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("folder");
        // Each of '/', ':' and '?' becomes '_', and the rest is lowercased.
        QTest::newRow("special characters") << "A/B:C?"
                                            << "a_b_c_";
        QTest::newRow("final dots") << "Name..."
                                    << "name";
        // The literal is split so that "\x02" and "b" stay separate. Written as one literal, the
        // hex escape would also absorb the 'b'. The expected "a_b" shows that a run of control
        // characters collapses into a single '_'.
        QTest::newRow("control characters") << QString("a\x01\x02"
                                                       "b")
                                            << "a_b";
        QTest::newRow("only dots") << "..."
                                   << "";
        // Blanks at the ends are trimmed, inner blanks are kept, and Cyrillic letters are
        // lowercased as well.
        QTest::newRow("blanks kept inside") << "  Мой  Skill  "
                                            << "мой  skill";
        // Never "." or "..": final dots and blanks go together.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("parent") << ".."
                                << "";
        // Trailing dots and blanks are stripped together until neither is left: ". ." loses its
        // last dot, then the blank, then the first dot, leaving "".
        QTest::newRow("dot blank dot") << ". ."
                                       << "";
        QTest::newRow("parent blank dot") << ".. ."
                                          << "";
        QTest::newRow("final dot after a blank") << "A. ."
                                                 << "a";
        // Only trailing dots are removed; leading dots stay.
        QTest::newRow("leading dots kept") << "..a"
                                           << "..a";
    }
    void folderNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, folder);
        QCOMPARE(skills::sanitizeDirName(title), folder);
    }

    void markdownFolderNameFallbacks()
    {
        // The name "..." sanitises to "", so the folder name comes from the file name without its
        // extension. The extension is matched regardless of case: "My Notes.MD" gives "my notes".
        QCOMPARE(installMarkdown(QStringLiteral("---\nname: ...\n---\n"), QStringLiteral("My Notes.MD")), std::nullopt);
        // The base name "..." of "....md" is empty too, so the fixed fallback "skill" is used.
        QCOMPARE(installMarkdown(QStringLiteral("---\nname: ...\n---\n"), QStringLiteral("....md")), std::nullopt);
        // A plain file called "skill" takes the name as much as a folder would.
        writeFile(root() + QStringLiteral("/skill_1"), "not a folder");
        QCOMPARE(installMarkdown(QStringLiteral("---\nname: ...\n---\n"), QStringLiteral("....md")), std::nullopt);
        QCOMPARE(skillFolders(), (QStringList{"my notes", "skill", "skill_2"}));
        // Names that sanitise to "." or ".." fall back the same way.
        QCOMPARE(installMarkdown(QStringLiteral("---\nname: \". .\"\n---\n"), QStringLiteral(".. .md")), std::nullopt);
        // The name ". ." and the base name ".. " both sanitise to "", so this install also takes
        // the "skill" fallback with the next free suffix, "skill_3".
        QCOMPARE(skillFolders(), (QStringList{"my notes", "skill", "skill_2", "skill_3"}));
    }

    // Archives: what installs, and each way one is refused.
    void zipInstalls_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QList<ZipFixtureEntry>>("entries");
        QTest::addColumn<QString>("result");    // empty: installs
        QTest::addColumn<QStringList>("files"); // under the new folder, when it installs
        // An archive whose entries all sit under one top folder is named after that folder,
        // lowercased to "pack". The archive's own name plays no part.
        QTest::newRow("top folder stripped")
            << "whatever.zip"
            << QList<ZipFixtureEntry>{ZipFixtureEntry::folder("Pack/"), ZipFixtureEntry::file("Pack/SKILL.md", "# P"),
                                      ZipFixtureEntry::file("Pack/ref/a.md", "ref")}
            << "" << QStringList{"pack/SKILL.md", "pack/ref/a.md"};
        // When SKILL.md is at the archive root, the folder is named after the archive without its
        // extension. A leading '/' is dropped and '\' is read as a path separator, as "abs/x.md"
        // and "a/b.md" show.
        QTest::newRow("root SKILL.md: named after the file")
            << "Tools.ZIP"
            << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md", "# T"), ZipFixtureEntry::file("/abs/x.md", "x"),
                                      ZipFixtureEntry::file("a\\b.md", "b")}
            << "" << QStringList{"tools/SKILL.md", "tools/a/b.md", "tools/abs/x.md"};
        // The link entry is written as an ordinary file whose content is the link target text,
        // which zipInstalls checks below.
        QTest::newRow("link entry becomes a plain file")
            << "l.zip"
            << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md", "# L"),
                                      ZipFixtureEntry::link("passwd", "/etc/passwd")}
            << "" << QStringList{"l/SKILL.md", "l/passwd"};
        QTest::newRow("climbs out") << "e.zip"
                                    << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md", "# E"),
                                                              ZipFixtureEntry::file("../evil.md", "x")}
                                    << "zip 包含非法路径：../evil.md" << QStringList();
        QTest::newRow("climbs out inside") << "e.zip" << QList<ZipFixtureEntry>{ZipFixtureEntry::file("a/../../b", "x")}
                                           << "zip 包含非法路径：a/../../b" << QStringList();
        // The QByteArray is given an explicit length of 10 so that the embedded NUL and everything
        // after it stay in the name. The expected message quotes the whole name, including the
        // part after the NUL.
        QTest::newRow("NUL in a name") << "n.zip"
                                       << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md", "# N"),
                                                                 ZipFixtureEntry::file(QByteArray("x\0/../../y", 10),
                                                                                       "x")}
                                       << QString("zip 包含非法路径：") + QString::fromUtf8("x\0/../../y", 10)
                                       << QStringList();
        // This name passes the name check and is refused later, during extraction, which is why
        // its message has a different prefix from the "climbs out" rows.
        QTest::newRow("normalises to the parent")
            << "p.zip"
            << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md", "# P"), ZipFixtureEntry::file("a/../..", "x")}
            << "解压失败：zip 路径越界：a/../.." << QStringList();
        // A second top folder such as __MACOSX beside pack means there is no single skill folder,
        // so SKILL.md counts as not found.
        QTest::newRow("two top folders") << "two.zip"
                                         << QList<ZipFixtureEntry>{ZipFixtureEntry::file("pack/SKILL.md", "# P"),
                                                                   ZipFixtureEntry::file("__MACOSX/pack/._SKILL.md",
                                                                                         "x")}
                                         << "zip 中未找到 SKILL.md（需位于技能目录根路径）" << QStringList();
        QTest::newRow("lower-case skill.md")
            << "c.zip" << QList<ZipFixtureEntry>{ZipFixtureEntry::file("skill.md", "# c")}
            << "zip 中未找到 SKILL.md（需位于技能目录根路径）" << QStringList();
        QTest::newRow("folders only") << "f.zip"
                                      << QList<ZipFixtureEntry>{ZipFixtureEntry::folder("a/"),
                                                                ZipFixtureEntry::folder("a/b/")}
                                      << "zip 中未找到可解压文件" << QStringList();
        QTest::newRow("no entries") << "z.zip" << QList<ZipFixtureEntry>{} << "zip 文件为空" << QStringList();
        // A control character is refused before the name is trimmed, even at
        // its end (C1 as well as C0); then blanks around a name go, and a name
        // of blanks alone is refused.
        QTest::newRow("tab after SKILL.md") << "t.zip"
                                            << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md", "# real"),
                                                                      ZipFixtureEntry::file("SKILL.md\t", "# evil")}
                                            << "zip 包含非法路径：SKILL.md\t" << QStringList();
        // The same refusal applies when the trailing character is a C1 control encoded as two
        // UTF-8 bytes.
        QTest::newRow("C1 control after SKILL.md")
            << "t.zip"
            << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md", "# real"),
                                      ZipFixtureEntry::file("SKILL.md\xc2\x85", "# evil")}
            << QString::fromUtf8("zip 包含非法路径：SKILL.md\xc2\x85") << QStringList();
        // The expected files show that the trailing two-byte UTF-8 sequence is trimmed as a blank,
        // just like the ASCII spaces.
        QTest::newRow("blanks around names") << "b.zip"
                                             << QList<ZipFixtureEntry>{ZipFixtureEntry::file(" SKILL.md ", "# real"),
                                                                       ZipFixtureEntry::file("  ref/a.md\xc2\xa0", "a")}
                                             << "" << QStringList{"b/SKILL.md", "b/ref/a.md"};
        QTest::newRow("a name of blanks")
            << "b.zip"
            << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md", "# real"), ZipFixtureEntry::file("   ", "x")}
            << "zip 包含非法路径：   " << QStringList();
        // A top folder that sanitises to "" takes the fallback name "skill", not the archive name
        // "d".
        QTest::newRow("top folder named dot blank dot")
            << "d.zip" << QList<ZipFixtureEntry>{ZipFixtureEntry::file(". ./SKILL.md", "# real")} << ""
            << QStringList{"skill/SKILL.md"};
        QTest::newRow("top folder named parent blank dot")
            << "p.zip" << QList<ZipFixtureEntry>{ZipFixtureEntry::file(".. ./SKILL.md", "# real")} << ""
            << QStringList{"skill/SKILL.md"};
    }
    void zipInstalls()
    {
        QFETCH(QString, fileName);
        QFETCH(QList<ZipFixtureEntry>, entries);
        QFETCH(QString, result);
        QFETCH(QStringList, files);
        // A nullopt outcome becomes an empty string here, matching an empty result column.
        const std::optional<QString> outcome = installPicked(zip(fileName, entries));
        QCOMPARE(outcome.value_or(QString()), result);
        QStringList found;
        // Walks every file under the root, hidden ones included, and fails on any symbolic link.
        // The registry file is left out, so only installed content is compared with the expected
        // list.
        QDirIterator it(root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            QVERIFY2(!isLink(p), qPrintable(p));
            if (!p.endsWith(QLatin1String("skills_list.json")))
                found << QDir(root()).relativeFilePath(p);
        }
        found.sort();
        QCOMPARE(found, files);
        if (!result.isEmpty())
            QCOMPARE(skillFolders(), QStringList()); // no partial folder, not even an empty one
        if (files.contains(QStringLiteral("l/passwd")))
            QCOMPARE(readFile(root() + QStringLiteral("/l/passwd")), QByteArray("/etc/passwd"));
        for (const QString &file : std::as_const(files))
            if (file.endsWith(QLatin1String("/SKILL.md")))
                QVERIFY(!readFile(root() + QLatin1Char('/') + file).contains("evil"));
    }

    void precheck_data()
    {
        QTest::addColumn<QList<ZipFixtureEntry>>("entries");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("passes") << QList<ZipFixtureEntry>{ZipFixtureEntry::file("pack/SKILL.md", "# p")} << true
                                << "检测通过：已检测到 SKILL.md，预计安装到 pack";
        // The __MACOSX folder beside pack fails the precheck, just as it fails the install in
        // zipInstalls.
        QTest::newRow("resource folder beside the skill")
            << QList<ZipFixtureEntry>{ZipFixtureEntry::folder("__MACOSX/"),
                                      ZipFixtureEntry::file("pack/SKILL.md", "# p"),
                                      ZipFixtureEntry::file("__MACOSX/pack/._SKILL.md", "x")}
            << false << "检测未通过：zip 中未检测到 SKILL.md（需在技能目录根路径）";
        QTest::newRow("illegal name") << QList<ZipFixtureEntry>{ZipFixtureEntry::file("../x", "x")} << false
                                      << "zip 包含非法路径：../x";
        QTest::newRow("only SKILL.md with a tab") << QList<ZipFixtureEntry>{ZipFixtureEntry::file("SKILL.md\t", "x")}
                                                  << false << "zip 包含非法路径：SKILL.md\t";
        // The precheck reports the same "skill" fallback name that the install uses.
        QTest::newRow("top folder named dot blank dot")
            << QList<ZipFixtureEntry>{ZipFixtureEntry::file(". ./SKILL.md", "# p")} << true
            << "检测通过：已检测到 SKILL.md，预计安装到 skill";
        QTest::newRow("top folder named parent blank dot")
            << QList<ZipFixtureEntry>{ZipFixtureEntry::file(".. ./SKILL.md", "# p")} << true
            << "检测通过：已检测到 SKILL.md，预计安装到 skill";
    }
    void precheck()
    {
        QFETCH(QList<ZipFixtureEntry>, entries);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        const QString path = zip(QStringLiteral("archive.zip"), entries);
        const auto result = testsupport::await(m_repo.precheckZipFromPickerFile({QStringLiteral("archive.zip"), path}));
        QVERIFY(result);
        QCOMPARE(result->ok, ok);
        QCOMPARE(result->message, message);
        // A precheck never creates a skill folder; the root may not even exist afterwards.
        QVERIFY(!QFileInfo::exists(root()) || skillFolders().isEmpty()); // nothing is created
        // With the same archive path but a .md name the precheck returns nullopt, so whether a
        // precheck runs is decided by the name alone.
        QCOMPARE(testsupport::await(m_repo.precheckZipFromPickerFile({QStringLiteral("notes.md"), path})),
                 std::nullopt);
    }

    // A directory of very long names: refused once the names pass their cap,
    // before they are all held, and read off the main thread, which keeps
    // turning meanwhile.
    void longNamesAreCappedOffTheMainThread()
    {
        QList<ZipFixtureEntry> entries{ZipFixtureEntry::file("SKILL.md", "# L")};
        // There are 2200 names of about 4000 bytes each, roughly 8.8 MB of names in total.
        for (int i = 0; i < 2200; ++i)
            entries.append(ZipFixtureEntry::file(QByteArray::number(i) + QByteArray(4000, 'n'), "x"));
        const QString path = zip(QStringLiteral("long.zip"), entries);
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        // An interval of 0 makes the timer fire on every pass of the event loop. A positive count
        // afterwards shows that the loop kept running while the archive was read.
        ticker.start(0);
        const auto result = testsupport::await(m_repo.precheckZipFromPickerFile({QStringLiteral("long.zip"), path}));
        ticker.stop();
        QVERIFY(result);
        QCOMPARE(result->ok, false);
        QCOMPARE(result->message, QStringLiteral("解压失败：压缩包内的文件名过长"));
        QVERIFY(turns > 0);
        // An install of the same archive is refused with exactly the message the precheck gave.
        QCOMPARE(installPicked(path), std::optional<QString>(result->message));
        QVERIFY(!QFileInfo::exists(root()) || skillFolders().isEmpty());

        // Under the cap the same names pass.
        entries.resize(1000);
        const QString fewer = zip(QStringLiteral("fewer.zip"), entries);
        const auto passed = testsupport::await(m_repo.precheckZipFromPickerFile({QStringLiteral("fewer.zip"), fewer}));
        QVERIFY(passed && passed->ok);
    }

    // A gigabyte of zeros in a small archive: refused once the cap is reached,
    // with memory that does not grow with the entry, and no folder left.
    void zipBombIsBounded()
    {
        // Only the middle limit is lowered, to 64 << 20, which is 67108864, the number expected in
        // the log below. init() restores 512LL << 20 for later tests.
        GavrinSkillsRepository::setZipLimitsForTesting({256LL << 20, 64LL << 20, 10000});
        const QString path = zip(QStringLiteral("bomb.zip"), {ZipFixtureEntry::file("SKILL.md", "# B"),
                                                              ZipFixtureEntry::zeros("zeros.bin", 1LL << 30)});
        // Shift binds tighter than '<', so this checks that the archive is under 8 MiB even though
        // it unpacks to 1 GiB of zeros.
        QVERIFY(QFileInfo(path).size() < 8 << 20);
        std::optional<QString> outcome;
        qint64 growth = 0;
        {
            // The peak is measured only while this block runs, so it covers the install and
            // nothing else.
            const testsupport::ResidentPeak peak;
            outcome = installPicked(path);
            growth = peak.growthKiB();
        }
        QCOMPARE(outcome, std::optional<QString>(QStringLiteral("解压失败：解压后的内容过大")));
        // The cap it reached is the log's to tell.
        QVERIFY(testsupport::consoleLog().contains("67108864"));
        QCOMPARE(skillFolders(), QStringList());
        qInfo("zip bomb: private memory grew by at most %lld KiB while unpacking", growth);
        // The growth is reported in KiB, so 32 * 1024 means less than 32 MiB for an entry of 1
        // GiB.
        QVERIFY(growth < 32 * 1024);
    }

    void uninstall_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("result");
        // "TRUE" counts as true whatever its case, and such a skill is refused as built in.
        QTest::newRow("builtin TRUE stays") << QByteArray("---\nname: b\nbuiltin: TRUE\n---\n") << "内置技能不可卸载";
        // "yes" is not read as true, so this skill is removed.
        QTest::newRow("builtin yes goes") << QByteArray("---\nname: b\nbuiltin: yes\n---\n") << "";
        // Bytes that are not valid UTF-8 after the front matter do not make the skill count as
        // built in, and it is removed.
        QTest::newRow("unreadable SKILL.md does not stop it")
            << QByteArray("---\nname: b\nbuiltin: true\n---\n\xff\xfe") << "";
    }
    void uninstall()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, result);
        writeFile(root() + QStringLiteral("/b/SKILL.md"), content);
        // The id " b " is trimmed before use. An empty expected result means the uninstall
        // succeeded.
        QCOMPARE(testsupport::await(m_repo.uninstallInstalledSkill(QStringLiteral(" b "))).value_or(QString()), result);
        // The folder remains exactly in the cases where the uninstall is refused.
        QCOMPARE(QFileInfo::exists(root() + QStringLiteral("/b")), !result.isEmpty());
    }

    void uninstallRefusals()
    {
        // Ids that contain either separator, or that are empty or ".", are refused before any path
        // is built from them.
        for (const char *id : {"../x", ".", "a/b", "", "a\\b"})
            QCOMPARE(testsupport::await(m_repo.uninstallInstalledSkill(QString::fromLatin1(id))),
                     std::optional<QString>(QStringLiteral("无效的技能目录名")));
        // A well-formed id with no folder behind it gets its own message.
        QCOMPARE(testsupport::await(m_repo.uninstallInstalledSkill(QStringLiteral("missing"))),
                 std::optional<QString>(QStringLiteral("技能目录不存在")));
        // A link in the root is no skill folder: nothing behind it is removed.
        const QString outside = m_files.filePath(QStringLiteral("keep"));
        writeFile(outside + QStringLiteral("/SKILL.md"), "# keep");
        QDir().mkpath(root());
        // Here the id names a symbolic link to a real skill folder. It is reported as missing, and
        // the target's SKILL.md must survive.
        QVERIFY(QFile::link(outside, root() + QStringLiteral("/linked")));
        QCOMPARE(testsupport::await(m_repo.uninstallInstalledSkill(QStringLiteral("linked"))),
                 std::optional<QString>(QStringLiteral("技能目录不存在")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/SKILL.md")));
        // The link is deleted so that nothing inside the root points into m_files once the test
        // ends.
        QFile::remove(root() + QStringLiteral("/linked"));
    }

    void folderInstall()
    {
        const QString source = m_files.filePath(QStringLiteral("My Folder"));
        // The metadata name "other" is ignored for folder installs, as the folder name checked
        // below shows.
        writeFile(source + QStringLiteral("/SKILL.md"), "---\nname: other\n---\n");
        writeFile(source + QStringLiteral("/ref/a.md"), "a");
        writeFile(source + QStringLiteral("/.hidden"), "h");
        const QString secret = m_files.filePath(QStringLiteral("secret.txt"));
        writeFile(secret, "secret");
        // The copy contains neither a file for these links nor the links themselves: they are
        // skipped entirely, including the link to the whole m_files folder.
        QVERIFY(QFile::link(secret, source + QStringLiteral("/link.txt")));
        QVERIFY(QFile::link(m_files.path(), source + QStringLiteral("/linked-dir")));

        QCOMPARE(testsupport::await(m_repo.installSkillFromDirectory(source)), std::nullopt);
        const QString installed = root() + QStringLiteral("/my folder"); // named after the folder, not the metadata
        QCOMPARE(readFile(installed + QStringLiteral("/ref/a.md")), QByteArray("a"));
        // Hidden files are copied.
        QCOMPARE(readFile(installed + QStringLiteral("/.hidden")), QByteArray("h"));
        QVERIFY(!QFileInfo::exists(installed + QStringLiteral("/link.txt")) &&
                !isLink(installed + QStringLiteral("/link.txt")));
        QVERIFY(!QFileInfo::exists(installed + QStringLiteral("/linked-dir")));

        // A folder already in the skills root is copied under the next name.
        QCOMPARE(testsupport::await(m_repo.installSkillFromDirectory(installed)), std::nullopt);
        QCOMPARE(skillFolders(), (QStringList{"my folder", "my folder_1"}));
        // A folder that holds the skills root is refused before anything is created.
        writeFile(home() + QStringLiteral("/SKILL.md"), "# home");
        QCOMPARE(testsupport::await(m_repo.installSkillFromDirectory(home())),
                 std::optional<QString>(QStringLiteral("复制技能目录失败：所选文件夹包含技能目录")));
        QFile::remove(home() + QStringLiteral("/SKILL.md"));
        QCOMPARE(skillFolders(), (QStringList{"my folder", "my folder_1"}));
        QCOMPARE(testsupport::await(m_repo.installSkillFromDirectory(m_files.filePath(QStringLiteral("nope")))),
                 std::optional<QString>(QStringLiteral("技能目录不存在")));
        // m_files holds SKILL.md files only in subfolders, none at its top, so this install is
        // refused as having no SKILL.md.
        QCOMPARE(testsupport::await(m_repo.installSkillFromDirectory(m_files.path())),
                 std::optional<QString>(QStringLiteral("文件夹中未找到 SKILL.md（需位于技能目录根路径）")));
    }

    void pickedFiles()
    {
        const QString md = m_files.filePath(QStringLiteral("Guide.MD"));
        writeFile(md, "# 指南\n内容");
        // The folder is named after the heading "# 指南", not after the file name "Guide.MD".
        QCOMPARE(installPicked(md), std::nullopt);
        QCOMPARE(skillFolders(), QStringList{"指南"});
        const QString bad = m_files.filePath(QStringLiteral("bad.md"));
        // These bytes are not valid UTF-8, so reading the file fails before any folder is created.
        writeFile(bad, "\xff\xfe\xfd");
        QVERIFY(installPicked(bad).value_or(QString()).startsWith(QStringLiteral("读取文件失败：")));
        // The name "notes.txt" is refused even though the path points at a valid .md file, because
        // the type is judged by the given name.
        QCOMPARE(testsupport::await(m_repo.installFromPickerFile({QStringLiteral("notes.txt"), md})),
                 std::optional<QString>(QStringLiteral("仅支持 .md 或 .zip 文件")));
        // A .zip name with a path of a single blank is refused as unreadable. A path that does not
        // exist gets a different message, one starting with a read-failure prefix.
        QCOMPARE(testsupport::await(m_repo.installFromPickerFile({QStringLiteral("a.zip"), QStringLiteral(" ")})),
                 std::optional<QString>(QStringLiteral("无法读取 zip 内容")));
        QVERIFY(testsupport::await(m_repo.installFromPickerFile(
                                       {QStringLiteral("a.zip"), m_files.filePath(QStringLiteral("none.zip"))}))
                    .value_or(QString())
                    .startsWith(QStringLiteral("读取 zip 失败：")));
        // Bytes that are not a zip archive fail at unpacking, while empty bytes get the same
        // message as an archive with no entries.
        QVERIFY(testsupport::await(m_repo.installSkillFromZipBytes(QStringLiteral("a.zip"), QByteArray("not a zip")))
                    .value_or(QString())
                    .startsWith(QStringLiteral("解压失败：")));
        QCOMPARE(testsupport::await(m_repo.installSkillFromZipBytes(QStringLiteral("a.zip"), QByteArray())),
                 std::optional<QString>(QStringLiteral("zip 文件为空")));
        // None of the refused installs in this test left a folder behind.
        QCOMPARE(skillFolders(), QStringList{"指南"});
    }
};

ORVANTA_TEST_MAIN(TestSkillsRepository)
#include "test_skills_repository.moc"
