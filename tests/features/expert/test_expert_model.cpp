// The expert record's lenient reading and the role-file path rules.
#include "features/expert/models/expert.h"
#include "features/expert/services/expert_paths.h"
#include "support/test_main.h"

namespace {

// Unwraps the parse result with value(), so text that fails to parse stops the test with an
// exception instead of giving an empty Json.
Json parsed(const char *text) { return json::parse(QByteArray(text)).value(); }

// The JSON text of a string member holding `text`.
QByteArray jsonString(const char *text) { return json::dump(Json(std::string(text))); }

} // namespace

class TestExpertModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the raw JSON text of the "tags" member, or a null QByteArray to leave the
    // member out, and the list tryParse must produce. Items are split on both comma forms (the
    // second is written as escaped UTF-8 bytes), trimmed, and dropped when empty, while order and
    // duplicates are kept.
    void stringLists_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QStringList>("expected");
        // A null QByteArray makes stringLists skip the member, while "null" stores a JSON null,
        // and both give an empty list.
        QTest::newRow("missing") << QByteArray() << QStringList{};
        QTest::newRow("null") << QByteArray("null") << QStringList{};
        QTest::newRow("empty text") << QByteArray("\"\"") << QStringList{};
        QTest::newRow("both commas with blanks")
            << QByteArray("\" 合同 , 商事 \xEF\xBC\x8C 劳动 \"") << QStringList{"合同", "商事", "劳动"};
        // Text that holds a JSON array is read as that array, so the blank middle item is dropped
        // just as in a real array.
        QTest::newRow("JSON array in text") << jsonString(R"(["a", " ", "b"])") << QStringList{"a", "b"};
        QTest::newRow("array with padding") << QByteArray(R"([" a ", "", "b  "])") << QStringList{"a", "b"};
        QTest::newRow("array keeps order and duplicates")
            << QByteArray(R"(["b", "a", "b"])") << QStringList{"b", "a", "b"};
        QTest::newRow("array of numbers") << QByteArray("[1, 2.5]") << QStringList{"1", "2.5"};
        // An object inside text is not unpacked: {"a":1,"b":2} is only split on its comma, so both
        // pieces keep their braces and quotes.
        QTest::newRow("JSON object in text is split")
            << jsonString(R"({"a":1,"b":2})") << QStringList{"{\"a\":1", "\"b\":2}"};
        QTest::newRow("a number") << QByteArray("42") << QStringList{"42"};
    }
    // The entry carries only expertId, so tryParse always succeeds and the tags member is the only
    // thing that varies.
    void stringLists()
    {
        QFETCH(QByteArray, member);
        QFETCH(QStringList, expected);
        Json entry = {{"expertId", "e1"}};
        // Checks isNull rather than isEmpty, because the "missing" row is a null array while every
        // other row holds text.
        if (!member.isNull())
            entry["tags"] = json::parse(member).value();
        const auto expert = Expert::tryParse(entry);
        QVERIFY(expert);
        QCOMPARE(expert->tags, expected);
    }

    // The text is trimmed before it is read ("\" 12 \"" gives 12), reals are truncated toward zero
    // (3.9 gives 3, -3.9 gives -3), non-numeric text and booleans give 0, and 1e300 clamps to the
    // largest qint64.
    void usedCount_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("text") << QByteArray("\"12\"") << qint64(12);
        QTest::newRow("padded text") << QByteArray("\" 12 \"") << qint64(12);
        QTest::newRow("real truncated") << QByteArray("3.9") << qint64(3);
        QTest::newRow("negative real toward zero") << QByteArray("-3.9") << qint64(-3);
        QTest::newRow("not a number") << QByteArray("\"many\"") << qint64(0);
        QTest::newRow("missing") << QByteArray() << qint64(0);
        QTest::newRow("integer") << QByteArray("120") << qint64(120);
        QTest::newRow("boolean") << QByteArray("true") << qint64(0);
        QTest::newRow("huge real saturates") << QByteArray("1e300") << std::numeric_limits<qint64>::max();
    }
    void usedCount()
    {
        QFETCH(QByteArray, member);
        QFETCH(qint64, expected);
        Json entry = {{"expertId", "e1"}};
        if (!member.isNull())
            entry["usedCount"] = json::parse(member).value();
        // Dereferences without a check, relying on the expertId every row's entry holds.
        QCOMPARE(Expert::tryParse(entry)->usedCount, expected);
    }

    void entries()
    {
        // A blank id after trimming, a missing id, an array, and null each give no expert.
        QVERIFY(!Expert::tryParse(parsed(R"({"expertId": "  ", "expertName": "x"})")));
        QVERIFY(!Expert::tryParse(parsed(R"({"expertName": "x"})")));
        QVERIFY(!Expert::tryParse(parsed(R"(["expertId"])")));
        QVERIFY(!Expert::tryParse(parsed("null")));

        // A numeric id is kept as its text. The missing name falls back to the id, and with no
        // title displayTitle gives the name.
        const auto numeric = Expert::tryParse(parsed(R"({"expertId": 17})"));
        QVERIFY(numeric);
        QCOMPARE(numeric->expertId, QStringLiteral("17"));
        QCOMPARE(numeric->expertName, QStringLiteral("17")); // no name: the id
        QVERIFY(!numeric->hasTitle());
        QCOMPARE(numeric->displayTitle(), QStringLiteral("17"));
        QVERIFY(!numeric->hasRoleFile());

        // Strings are trimmed (" e " becomes "e"), a null avatarUrl becomes an empty QString, and
        // the numeric version 2 becomes "2".
        const auto full = Expert::tryParse(parsed(R"({"expertId": " e ", "expertTitle": " 合同专家 ",
            "expertName": "林律师", "avatarUrl": null, "roleFileUrl": " experts/r.md ", "version": 2})"));
        QVERIFY(full);
        QCOMPARE(full->expertId, QStringLiteral("e"));
        QCOMPARE(full->displayTitle(), QStringLiteral("合同专家"));
        QCOMPARE(full->avatarUrl, QString());
        QCOMPARE(full->roleFileUrl, QStringLiteral("experts/r.md"));
        QCOMPARE(full->version, QStringLiteral("2"));
        QVERIFY(full->hasRoleFile());
    }

    void sanitizing_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dots only") << "..."
                                   << "expert";
        QTest::newRow("empty") << ""
                               << "expert";
        QTest::newRow("blank") << "   "
                               << "expert";
        QTest::newRow("double underscore") << "a__b"
                                           << "a_b";
        QTest::newRow("slash") << "a/b"
                               << "a_b";
        QTest::newRow("trailing dot") << "1.0."
                                      << "1.0";
        QTest::newRow("parent") << ".."
                                << "expert";
        QTest::newRow("climbing id") << "../../x"
                                     << ".._.._x";
        QTest::newRow("backslash and reserved") << "a\\b<c>:d\"e|f?g*h"
                                                << "a_b_c_d_e_f_g_h";
        QTest::newRow("control characters") << QStringLiteral("a\u0001\u001fb") << "a_b";
        QTest::newRow("case kept") << " Ab.C "
                                   << "Ab.C";
        QTest::newRow("dot blank dot") << ". ."
                                       << "expert";
        QTest::newRow("parent blank dot") << ".. ."
                                          << "expert";
        QTest::newRow("dots and blanks mixed") << " . .. . "
                                               << "expert";
        QTest::newRow("final dot after a blank") << "a. ."
                                                 << "a";
    }
    void sanitizing()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(ExpertPaths::sanitizeId(value), expected);
    }

    // Ids that leave no name of their own get no folder at all: never the
    // experts root itself, its parent, or one folder shared between them.
    void idsWithoutANameGetNoFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("folder"); // under the experts root; empty: none
        // An empty folder column means both expertDirPath and roleFilePath must give nullopt.
        // These ids are the ones sanitizeId maps to "expert", so without this rule they would
        // share the folder of a real expert with that id, as the last row shows.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("parent") << ".."
                                << "";
        QTest::newRow("three dots") << "..."
                                    << "";
        QTest::newRow("dot blank dot") << ". ."
                                       << "";
        QTest::newRow("parent blank dot") << ".. ."
                                          << "";
        QTest::newRow("blank") << " \t "
                               << "";
        // Leading dots are not stripped when a name follows them, so "..a" keeps its own folder.
        QTest::newRow("leading dots kept") << "..a"
                                           << "..a";
        QTest::newRow("called expert") << "expert"
                                       << "expert";
    }
    void idsWithoutANameGetNoFolder()
    {
        QFETCH(QString, id);
        QFETCH(QString, folder);
        // value() assumes a usable home directory is set while these tests run.
        const QString root = ExpertPaths::expertsRootPath().value();
        if (folder.isEmpty()) {
            QCOMPARE(ExpertPaths::expertDirPath(id), std::nullopt);
            QCOMPARE(ExpertPaths::roleFilePath(id, QStringLiteral("1")), std::nullopt);
        } else {
            QCOMPARE(ExpertPaths::expertDirPath(id), std::optional<QString>(root + QLatin1Char('/') + folder));
            QCOMPARE(ExpertPaths::roleFilePath(id, QStringLiteral("1")),
                     std::optional<QString>(root + QLatin1Char('/') + folder + QStringLiteral("/role_v1.md")));
        }
    }

    // A version goes through the same sanitizing as an id, except that an empty or blank version
    // becomes "0": "1.0." loses its trailing dot and "a/b" becomes "a_b".
    void roleFileNames()
    {
        QCOMPARE(ExpertPaths::roleFileName(QString()), QStringLiteral("role_v0.md"));
        QCOMPARE(ExpertPaths::roleFileName(QStringLiteral("  ")), QStringLiteral("role_v0.md"));
        QCOMPARE(ExpertPaths::roleFileName(QStringLiteral("1.0.")), QStringLiteral("role_v1.0.md"));
        QCOMPARE(ExpertPaths::roleFileName(QStringLiteral("a/b")), QStringLiteral("role_va_b.md"));
    }

    // A different USERPROFILE must leave the path unchanged, so the root comes only from HOME plus
    // "/.orvanta/experts". A blank HOME leaves no home directory and no role path. Both variables
    // are restored so later tests see the same root.
    void pathsFollowHomeOnly()
    {
        const QByteArray home = qgetenv("HOME");
        qputenv("USERPROFILE", "/elsewhere");
        QCOMPARE(ExpertPaths::roleFilePath(QStringLiteral("../../x"), QStringLiteral("1")).value(),
                 QString::fromUtf8(home) + QStringLiteral("/.orvanta/experts/.._.._x/role_v1.md"));
        qputenv("HOME", "   ");
        QVERIFY(!ExpertPaths::userHomeDirectory());
        QVERIFY(!ExpertPaths::roleFilePath(QStringLiteral("e"), QString()));
        qputenv("HOME", home);
        qunsetenv("USERPROFILE");
    }
};

ORVANTA_TEST_MAIN(TestExpertModel)
#include "test_expert_model.moc"
