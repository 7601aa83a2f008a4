// The case group's actions against the stand-in engine and a case store on
// its own file: creating, editing and deleting cases, opening, renaming and
// deleting their sessions.
#include "core/navigation/navigation_item.h"
#include "core/util/json.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/case_actions.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/console_log.h"
#include "support/engine_test_support.h"
#include "support/scripted_prompt.h"
#include "support/test_files.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

using testsupport::await;

namespace {

// initTestCase hands this path to the engine through GAVRIN_STANDIN_TRACE; tracedSessionIds reads
// it back.
QString tracePath() { return testsupport::processHome() + QStringLiteral("/gavrin-calls.jsonl"); }

// The session ids of the engine calls named `call` traced so far, oldest first.
QStringList tracedSessionIds(const char *call)
{
    QStringList ids;
    QFile file(tracePath());
    // If there is no trace file yet, nothing has been traced, so the list is empty.
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    // One JSON object per line; lines that do not parse, such as the empty line after the final
    // newline, are skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const std::optional<Json> entry = json::parse(line);
        if (entry && json::textAt(*entry, "call") == QLatin1String(call))
            ids << json::textAt((*entry)["args"], "sessionId");
    }
    return ids;
}

// Removing the file resets the trace; tests call this just before the action whose engine calls
// they count.
void clearTrace() { QFile::remove(tracePath()); }

// Asks the engine itself which sessions exist, independent of the case store.
QStringList engineSessionIds()
{
    QStringList ids;
    for (const GavrinSessionInfo &info : await(GavrinClient::instance().sessionList()))
        ids << info.sessionId;
    return ids;
}

// The engine's display name for key, or the marker <gone> when no session has that key.
QString engineDisplayName(const QString &key)
{
    for (const GavrinSessionInfo &info : await(GavrinClient::instance().sessionList()))
        if (info.sessionId == key)
            return info.displayName;
    return QStringLiteral("<gone>");
}

// A scripted case dialog that replies with answer (nullopt means cancelled), records into asked
// the case it was opened with, and records into saves what each save reported; a false there is
// how tests see the dialog staying open after a failed save.
CaseFormPrompt answerForm(std::optional<CaseDraft> answer, QList<std::optional<CaseInfo>> *asked = nullptr,
                          QList<bool> *saves = nullptr)
{
    return testsupport::savingPrompt<CaseDraft, std::optional<CaseInfo>>(
        answer, saves, [asked](const std::optional<CaseInfo> &initial) {
            if (asked)
                asked->append(initial);
        });
}

// A scripted delete confirmation that replies answer and records the case it was asked about.
CaseDeletePrompt answerDelete(bool answer, QList<CaseInfo> *asked = nullptr)
{
    return testsupport::scriptedPrompt<bool, CaseInfo>(answer, [asked](const CaseInfo &info) {
        if (asked)
            asked->append(info);
    });
}

// A scripted rename dialog that replies answer and records the name it was opened with.
SessionRenamePrompt answerRename(std::optional<QString> answer, QStringList *offered = nullptr)
{
    return testsupport::savingPrompt<QString, QString>(answer, nullptr, [offered](const QString &initial) {
        if (offered)
            offered->append(initial);
    });
}

// A scripted confirmation that replies answer and records each prompt as title|text.
SessionDeletePrompt answerConfirm(bool answer, QStringList *texts = nullptr)
{
    return testsupport::scriptedPrompt<bool, QString, QString>(
        answer, [texts](const QString &title, const QString &text) {
            if (texts)
                texts->append(title + QStringLiteral("|") + text);
        });
}

// A history entry with only its key and display name set; an empty name makes it untitled.
ChatHistorySession session(const QString &key, const QString &name = QString())
{
    ChatHistorySession s;
    s.sessionKey = key;
    s.displayName = name;
    return s;
}

CaseDraft draft(const QString &name, const QString &folder, QStringList tags = {})
{
    return CaseDraft{name, folder, std::move(tags)};
}

} // namespace

