/*
 * Tests CasesDatabase against a real SQLite file in a fresh temporary folder for each test. They
 * cover opening on first use and the exact schema, row order and replacement, the stored JSON list
 * forms, session link updates under concurrency, a commit blocked by another connection, decoding
 * rows written by other programs, and the one-time import of the legacy cases preference. Most
 * checks read the file back with the sqlite3 tool through casestest::sqlite, apart from the
 * store's own connection. init clears the preferences, so each import test starts with no
 * migration flag, and every test closes its store at the end.
 */
#include "core/storage/directories.h"
#include "core/storage/preferences.h"
#include "features/cases/services/cases_database.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/test_main.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <memory>

using casestest::idsOf;
using casestest::makeCase;
using casestest::sqlite;
using testsupport::await;

class TestCasesDatabase : public QObject {
    Q_OBJECT
private:
    // Recreated by init before each test, so every test starts with its own empty folder and no
    // database file.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

    std::unique_ptr<CasesDatabase> openDatabase() { return std::make_unique<CasesDatabase>(m_path); }

private Q_SLOTS:
    void init()
    {
        Preferences::clear();
        m_dir = std::make_unique<QTemporaryDir>();
        // The nested/base folders do not exist yet; the store must create them when it first opens
        // the file.
        m_path = m_dir->filePath(QStringLiteral("nested/base/orvanta_cases.db"));
    }

