/*
 * Checks how LumeoKnowledgeUiState turns an index status snapshot or a status event into a busy
 * flag, a label, a folder, a failure count and an optional file detail, and checks the fixed
 * states the manager publishes while switching and starting. labels_data gives one row per
 * combination of flags, and labels feeds each row through both fromIndexStatus and fromStatus.
 * Both must give the same busy flag and label. The event path must also trim its folder and file.
 * The remaining tests cover an event with no folder and a blank path, and the switching and
 * starting states.
 */
#include "services/lumeo_workspace/lumeo_knowledge_ui_state.h"
#include "support/test_main.h"

class TestLumeoKnowledgeUiState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("updating");
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("label");
        // Scanning alone gives the scanning label whatever the pending count; the next row differs
        // only in pending 5 instead of 0 and expects the same label.
        QTest::newRow("scanning only") << true << false << true << false << 0 << true << "正在扫描工作区…";
        QTest::newRow("scanning with pending") << true << false << true << false << 5 << true << "正在扫描工作区…";
        // With processing also set, the pending count takes over from scanning: pending 2 puts the
        // count into the updating label.
        QTest::newRow("scanning and processing")
            << true << false << true << true << 2 << true << "本地知识库更新中（待处理 2）";
        // Processing, or updating in the next row, with nothing pending gives the updating label
        // without a count.
        QTest::newRow("processing, nothing pending")
            << true << false << false << true << 0 << true << "本地知识库更新中…";
        QTest::newRow("updating") << true << true << false << false << 0 << true << "本地知识库更新中…";
        // A positive pending count makes the state busy with the counted label even when running
        // is false.
        QTest::newRow("pending 3 only") << false << false << false << false << 3 << true
                                        << "本地知识库更新中（待处理 3）";
        // A negative pending count is treated like no count, so the label carries no number.
        QTest::newRow("negative pending") << true << true << false << false << -1 << true << "本地知识库更新中…";
        // With no activity at all, running alone decides between the ready label and the
        // not-running label, and busy is false.
        QTest::newRow("idle running") << true << false << false << false << 0 << false << "知识库已就绪";
        QTest::newRow("idle stopped") << false << false << false << false << 0 << false << "知识库未运行";
    }
    void labels()
    {
        QFETCH(bool, running);
        QFETCH(bool, updating);
        QFETCH(bool, scanning);
        QFETCH(bool, processing);
        QFETCH(int, pending);
        QFETCH(bool, busy);
        QFETCH(QString, label);

        // The snapshot carries no folder, so the folder comes from the second argument, and a
        // snapshot never yields a file detail.
        LumeoIndexStatus index;
        index.running = running;
        index.updating = updating;
        index.scanning = scanning;
        index.processing = processing;
        index.pendingCount = pending;
        index.failedFileCount = 2;
        const LumeoKnowledgeUiState fromIndex =
            LumeoKnowledgeUiState::fromIndexStatus(index, QStringLiteral("/cases/a"));
        QCOMPARE(fromIndex.busy, busy);
        QCOMPARE(fromIndex.label, label);
        QCOMPARE(fromIndex.workspaceDir, QStringLiteral("/cases/a"));
        QCOMPARE(fromIndex.failedFileCount, 2);
        QVERIFY(!fromIndex.detail);

        // The event carries its own folder and file, both padded with spaces, so the expected
        // values show they are trimmed.
        LumeoKnowledgeStatus event;
        event.running = running;
        event.updating = updating;
        event.scanning = scanning;
        event.processing = processing;
        event.pendingCount = pending;
        event.failedFileCount = 1;
        event.workspaceDir = QStringLiteral("  /cases/a ");
        event.path = QStringLiteral(" notes.md ");
        const LumeoKnowledgeUiState fromEvent = LumeoKnowledgeUiState::fromStatus(event);
        QCOMPARE(fromEvent.busy, busy);
        QCOMPARE(fromEvent.label, label);
        QCOMPARE(fromEvent.workspaceDir, QStringLiteral("/cases/a"));
        QCOMPARE(fromEvent.failedFileCount, 1);
        // The file being processed shows only while busy.
        QCOMPARE(fromEvent.detail, busy ? std::optional<QString>(QStringLiteral("notes.md")) : std::nullopt);
    }

    void eventWithoutFolderOrPath()
    {
        LumeoKnowledgeStatus event;
        event.processing = true;
        // A path of only spaces counts as no file, so there is no detail even though processing
        // makes the state busy.
        event.path = QStringLiteral("   ");
        const LumeoKnowledgeUiState s = LumeoKnowledgeUiState::fromStatus(event);
        // An event without a folder gives an empty folder string.
        QCOMPARE(s.workspaceDir, QString());
        QVERIFY(!s.detail);
    }

    void managerStates()
    {
        // Both manager states are busy and count no failed files, whatever the folder.
        const auto switching = LumeoKnowledgeUiState::switching(QStringLiteral("/a"));
        QVERIFY(switching.busy);
        QCOMPARE(switching.label, QStringLiteral("正在切换知识库…"));
        QCOMPARE(switching.failedFileCount, 0);
        const auto starting = LumeoKnowledgeUiState::starting(QStringLiteral("/a"));
        QVERIFY(starting.busy);
        QCOMPARE(starting.label, QStringLiteral("本地知识库启动中…"));
    }
};

ORVANTA_TEST_MAIN(TestLumeoKnowledgeUiState)
#include "test_lumeo_knowledge_ui_state.moc"