class TestCaseActions : public QObject {
    Q_OBJECT
private:
    // Engine base directory returned by openEngineAtHome; sessions are created under it.
    QString m_base;
    // A case store on its own file, recreated for every test so that no test sees another's cases.
    std::unique_ptr<casestest::ScopedCaseStore> m_cases;

    QString storePath() const { return m_cases->path(); }

    QString createSession(const QString &name) { return await(GavrinClient::instance().sessionCreate(name, m_base)); }

    // Creates a case through the provider, links the sessions in the given order, then returns the
    // provider's current copy so that sessionIds includes those links; if the case is not listed,
    // the create result is returned instead.
    CaseInfo createCase(const QString &name, const QString &folder, const QStringList &sessions = {})
    {
        CaseInfo made = await(casesProvider().create(name, {}, folder));
        for (const QString &key : sessions)
            await(casesProvider().appendSession(made.id, key));
        for (const CaseInfo &c : casesProvider().currentCases())
            if (c.id == made.id)
                return c;
        return made;
    }

    // A broken store: every later statement fails.
    void breakStore()
    {
        // Closing first releases the file so it can be removed; a directory then takes its place
        // at the same path.
        await(m_cases->store().close());
        QVERIFY(QFile::remove(storePath()));
        QVERIFY(QDir().mkpath(storePath()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the engine is opened, so the engine opened next sees it.
        qputenv("GAVRIN_STANDIN_TRACE", QFile::encodeName(tracePath()));
        m_base = testsupport::openEngineAtHome();
        QVERIFY(!m_base.isEmpty());
    }

    void init()
    {
        m_cases = std::make_unique<casestest::ScopedCaseStore>();
        // The fresh store must start empty.
        QVERIFY(await(casesProvider().future()).isEmpty());
        // Calls made while setting up earlier tests must not count in this test's trace.
        clearTrace();
    }

    void cleanup() { m_cases.reset(); }

    // The engine is shared by every test, so it is shut down once, after the last one.
    void cleanupTestCase() { await(GavrinClient::shutdown()); }

    void createEntersTheNewCase()
    {
        // Counts new-chat events, so the test can check that exactly one new chat starts when the
        // case is entered.
        QSignalSpy signal(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        QList<std::optional<CaseInfo>> asked;
        QStringList shown;
        const std::optional<CaseInfo> made = await(createCaseAndEnter(
            answerForm(draft("甲公司 vs 乙公司", "/ws/a", {"合同"}), &asked), testsupport::collectInto(&shown)));
        QVERIFY(made);
        QCOMPARE(asked.size(), 1);
        // The dialog is opened for a new case, so it receives no existing case.
        QVERIFY2(!asked.first(), "the dialog opens without a case");
        QCOMPARE(made->name, QStringLiteral("甲公司 vs 乙公司"));
        QCOMPARE(made->tags, QStringList{"合同"});
        QCOMPARE(casesProvider().currentCases().size(), 1);
        // Entering the new case selects it, switches to case chat on a draft session, starts one
        // new chat and expands the case in the list.
        QCOMPARE(selectedCaseIdProvider().value().value_or(QString()), made->id);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::caseChat);
        QCOMPARE(chatSessionKeyProvider().value(), kDraftSessionKey);
        QCOMPARE(signal.count(), 1);
        QVERIFY(expandedCaseIdsProvider().value().contains(made->id));

        // A cancelled dialog creates and enters nothing.
        selectedCaseIdProvider().set(std::nullopt);
        QVERIFY(!await(createCaseAndEnter(answerForm(std::nullopt), testsupport::collectInto(&shown))));
        QCOMPARE(casesProvider().currentCases().size(), 1);
        QVERIFY(!selectedCaseIdProvider().value());
        QVERIFY(shown.isEmpty());

        // A failing store enters nothing and keeps the list; the dialog stays
        // open and the user is told.
        breakStore();
        QList<bool> saves;
        QVERIFY(!await(
            createCaseAndEnter(answerForm(draft("b", "/ws/b"), nullptr, &saves), testsupport::collectInto(&shown))));
        // The single save attempt reported failure, so the dialog stays open.
        QCOMPARE(saves, QList<bool>{false});
        QCOMPARE(shown, QStringList{"创建案件失败：无法打开案件数据，请检查磁盘空间和用户目录的读写权限后重试"});
        QCOMPARE(casesProvider().currentCases().size(), 1);
        QVERIFY(!selectedCaseIdProvider().value());
    }

    void toggleAndOpenSession()
    {
        // Another id is already expanded, to show that toggling adds and removes only the given
        // id.
        expandedCaseIdsProvider().set({QStringLiteral("x")});
        toggleCaseExpanded(QStringLiteral("c1"));
        QCOMPARE(expandedCaseIdsProvider().value(), (QSet<QString>{"x", "c1"}));
        toggleCaseExpanded(QStringLiteral("c1"));
        QCOMPARE(expandedCaseIdsProvider().value(), QSet<QString>{"x"});

        QSignalSpy signal(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        // Opening an existing session selects its case and key directly; no new chat is started.
        openCaseSession(QStringLiteral("c1"), session(QStringLiteral("s1")));
        QCOMPARE(selectedCaseIdProvider().value().value_or(QString()), QStringLiteral("c1"));
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::caseChat);
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("s1"));
        QCOMPARE(signal.count(), 0);
    }

    void editSavesTheDraft()
    {
        const CaseInfo a = createCase(QStringLiteral("a"), QStringLiteral("/ws/a"));
        const CaseInfo b = createCase(QStringLiteral("b"), QStringLiteral("/ws/b"));
        QList<std::optional<CaseInfo>> asked;
        QStringList shown;
        await(editCase(a, answerForm(draft("a2", "/ws/a2", {"x", "y"}), &asked), testsupport::collectInto(&shown)));
        QCOMPARE(asked.size(), 1);
        // The dialog is opened with the existing case a.
        QCOMPARE(asked.first().value_or(CaseInfo()).id, a.id);
        const QList<CaseInfo> now = casesProvider().currentCases();
        // The edited case moves to the top of the list.
        QCOMPARE(casestest::idsOf(now), (QStringList{a.id, b.id}));
        QCOMPARE(now.first().name, QStringLiteral("a2"));
        QCOMPARE(now.first().workspaceDir, QStringLiteral("/ws/a2"));
        QCOMPARE(now.first().tags, (QStringList{"x", "y"}));
        QCOMPARE(now.first().createdAt, a.createdAt);

        // Cancelled: nothing changes; a failing store keeps the list, the
        // dialog stays open and the user is told.
        await(editCase(b, answerForm(std::nullopt), testsupport::collectInto(&shown)));
        QCOMPARE(casesProvider().currentCases(), now);
        QVERIFY(shown.isEmpty());
        breakStore();
        QList<bool> saves;
        await(editCase(b, answerForm(draft("b2", "/ws/b2"), nullptr, &saves), testsupport::collectInto(&shown)));
        QCOMPARE(saves, QList<bool>{false});
        QCOMPARE(shown, QStringList{"保存案件失败：无法打开案件数据，请检查磁盘空间和用户目录的读写权限后重试"});
        // After the failed save the list still equals the snapshot taken before the store broke.
        QCOMPARE(casesProvider().currentCases(), now);
    }

    void deleteConfirmTexts()
    {
        CaseInfo info = casestest::makeCase(QStringLiteral("c1"));
        info.name = QStringLiteral("劳动争议");
        QCOMPARE(caseDeleteConfirmMessage(info), QStringLiteral("确定要删除案件「劳动争议」吗？此操作不可撤销。"));
        // With no linked sessions there is no detail line.
        QCOMPARE(caseDeleteConfirmDetail(info), QString());
        // The count comes from sessionIds alone; none of these keys exist in the engine here.
        info.sessionIds = {QStringLiteral("gone-from-engine")};
        QCOMPARE(caseDeleteConfirmDetail(info), QStringLiteral("该案件下的 1 个会话也将一并删除。"));
        info.sessionIds << QStringLiteral("s2") << QStringLiteral("s3");
        QCOMPARE(caseDeleteConfirmDetail(info), QStringLiteral("该案件下的 3 个会话也将一并删除。"));
        // A blank display name falls back to the untitled label.
        QCOMPARE(caseSessionDeleteConfirmText(session(QStringLiteral("k"), QStringLiteral(" "))),
                 QStringLiteral("确定要删除“未命名对话”吗？此操作不可撤销。"));
    }

    // The selected case goes while one of its sessions is open.
    void deleteSelectedCaseWithOpenSession()
    {
        QTemporaryDir folder;
        // A file in the case's folder, checked after the delete to show the folder's contents are
        // left alone.
        testsupport::writeFile(folder.filePath(QStringLiteral("证据/合同.md")), "甲方\n");
        const QString first = createSession(QStringLiteral("一"));
        const QString second = createSession(QStringLiteral("二"));
        const QString third = createSession(QStringLiteral("三"));
        const QString elsewhere = createSession(QStringLiteral("别的案件"));
        // Stored order differs from the order of creation.
        const CaseInfo doomed = createCase(QStringLiteral("劳动争议"), folder.path(), {second, third, first});
        const CaseInfo kept = createCase(QStringLiteral("租赁"), QStringLiteral("/ws/kept"), {elsewhere});
        enterCaseForNewChatForTest(doomed.id);
        // The case is entered, and then one of its sessions is opened, so the delete has to leave
        // an open chat.
        openCaseSession(doomed.id, session(third));
        QSignalSpy signal(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        // Only the engine calls made by the delete are traced.
        clearTrace();

        QList<CaseInfo> asked;
        QStringList errors;
        QVERIFY(await(deleteCase(doomed, answerDelete(true, &asked), [&errors](QString m) { errors << m; })));
        QCOMPARE(asked.size(), 1);
        // The confirmation receives the case with its sessions in stored order.
        QCOMPARE(asked.first().sessionIds, (QStringList{second, third, first}));
        QVERIFY(errors.isEmpty());

        // Sessions are destroyed in stored order, one destroy per linked key.
        QCOMPARE(tracedSessionIds("gavrin_session_destroy"), (QStringList{second, third, first}));
        const QStringList inEngine = engineSessionIds();
        QVERIFY(!inEngine.contains(first) && !inEngine.contains(second) && !inEngine.contains(third));
        // A session linked to another case is left in the engine.
        QVERIFY(inEngine.contains(elsewhere));
        QVERIFY(!selectedCaseIdProvider().value());
        // Deleting the selected case clears the selection and returns to a draft chat, starting
        // one new chat.
        QCOMPARE(chatSessionKeyProvider().value(), kDraftSessionKey);
        QCOMPARE(signal.count(), 1);
        QCOMPARE(casestest::idsOf(casesProvider().currentCases()), QStringList{kept.id});
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("证据/合同.md"))));