    void schemaAndUserVersion()
    {
        auto repo = openDatabase();
        // Only the first statement creates the file, so merely constructing a store has no effect
        // on disk.
        QVERIFY2(!QFileInfo::exists(m_path), "creating the store opens nothing");
        QVERIFY(await(repo->loadAll()).isEmpty());
        QVERIFY(QFileInfo::exists(m_path));
        // user_version 1 is the schema version the store writes on creation, and it must still be
        // 1 after a reopen.
        QCOMPARE(sqlite(m_path, {QStringLiteral("PRAGMA user_version;")}), QStringLiteral("1"));
        QCOMPARE(sqlite(m_path, {QStringLiteral(".schema")}),
                 QStringLiteral("CREATE TABLE IF NOT EXISTS \"case_entries\" (\"id\" TEXT NOT NULL, \"name\" TEXT NOT "
                                "NULL, \"workspace_dir\" TEXT NOT NULL, \"tags\" TEXT NOT NULL DEFAULT '[]', "
                                "\"created_at\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL, \"session_ids\" "
                                "TEXT NOT NULL DEFAULT '[]', PRIMARY KEY (\"id\"));"));
        // cid|name|type|notnull|default|pk, in column order.
        QCOMPARE(sqlite(m_path, {QStringLiteral("PRAGMA table_info(case_entries);")}),
                 QStringLiteral("0|id|TEXT|1||1\n"
                                "1|name|TEXT|1||0\n"
                                "2|workspace_dir|TEXT|1||0\n"
                                "3|tags|TEXT|1|'[]'|0\n"
                                "4|created_at|INTEGER|1||0\n"
                                "5|updated_at|INTEGER|1||0\n"
                                "6|session_ids|TEXT|1|'[]'|0"));
        // Only the primary key's own index; a rowid table.
        QCOMPARE(sqlite(m_path, {QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index';")}),
                 QStringLiteral("sqlite_autoindex_case_entries_1"));
        // count(rowid) works only because the table keeps its rowid.
        QCOMPARE(sqlite(m_path, {QStringLiteral("SELECT count(rowid) FROM case_entries;")}), QStringLiteral("0"));
        // An insert lacking a required column is refused; the JSON columns default.
        QCOMPARE(sqlite(m_path, {QStringLiteral("INSERT INTO case_entries (id, name, workspace_dir, created_at) "
                                                "VALUES ('x', 'n', 'w', 1);")}),
                 QStringLiteral("<failed>"));
        // Both statements run in one sqlite3 call; the two defaulted JSON columns joined together
        // read "[][]".
        QCOMPARE(sqlite(m_path, {QStringLiteral("INSERT INTO case_entries (id, name, workspace_dir, created_at, "
                                                "updated_at) VALUES ('x', 'n', 'w', 1, 2);"),
                                 QStringLiteral("SELECT tags || session_ids FROM case_entries;")}),
                 QStringLiteral("[][]"));
        await(repo->close());
    }

    void instanceUsesBaseDirectory()
    {
        // The shared instance lives in resolveGavrinBaseDir() as orvanta_cases.db, and every call
        // returns the same object.
        QCOMPARE(CasesDatabase::instance().filePath(),
                 QDir(resolveGavrinBaseDir()).filePath(QStringLiteral("orvanta_cases.db")));
        QCOMPARE(&CasesDatabase::instance(), &CasesDatabase::instance());
    }

    void casesSurviveRestart()
    {
        const CaseInfo a = makeCase(QStringLiteral("case_1"), 2000, {QStringLiteral("s1")});
        const CaseInfo b = makeCase(QStringLiteral("case_2"), 3000);
        {
            auto repo = openDatabase();
            await(repo->upsert(a));
            await(repo->upsert(b));
            await(repo->close());
            // A closed store opens its file again on the next statement.
            QCOMPARE(await(repo->loadAll()), (QList<CaseInfo>{b, a}));
            await(repo->close());
        }
        auto reopened = openDatabase();
        QCOMPARE(await(reopened->loadAll()), (QList<CaseInfo>{b, a}));
        QCOMPARE(sqlite(m_path, {QStringLiteral("PRAGMA user_version;")}), QStringLiteral("1"));
        await(reopened->close());
    }

    void writesReturnFreshListNewestFirst()
    {
        auto repo = openDatabase();
        // Every write returns the full list as stored after that write, so callers need no
        // separate loadAll.
        await(repo->upsert(makeCase(QStringLiteral("a"), 5000)));
        await(repo->upsert(makeCase(QStringLiteral("b"), 9000)));
        QList<CaseInfo> cases = await(repo->upsert(makeCase(QStringLiteral("c"), 7000)));
        // c at 7000 lands between b at 9000 and a at 5000.
        QCOMPARE(idsOf(cases), (QStringList{"b", "c", "a"}));

        // Same id: the row is replaced, never duplicated.
        CaseInfo renamed = makeCase(QStringLiteral("a"), 10000);
        renamed.name = QStringLiteral("改名");
        cases = await(repo->upsert(renamed));
        // The replaced a now carries 10000, the newest time, so it moves to the front with its new
        // name.
        QCOMPARE(idsOf(cases), (QStringList{"a", "b", "c"}));
        QCOMPARE(cases.first().name, QStringLiteral("改名"));
        // The count in the file confirms the upsert replaced the row instead of adding one beside
        // it.
        QCOMPARE(sqlite(m_path, {QStringLiteral("SELECT count(*) FROM case_entries;")}), QStringLiteral("3"));

        QCOMPARE(idsOf(await(repo->deleteCase(QStringLiteral("b")))), (QStringList{"a", "c"}));
        // Deleting an unknown id is no error; it returns the unchanged list.
        QCOMPARE(idsOf(await(repo->deleteCase(QStringLiteral("nope")))), (QStringList{"a", "c"}));
        await(repo->close());
    }

    void storedFormsAndAwkwardText()
    {
        auto repo = openDatabase();
        // The id is SQL text that would break a statement built by string concatenation; the row
        // must store it exactly as given, with the table still in place.
        CaseInfo c = makeCase(QStringLiteral("x'); DROP TABLE case_entries; --"), 4000, {QStringLiteral("k\"1")});
        c.name = QString(); // a null text is stored as an empty text, not SQL NULL
        c.tags = {QStringLiteral("a\"b"), QStringLiteral("中")};
        const QList<CaseInfo> cases = await(repo->upsert(c));
        QCOMPARE(cases.size(), 1);
        QCOMPARE(cases.first().id, c.id);
        QCOMPARE(cases.first().name, QString(""));
        QCOMPARE(cases.first().tags, c.tags);
        // Lists are stored as compact JSON with quotes escaped and Chinese kept as UTF-8; makeCase
        // gives this row created_at 1000 and updated_at 4000.
        QCOMPARE(
            sqlite(m_path, {QStringLiteral("SELECT tags, session_ids, created_at, updated_at FROM case_entries;")}),
            QString::fromUtf8("[\"a\\\"b\",\"中\"]|[\"k\\\"1\"]|1000|4000"));
        await(repo->close());
    }

    void insertNewNeverOverwrites()
    {
        auto repo = openDatabase();
        await(repo->insertNew(makeCase(QStringLiteral("case_7"), 1000, {QStringLiteral("s")})));
        CaseInfo other = makeCase(QStringLiteral("case_7"), 2000);
        other.name = QStringLiteral("other");
        // A second insert with an existing id throws CasesStoreError instead of replacing the row.
        QVERIFY_THROWS_EXCEPTION(CasesStoreError, await(repo->insertNew(other)));
        const QList<CaseInfo> cases = await(repo->loadAll());
        QCOMPARE(cases.size(), 1);
        // The row keeps the name makeCase gave it and its session, not the values of other.
        QCOMPARE(cases.first().name, QStringLiteral("案件 case_7"));
        QCOMPARE(cases.first().sessionIds, QStringList{QStringLiteral("s")});
        await(repo->close());
    }

    void sessionLinks()
    {
        auto repo = openDatabase();
        await(repo->upsert(makeCase(QStringLiteral("a"), 5000)));
        await(repo->upsert(makeCase(QStringLiteral("b"), 9000)));

        QList<CaseInfo> cases = await(repo->appendSessionId(QStringLiteral("a"), QStringLiteral("s1")));
        QCOMPARE(idsOf(cases), (QStringList{"a", "b"}));
        QCOMPARE(cases.first().sessionIds, QStringList{QStringLiteral("s1")});
        // Linking a session sets updatedAt to the current time, which moves a ahead of b at 9000.
        QVERIFY(cases.first().updatedAt > 9000);

        // Writes nothing: an unknown case, a key already held, a key not held.
        const QString before = sqlite(m_path, {QStringLiteral("SELECT * FROM case_entries ORDER BY id;")});
        // Each of these calls still returns the current list, equal to cases.
        QCOMPARE(await(repo->appendSessionId(QStringLiteral("zzz"), QStringLiteral("s1"))), cases);
        QCOMPARE(await(repo->appendSessionId(QStringLiteral("a"), QStringLiteral("s1"))), cases);
        QCOMPARE(await(repo->removeSessionId(QStringLiteral("a"), QStringLiteral("nope"))), cases);
        QCOMPARE(sqlite(m_path, {QStringLiteral("SELECT * FROM case_entries ORDER BY id;")}), before);

        await(repo->appendSessionId(QStringLiteral("a"), QStringLiteral("s2")));
        cases = await(repo->removeSessionId(QStringLiteral("a"), QStringLiteral("s1")));
        QCOMPARE(cases.first().sessionIds, QStringList{QStringLiteral("s2")});
        await(repo->close());
    }

    void concurrentSessionLinksLoseNothing()
    {
        auto repo = openDatabase();
        await(repo->upsert(makeCase(QStringLiteral("a"), 5000)));
        std::vector<QCoro::Task<QList<CaseInfo>>> running;
        // All 90 updates are started before any is awaited, so the store has to keep concurrent
        // read-modify-write updates of one row from overwriting each other.
        for (int i = 0; i < 60; ++i)
            running.push_back(repo->appendSessionId(QStringLiteral("a"), QStringLiteral("s%1").arg(i)));
        for (int i = 0; i < 60; i += 2)
            running.push_back(repo->removeSessionId(QStringLiteral("a"), QStringLiteral("s%1").arg(i)));
        for (auto &task : running)
            await(std::move(task));
        QStringList expected;
        // Expected: each even link appended and then removed, leaving the odd ones s1 to s59 in
        // the order they were appended.
        for (int i = 1; i < 60; i += 2)
            expected << QStringLiteral("s%1").arg(i);
        QCOMPARE(await(repo->loadAll()).first().sessionIds, expected);
        await(repo->close());
    }

    void saveDetailsKeepsSessionsLinkedMeanwhile()
    {
        auto repo = openDatabase();
        await(repo->upsert(makeCase(QStringLiteral("a"), 5000, {QStringLiteral("s1")})));
        // The edit dialog opens on this copy...
        const CaseInfo opened = await(repo->loadAll()).first();
        // ...a chat of the case starts and is linked...
        await(repo->appendSessionId(QStringLiteral("a"), QStringLiteral("s2")));
        // ...and the edit is saved.
        const CaseInfo edited = opened.copyWith({.name = QStringLiteral("新名"),
                                                 .workspaceDir = QStringLiteral("/new"),
                                                 .tags = QStringList{},
                                                 .updatedAt = QDateTime::currentMSecsSinceEpoch()});
        // saveDetails takes the name, folder and tags from the edited copy but not its session
        // list: opened held only s1, yet s2, linked in the meantime, survives.
        const CaseInfo saved = await(repo->saveDetails(edited)).first();
        QCOMPARE(saved.name, QStringLiteral("新名"));
        QCOMPARE(saved.workspaceDir, QStringLiteral("/new"));
        QCOMPARE(saved.tags, QStringList{});
        QCOMPARE(saved.sessionIds, (QStringList{"s1", "s2"}));
        await(repo->close());
    }

    // A commit the file refuses says why, as a statement that fails does: the
    // driver reports a failed COMMIT without SQLite's code. Here another
    // connection reads the file, so the commit waits for it and gives up.
    void aRefusedCommitSaysWhy()
    {
        auto repo = openDatabase();
        const CaseInfo stored = await(repo->upsert(makeCase(QStringLiteral("a")))).first();
        const QString readerName = QStringLiteral("reader");
        {
            // The reader has its own connection name, so it does not clash with the store's
            // connection to the same file.
            QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), readerName);
            reader.setDatabaseName(m_path);
            QVERIFY(reader.open());
            QSqlQuery read(reader);
            // The open read transaction holds a shared lock on the file, so the store's commit
            // cannot get the lock it needs and gives up after waiting.
            QVERIFY(read.exec(QStringLiteral("BEGIN")));
            QVERIFY(read.exec(QStringLiteral("SELECT count(*) FROM case_entries")) && read.next());
            try {
                await(repo->saveDetails(stored.copyWith({.name = QStringLiteral("新名")})));
                QFAIL("the save went through while another connection read the file");
            } catch (const CasesStoreError &e) {
                // Even for the failed COMMIT, sqliteCode must be filled, and userText carries the
                // store's message for a file in use.
                QVERIFY2(e.sqliteCode != 0, e.what());
                QCOMPARE(e.userText, QStringLiteral("案件数据正被占用，请稍后重试"));
            }
            // finish releases the SELECT before ROLLBACK ends the read transaction; the connection
            // is then closed, and the handle leaves scope before removeDatabase.
            read.finish();
            QVERIFY(read.exec(QStringLiteral("ROLLBACK")));
            reader.close();
        }
        QSqlDatabase::removeDatabase(readerName);
        // Nothing was half written, and the store works again.
        QCOMPARE(await(repo->loadAll()).first().name, stored.name);
        QCOMPARE(await(repo->saveDetails(stored.copyWith({.name = QStringLiteral("新名")}))).first().name,
                 QStringLiteral("新名"));
        await(repo->close());
    }

