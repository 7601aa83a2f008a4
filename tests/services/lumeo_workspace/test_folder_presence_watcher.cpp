// Word of a folder's going and coming back, from real folders on disk.
#include "services/lumeo_workspace/folder_presence_watcher.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Upper bound for each wait. QTRY polls until the count matches, so a quick event ends the wait
// early.
constexpr int kWaitMs = 10000;

// What is done to the followed folder "<root>/cases/lease/2024" (made
// beforehand unless said) to take it away, then to bring it back.
enum class Change {
    deleted,
    movedAway,
    folderAboveMoved,
    // cases is removed with everything in it; mkpath later makes cases/lease/2024 again along with
    // its parents.
    folderAboveDeletedAndMadeAgain,
    // The folder is never made before follow, so only the coming-back half of the test runs.
    missingFromTheStart,
};

} // namespace

Q_DECLARE_METATYPE(Change)

class TestFolderPresenceWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goingAndComingBack_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("deleted, made again") << Change::deleted;
        QTest::newRow("moved away, moved back") << Change::movedAway;
        QTest::newRow("a folder above moved away and back") << Change::folderAboveMoved;
        QTest::newRow("a folder above deleted, made again") << Change::folderAboveDeletedAndMadeAgain;
        QTest::newRow("missing when followed, made with its parents") << Change::missingFromTheStart;
    }
    // Each row expects no signal on follow, then exactly one false after the change and exactly
    // one true after the return.
    void goingAndComingBack()
    {
        QFETCH(Change, change);
        QTemporaryDir root;
        const QString cases = root.filePath(QStringLiteral("cases"));
        const QString folder = cases + QStringLiteral("/lease/2024");
        if (change != Change::missingFromTheStart)
            QVERIFY(QDir().mkpath(folder));

        FolderPresenceWatcher watcher;
        QSignalSpy heard(&watcher, &FolderPresenceWatcher::presenceChanged);
        watcher.follow(folder);
        // follow reports present only when the folder exists, and emits nothing.
        QCOMPARE(watcher.isPresent(), change != Change::missingFromTheStart);
        QCOMPARE(heard.count(), 0);

        const QString aside = root.filePath(QStringLiteral("aside"));
        switch (change) {
        case Change::deleted:
            QVERIFY(QDir(folder).removeRecursively());
            break;
        case Change::movedAway:
            QVERIFY(QDir().rename(folder, aside));
            break;
        case Change::folderAboveMoved:
            QVERIFY(QDir().rename(cases, aside));
            break;
        case Change::folderAboveDeletedAndMadeAgain:
            QVERIFY(QDir(cases).removeRecursively());
            break;
        case Change::missingFromTheStart:
            break;
        }
        if (change != Change::missingFromTheStart) {
            QTRY_COMPARE_WITH_TIMEOUT(heard.count(), 1, kWaitMs);
            QCOMPARE(heard.at(0).at(0).toBool(), false);
            QVERIFY(!watcher.isPresent());
            // Cleared so that the second wait counts only the signal for the return.
            heard.clear();
        }

        switch (change) {
        case Change::deleted:
        case Change::folderAboveDeletedAndMadeAgain:
        case Change::missingFromTheStart:
            QVERIFY(QDir().mkpath(folder));
            break;
        case Change::movedAway:
            QVERIFY(QDir().rename(aside, folder));
            break;
        case Change::folderAboveMoved:
            QVERIFY(QDir().rename(aside, cases));
            break;
        }
        // Waits for the count to become one, the signal heard for the folder's return.
        QTRY_COMPARE_WITH_TIMEOUT(heard.count(), 1, kWaitMs);
        QCOMPARE(heard.at(0).at(0).toBool(), true);
        QVERIFY(watcher.isPresent());
    }
};

ORVANTA_TEST_MAIN(TestFolderPresenceWatcher)
#include "test_folder_presence_watcher.moc"