        // After a restart (a fresh store on the same file) the case is gone.
        await(m_cases->store().close());
        CasesDatabase restarted(storePath());
        QCOMPARE(casestest::idsOf(await(restarted.loadAll())), QStringList{kept.id});
        await(restarted.close());
    }

    void deleteOtherCases()
    {
        const QString open = createSession(QStringLiteral("开着的"));
        const CaseInfo selected = createCase(QStringLiteral("选中"), QStringLiteral("/ws/s"), {open});
        const CaseInfo empty = createCase(QStringLiteral("空"), QStringLiteral("/ws/e"));
        // The selected case and the declined case link the same session.
        const CaseInfo declined = createCase(QStringLiteral("留下"), QStringLiteral("/ws/d"), {open});
        openCaseSession(selected.id, session(open));
        QSignalSpy signal(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        clearTrace();

        // Not confirmed: nothing happens.
        QVERIFY(!await(deleteCase(declined, answerDelete(false), {})));
        QCOMPARE(casesProvider().currentCases().size(), 3);

        // A case without sessions destroys nothing; the selection and the open chat stay.
        QVERIFY(await(deleteCase(empty, answerDelete(true), {})));
        QVERIFY(tracedSessionIds("gavrin_session_destroy").isEmpty());
        QCOMPARE(casesProvider().currentCases().size(), 2);
        QCOMPARE(selectedCaseIdProvider().value().value_or(QString()), selected.id);
        QCOMPARE(chatSessionKeyProvider().value(), open);
        QCOMPARE(signal.count(), 0);
    }

    // A failing store write is reported and destroys nothing: the case stays
    // whole. The user reads what to do; SQLite's own words go to the log.
    void deleteWithFailingStore_data()
    {
        QTest::addColumn<bool>("folderInPlace");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        // The shown column is the message the user reads, and the logged column must appear in the
        // log.
        QTest::newRow("a folder where the file was")
            << true << "删除案件失败：无法打开案件数据，请检查磁盘空间和用户目录的读写权限后重试"
            << "unable to open database file";
        QTest::newRow("a file that is not a database") << false << "删除案件失败：案件数据文件已损坏，请联系客服处理"
                                                       << "file is not a database";
    }
    void deleteWithFailingStore()
    {
        QFETCH(bool, folderInPlace);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        const QString key = createSession(QStringLiteral("保留"));
        const CaseInfo info = createCase(QStringLiteral("a"), QStringLiteral("/ws/a"), {key});
        selectedCaseIdProvider().set(info.id);
        // Either a directory replaces the file, or the file is overwritten below with bytes that
        // are not a database.
        if (folderInPlace) {
            breakStore();
        } else {
            await(m_cases->store().close());
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 8192 bytes of x replace the contents, so the file exists but cannot be read as a
            // database.
            file.write(QByteArray(8192, 'x'));
        }
        clearTrace();
        // Remembers the log length, so only what this delete logs is searched.
        const qsizetype logBefore = testsupport::consoleLog().size();
        QStringList errors;
        QVERIFY(!await(deleteCase(info, answerDelete(true), [&errors](QString m) { errors << m; })));
        QCOMPARE(errors, QStringList{shown});
        const QString log = QString::fromUtf8(testsupport::consoleLog().mid(logBefore));
        QVERIFY2(log.contains(QStringLiteral("[Cases] 删除案件失败")) && log.contains(logged), qPrintable(log));
        // Because the store write failed, no session was destroyed; the engine still has the key,
        // and the case and its selection remain.
        QVERIFY(tracedSessionIds("gavrin_session_destroy").isEmpty());
        QVERIFY(engineSessionIds().contains(key));
        QCOMPARE(casestest::idsOf(casesProvider().currentCases()), QStringList{info.id});
        QCOMPARE(selectedCaseIdProvider().value().value_or(QString()), info.id);
    }

    void renameSessions()
    {
        const QString key = createSession(QStringLiteral("旧名"));
        clearTrace();
        QStringList offered;
        QStringList shown;
        // The answer equals the current name, so no rename call is traced.
        await(renameCaseSession(session(key, QStringLiteral("旧名")), answerRename(QStringLiteral("旧名"), &offered),
                                testsupport::collectInto(&shown)));
        QCOMPARE(offered, QStringList{"旧名"});
        QVERIFY2(tracedSessionIds("gavrin_session_rename").isEmpty(), "an unchanged name sends nothing");
        // A cancelled dialog also sends no rename.
        await(renameCaseSession(session(key, QStringLiteral("旧名")), answerRename(std::nullopt),
                                testsupport::collectInto(&shown)));
        QVERIFY(tracedSessionIds("gavrin_session_rename").isEmpty());

        // An untitled session offers its label.
        await(renameCaseSession(session(key, QString()), answerRename(QStringLiteral("新名"), &offered),
                                testsupport::collectInto(&shown)));
        QCOMPARE(offered.last(), QStringLiteral("未命名对话"));
        QCOMPARE(tracedSessionIds("gavrin_session_rename"), QStringList{key});
        QCOMPARE(engineDisplayName(key), QStringLiteral("新名"));

        // A blank key asks nothing.
        await(renameCaseSession(session(QStringLiteral("  ")), answerRename(QStringLiteral("x"), &offered),
                                testsupport::collectInto(&shown)));
        QCOMPARE(offered.size(), 2);
        QVERIFY(shown.isEmpty());
    }

    void deleteSessions()
    {
        const QString open = createSession(QStringLiteral("打开的"));
        const QString other = createSession(QStringLiteral("另一个"));
        const CaseInfo info = createCase(QStringLiteral("a"), QStringLiteral("/ws/a"), {open, other});
        openCaseSession(info.id, session(open));
        // Both sessions are marked as streaming and the open one as completed, so the test can
        // check that deletion clears only the deleted key from these sets.
        chatStreamingSessionsProvider().set({open, other});
        chatCompletedSessionsProvider().set({open});
        QSignalSpy signal(&chatEventsProvider().get(), &ChatEvents::newChatStarted);

        QStringList texts;
        QStringList shown;
        // Declined: the prompt shows its title and the session's name, and the engine keeps the
        // session.
        await(deleteCaseSession(info.id, session(open, QStringLiteral("打开的")), answerConfirm(false, &texts),
                                testsupport::collectInto(&shown)));
        QCOMPARE(texts, QStringList{"删除对话|确定要删除“打开的”吗？此操作不可撤销。"});
        QVERIFY(engineSessionIds().contains(open));

        // Confirmed: the session leaves the engine and the case, the open chat returns to a draft
        // with one new-chat event, and the deleted key is dropped from the streaming and completed
        // sets.
        await(deleteCaseSession(info.id, session(open, QStringLiteral("打开的")), answerConfirm(true),
                                testsupport::collectInto(&shown)));
        QVERIFY(!engineSessionIds().contains(open));
        QCOMPARE(casesProvider().currentCases().first().sessionIds, QStringList{other});
        QCOMPARE(chatSessionKeyProvider().value(), kDraftSessionKey);
        QCOMPARE(signal.count(), 1);
        QCOMPARE(chatStreamingSessionsProvider().value(), SessionKeySet{other});
        QVERIFY(chatCompletedSessionsProvider().value().isEmpty());

        // Deleting a session that is not open leaves the open chat alone.
        chatSessionKeyProvider().set(QStringLiteral("elsewhere"));
        await(deleteCaseSession(info.id, session(other), answerConfirm(true), testsupport::collectInto(&shown)));
        QVERIFY(casesProvider().currentCases().first().sessionIds.isEmpty());
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("elsewhere"));
        QVERIFY(shown.isEmpty());

        // An engine failure ends the action: the case keeps the key.
        const QString kept = createSession(QStringLiteral("失败"));
        await(casesProvider().appendSession(info.id, kept));
        qputenv("GAVRIN_STANDIN_FAIL", "gavrin_session_destroy");
        await(deleteCaseSession(info.id, session(kept), answerConfirm(true), testsupport::collectInto(&shown)));
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QCOMPARE(casesProvider().currentCases().first().sessionIds, QStringList{kept});
    }

private:
    // Selects the case and switches to case chat without going through createCaseAndEnter, leaving
    // the session key as it is.
    static void enterCaseForNewChatForTest(const QString &caseId)
    {
        selectedCaseIdProvider().set(caseId);
        currentNavigationProvider().set(NavigationItem::caseChat);
    }
};

ORVANTA_TEST_MAIN(TestCaseActions)
#include "test_case_actions.moc"
