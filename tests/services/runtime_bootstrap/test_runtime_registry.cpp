/*
 * Tests how RuntimeRegistry builds, saves, loads and copies its record of runtimes, judging each
 * case by the JSON that toJson gives. An empty registry has empty python and node maps. save
 * writes an indented file that load reads back equal. load keeps what it can from odd shapes, but
 * returns a fresh empty registry, sometimes with a logged warning, when the text is unusable.
 * Cases write into temporary folders and share only the console log, which is counted before and
 * after a load.
 */
#include "core/logging/app_logger.h"
#include "services/runtime_bootstrap/runtime_registry.h"
#include "support/console_log.h"
#include "support/test_files.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TestRuntimeRegistry : public QObject {
    Q_OBJECT
private:
    // Puts content at binaries/.cache/registry.json inside dir and returns that path, so each load
    // reads from where save would write.
    static QString writeRegistry(const QTemporaryDir &dir, const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("binaries/.cache/registry.json"));
        testsupport::writeFile(path, content);
        return path;
    }

    // The whole console log so far, not just this case's output, so callers compare counts taken
    // before and after.
    static QString logText() { return QString::fromUtf8(testsupport::consoleLog()); }

private Q_SLOTS:
    void emptyRegistryHasBothKindsInOrder()
    {
        const RuntimeRegistry r = RuntimeRegistry::empty();
        QCOMPARE(r.version, 1);
        // empty() gives a positive stamp, whereas a loaded file without lastUpdated gets 0 (see
        // readsLeniently), which is how a fallback empty registry is told apart.
        QVERIFY(r.lastUpdated > 0);
        // Key order is part of the check: python precedes node in the dumped text.
        QCOMPARE(json::dumpString(r.toJson()["binaries"]), QStringLiteral(R"({"python":{},"node":{}})"));
        QVERIFY(r.toJson()["systemDetectionCache"].empty());
    }

    void writesTheFileInItsExactForm()
    {
        QTemporaryDir dir;
        RuntimeRegistry r = RuntimeRegistry::empty()
                                .withEntry({"managed", "/b/python3", "/b", 5, true}, "python", "3.13.12")
                                .withSystemDetection({"/usr/bin/node", "18.19.0", 7}, "node");
        // Fixed so the expected file text need not hold a changing stamp.
        r.lastUpdated = 9;
        const QString path = dir.filePath(QStringLiteral("binaries/.cache/registry.json"));
        RuntimeRegistry::save(r, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral(R"({
  "version": 1,
  "lastUpdated": 9,
  "binaries": {
    "python": {
      "3.13.12": {
        "source": "managed",
        "executablePath": "/b/python3",
        "installPath": "/b",
        "installedAt": 5,
        "verified": true
      }
    },
    "node": {}
  },
  "systemDetectionCache": {
    "node": {
      "path": "/usr/bin/node",
      "version": "18.19.0",
      "detectedAt": 7
    }
  }
})"));
        // Round trip: loading the saved file gives the same JSON as the registry that was saved.
        QCOMPARE(RuntimeRegistry::load(path).toJson(), r.toJson());
    }

    void saveFailsWhenTheFolderCannotBeMade()
    {
        QTemporaryDir dir;
        // A plain file named binaries takes the place of the folder, so save cannot create
        // binaries/.cache and must throw std::runtime_error.
        QFile blocker(dir.filePath(QStringLiteral("binaries")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 RuntimeRegistry::save(RuntimeRegistry::empty(),
                                                       dir.filePath(QStringLiteral("binaries/.cache/registry.json"))));
    }

    void readsLeniently_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected"); // the registry read back, compact
        // installedAt 12.9 comes back as 12, and absent strings and bools become "" and false. The
        // file's node map stays first and the missing python map is added after it.
        QTest::newRow("missing fields take defaults")
            << QByteArray(R"({"binaries":{"node":{"22.22.2":{"executablePath":"/n","installedAt":12.9}}}})")
            << QByteArray(
                   R"({"version":1,"lastUpdated":0,"binaries":{"node":{"22.22.2":{"source":"","executablePath":"/n","installPath":"","installedAt":12,"verified":false}},"python":{}},"systemDetectionCache":{}})");
        // Containers of the wrong type become empty ones, while version and lastUpdated are still
        // read.
        QTest::newRow("binaries not an object")
            << QByteArray(R"({"version":1,"lastUpdated":3,"binaries":[1,2],"systemDetectionCache":7})")
            << QByteArray(
                   R"({"version":1,"lastUpdated":3,"binaries":{"python":{},"node":{}},"systemDetectionCache":{}})");
        QTest::newRow("inner values that are not objects are skipped")
            << QByteArray(R"({"binaries":{"python":{"3.13.12":"x"},"node":5},"systemDetectionCache":{"node":1}})")
            << QByteArray(
                   R"({"version":1,"lastUpdated":0,"binaries":{"python":{},"node":{}},"systemDetectionCache":{}})");
    }
    void readsLeniently()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        QCOMPARE(json::dump(RuntimeRegistry::load(writeRegistry(dir, content)).toJson()), expected);
    }

    void unusableFileGivesAnEmptyRegistry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("warns");
        QTest::newRow("blank") << QByteArray("  \n") << false;
        QTest::newRow("not an object") << QByteArray("[1]") << false;
        // Malformed text and scalars of the wrong type warn once each; blank text and a non-object
        // top level fall back silently.
        QTest::newRow("malformed") << QByteArray("{\"version\":") << true;
        QTest::newRow("text where a number belongs") << QByteArray(R"({"lastUpdated":"x"})") << true;
        QTest::newRow("number where a text belongs")
            << QByteArray(R"({"binaries":{"python":{"3.13.12":{"executablePath":4}}}})") << true;
        QTest::newRow("text where a bool belongs")
            << QByteArray(R"({"binaries":{"node":{"22.22.2":{"verified":"yes"}}}})") << true;
    }
    void unusableFileGivesAnEmptyRegistry()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, warns);
        QTemporaryDir dir;
        // Counting before the load keeps warnings from earlier rows out of this row's result.
        const qsizetype warningsBefore = logText().count(QStringLiteral("Failed to read runtime registry: "));
        const RuntimeRegistry r = RuntimeRegistry::load(writeRegistry(dir, content));
        QCOMPARE(json::dumpString(r.toJson()["binaries"]), QStringLiteral(R"({"python":{},"node":{}})"));
        QVERIFY(r.lastUpdated > 0);
        QCOMPARE(logText().count(QStringLiteral("Failed to read runtime registry: ")),
                 warningsBefore + (warns ? 1 : 0));
    }

    void copiesLeaveTheOriginalUnchanged()
    {
        const RuntimeRegistry base = RuntimeRegistry::empty();
        // withEntry takes a kind other than python or node and places it after them, leaving base
        // without it.
        const RuntimeRegistry changed = base.withEntry({"managed", "/x", "/", 1, true}, "ruby", "3");
        QVERIFY(!base.entryFor("ruby", "3"));
        QCOMPARE(changed.entryFor("ruby", "3")->executablePath, QStringLiteral("/x"));
        QCOMPARE(
            json::dumpString(changed.toJson()["binaries"]),
            QStringLiteral(
                R"({"python":{},"node":{},"ruby":{"3":{"source":"managed","executablePath":"/x","installPath":"/","installedAt":1,"verified":true}}})"));
    }
};

ORVANTA_TEST_MAIN(TestRuntimeRegistry)
#include "test_runtime_registry.moc"