    void rowDecoding()
    {
        auto repo = openDatabase();
        await(repo->upsert(makeCase(QStringLiteral("good"), 5000)));
        // The rows go in through sqlite3, past the store's checks; the empty output means all four
        // inserts succeeded.
        QCOMPARE(
            sqlite(m_path, {QStringLiteral("INSERT INTO case_entries VALUES ('badtags', 'n', 'w', 'not json', 1, 7000, "
                                           "'[1,\"a\",null]');"),
                            QStringLiteral("INSERT INTO case_entries VALUES ('object', 'n', 'w', '{\"a\":1}', 1, 6000, "
                                           "'\"s\"');"),
                            QStringLiteral("INSERT INTO case_entries VALUES ('far', 'n', 'w', '[]', 1, "
                                           "8640000000000001, '[]');"),
                            QStringLiteral("INSERT INTO case_entries VALUES ('farback', 'n', 'w', '[]', "
                                           "-8640000000000001, 1, '[]');")}),
            QString());
        // The two rows with out-of-range times are skipped; the others read normally.
        const QList<CaseInfo> cases = await(repo->loadAll());
        // 'far' has an updated_at past the limit and 'farback' a created_at below it; the rest
        // follow their times: badtags at 7000, object at 6000, good at 5000.
        QCOMPARE(idsOf(cases), (QStringList{"badtags", "object", "good"}));
        // Tags that are not JSON read as empty; the session list [1,"a",null] keeps every element
        // as text.
        QCOMPARE(cases[0].tags, QStringList{});
        QCOMPARE(cases[0].sessionIds, (QStringList{"1", "a", "null"}));
        // A JSON object as tags and a bare JSON string as sessions both read as empty lists.
        QCOMPARE(cases[1].tags, QStringList{});
        QCOMPARE(cases[1].sessionIds, QStringList{});
        // good keeps the default tags makeCase gives.
        QCOMPARE(cases[2].tags, (QStringList{"合同", "劳动"}));
        // A skipped case cannot be found for a session link either.
        QCOMPARE(idsOf(await(repo->appendSessionId(QStringLiteral("far"), QStringLiteral("s")))), idsOf(cases));
        await(repo->close());
    }

    void storedListForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("empty") << "[]" << QStringList{};
        QTest::newRow("plain") << R"(["a","中文","b c"])" << QStringList{"a", "中文", "b c"};
        // Unlike fromJson, the stored form keeps empty elements and, further down, surrounding
        // spaces.
        QTest::newRow("empty element kept") << R"(["",""])" << QStringList{"", ""};
        QTest::newRow("spaces around") << R"( [ "a" , "b" ] )" << QStringList{"a", "b"};
        QTest::newRow("escapes") << "[\"a\\\"b\",\"\\u4e2d\",\"x\\\\y\"]" << QStringList{"a\"b", "中", "x\\y"};
        QTest::newRow("not trimmed") << R"([" a "])" << QStringList{" a "};
        QTest::newRow("numbers, booleans, null") << R"([1,2.5,true,null])" << QStringList{"1", "2.5", "true", "null"};
        // Nested values come back as their compact JSON text.
        QTest::newRow("nested") << R"([["x"],{"k":"v"}])" << QStringList{R"(["x"])", R"({"k":"v"})"};
        // Anything that is not a well-formed JSON array reads as an empty list: a trailing comma,
        // an unclosed array, text after it, or a raw tab inside a string.
        QTest::newRow("trailing comma") << R"(["a",])" << QStringList{};
        QTest::newRow("unclosed") << R"(["a")" << QStringList{};
        QTest::newRow("text after") << R"(["a"]])" << QStringList{};
        QTest::newRow("raw control character") << "[\"a\tb\"]" << QStringList{};
        QTest::newRow("not json") << "not json" << QStringList{};
        QTest::newRow("object") << R"({"a":1})" << QStringList{};
        QTest::newRow("string") << R"("s")" << QStringList{};
    }

    void storedListForms()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, read);
        auto repo = openDatabase();
        await(repo->upsert(makeCase(QStringLiteral("a"), 5000)));
        {
            // Written behind the store's back, as another program could.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // No WHERE is needed, since the table holds only the one row written above.
            QVERIFY(q.prepare(QStringLiteral("UPDATE case_entries SET tags = ?, session_ids = ?")));
            q.addBindValue(stored);
            q.addBindValue(stored);
            QVERIFY(q.exec());
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        const CaseInfo c = await(repo->loadAll()).first();
        QCOMPARE(c.tags, read);
        QCOMPARE(c.sessionIds, read);
        await(repo->close());
    }

    void legacyImport_data()
    {
        QTest::addColumn<QVariant>("legacy"); // invalid: the key is absent
        QTest::addColumn<QStringList>(
            "rows"); // "id|name|tags|sessionIds|createdAt|updatedAt" by id; "now": the import's time
        QTest::newRow("absent") << QVariant() << QStringList{};
        QTest::newRow("empty text") << QVariant(QString()) << QStringList{};
        QTest::newRow("empty array") << QVariant(QStringLiteral("[]")) << QStringList{};
        QTest::newRow("object") << QVariant(QStringLiteral(R"({"id":"a"})")) << QStringList{};
        QTest::newRow("malformed") << QVariant(QStringLiteral(R"([{"id":"a",)")) << QStringList{};
        // Entries with a missing or empty id are dropped; the rest still import.
        QTest::newRow("entry without id dropped")
            << QVariant(QStringLiteral(R"([{"name":"n","createdAt":1},{"id":"","createdAt":1},)"
                                       R"({"id":"b","name":"B","createdAt":1,"updatedAt":2}])"))
            << QStringList{"b|B|[]|[]|1|2"};
        // Of two entries with one id, the later replaces the earlier, unlike decodeList, which
        // keeps both.
        QTest::newRow("later of two equal ids wins")
            << QVariant(QStringLiteral(R"([{"id":"a","name":"first","createdAt":1,"updatedAt":2},)"
                                       R"({"id":"a","name":"second","createdAt":3,"updatedAt":4}])"))
            << QStringList{"a|second|[]|[]|3|4"};
        // Import trims tags and drops blank ones as fromJson does, storing the numbers and
        // booleans as their text.
        QTest::newRow("tags keep their text forms")
            << QVariant(QStringLiteral(R"([{"id":"a","name":"n","tags":[" 合同 ","",12,"  ",false,1.5],)"
                                       R"("sessionIds":[" s1 ",""],"createdAt":1,"updatedAt":2}])"))
            << QStringList{R"(a|n|["合同","12","false","1.5"]|["s1"]|1|2)"};
        QTest::newRow("times missing") << QVariant(QStringLiteral(R"([{"id":"a","name":"n"}])"))
                                       << QStringList{"a|n|[]|[]|now|now"};
        // A non-integer updatedAt falls back to createdAt, 5.
        QTest::newRow("updatedAt follows createdAt")
            << QVariant(QStringLiteral(R"([{"id":"a","name":"n","createdAt":5,"updatedAt":"x"}])"))
            << QStringList{"a|n|[]|[]|5|5"};
        // One entry with an out-of-range time leaves the table empty, though the flag is still set
        // by the checks below.
        QTest::newRow("a time out of range imports nothing")
            << QVariant(QStringLiteral(R"([{"id":"a"},{"id":"b","createdAt":9000000000000000}])")) << QStringList{};
    }

    void legacyImport()
    {
        QFETCH(QVariant, legacy);
        QFETCH(QStringList, rows);
        // An invalid variant leaves the key unset rather than storing an empty value.
        if (legacy.isValid())
            Preferences::setValue(prefs::legacyCases.key(), legacy);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        auto repo = openDatabase();
        // The import runs when the store first opens the file, which this loadAll triggers.
        await(repo->loadAll());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // The flag is set after every completed import, even one that found nothing to import.
        QCOMPARE(Preferences::value(prefs::casesMigrated.key()).toBool(), true);
        // The legacy value is only read, never changed.
        QCOMPARE(Preferences::value(prefs::legacyCases.key()), legacy);

        const QString out = sqlite(m_path, {QStringLiteral("SELECT id, name, tags, session_ids, created_at, "
                                                           "updated_at FROM case_entries ORDER BY id;")});
        // Splitting empty output would give one empty row, so no output means no rows.
        const QStringList got = out.isEmpty() ? QStringList{} : out.split(QLatin1Char('\n'));
        QCOMPARE(got.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            QStringList want = rows[i].split(QLatin1Char('|'));
            const QStringList have = got[i].split(QLatin1Char('|'));
            // Columns 4 and 5 are created_at and updated_at; "now" accepts any time within the
            // bracket and is then copied over, so the full-row compare can pass.
            for (int t : {4, 5}) {
                if (want[t] == QLatin1String("now")) {
                    const qint64 ms = have[t].toLongLong();
                    QVERIFY(ms >= before && ms <= after);
                    want[t] = have[t];
                }
            }
            QCOMPARE(have, want);
        }
        await(repo->close());
    }

    void legacyNotReadOnceFlagged()
    {
        Preferences::setValue(prefs::casesMigrated.key(), true);
        Preferences::setValue(prefs::legacyCases.key(), QStringLiteral(R"([{"id":"a"}])"));
        auto repo = openDatabase();
        // With the flag already set, the legacy value is not read at all, so case "a" never
        // appears.
        QVERIFY(await(repo->loadAll()).isEmpty());
        await(repo->close());
    }

    void unwritableDatabaseLeavesFlagUnset()
    {
        Preferences::setValue(prefs::legacyCases.key(),
                              QStringLiteral(R"([{"id":"a","name":"旧案件","createdAt":1,"updatedAt":2}])"));
        // A folder where the database file belongs: nothing can be opened or written there.
        QVERIFY(QDir().mkpath(m_path));
        {
            auto repo = openDatabase();
            // Opening fails with CasesStoreError, and the flag stays unset, so a later start can
            // still import.
            QVERIFY_THROWS_EXCEPTION(CasesStoreError, await(repo->loadAll()));
            QVERIFY(!Preferences::contains(prefs::casesMigrated.key()));
            // Not retried within the process: the next call just fails on its own.
            QVERIFY_THROWS_EXCEPTION(CasesStoreError, await(repo->loadAll()));
            QVERIFY(!Preferences::contains(prefs::casesMigrated.key()));
        }
        // The next start, with a usable file, imports and only then sets the flag.
        QVERIFY(QDir(m_path).removeRecursively());
        auto repo = openDatabase();
        const QList<CaseInfo> cases = await(repo->loadAll());
        QCOMPARE(idsOf(cases), QStringList{QStringLiteral("a")});
        QCOMPARE(cases.first().name, QStringLiteral("旧案件"));
        // The import of the old case is done, and only now is the flag set.
        QCOMPARE(Preferences::value(prefs::casesMigrated.key()).toBool(), true);
        await(repo->close());
    }
};

ORVANTA_TEST_MAIN(TestCasesDatabase)
#include "test_cases_database.moc"
