// Every user action that writes a store, run with that store refusing the
// write: the case database a folder stands in for, the engine refusing the
// call, the skills registry a folder stands in for, the settings file a
// folder stands in for. Each action tells the user in Chinese what failed and
// what to do, and loses nothing: a dialog the user typed into stays open (its
// save answers no), a choice made holds for the run, and the stores keep what
// they had.
#include "core/storage/preferences.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/case_actions.h"
#include "features/chat/controllers/chat_composer.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/controllers/expert_store_controller.h"
#include "features/expert/expert_test_support.h"
#include "features/expert/providers/expert_providers.h"
#include "features/skills/controllers/skill_store_controller.h"
#include "features/skills/services/skills_registry.h"
#include "features/skills/skill_store_fixture.h"
#include "features/tasks/controllers/automation_task_form.h"
#include "features/tasks/ui/automation_tasks_screen.h"
#include "gavrin_sdk/gavrin_client.h"
#include "screens/sidebar/sidebar_actions.h"
#include "support/case_test_support.h"
#include "support/engine_test_support.h"
#include "support/scripted_prompt.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <memory>

using testsupport::await;
using testsupport::engineSession;

namespace {

// How the row's store refuses: "cases", "engine:<call>", "skills registry" or "settings".
QString storeOf(const QString &how) { return how.section(QLatin1Char(':'), 0, 0); }

// The reason every case-store row expects after its action's prefix, while the case database path
// is a folder.
const QString kCasesUnwritable = QStringLiteral("无法打开案件数据，请检查磁盘空间和用户目录的读写权限后重试");

// breakStore puts a folder at the registry file's path here, and repairStores deletes this whole
// tree after each row.
QString skillsRoot() { return QDir::homePath() + QStringLiteral("/.orvanta/skills"); }

// Collects the first argument of each emission, in order, for signals that carry the message text
// first.
QStringList spoken(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(0).toString();
    return texts;
}

ChatHistorySession session(const QString &key, const QString &name)
{
    ChatHistorySession s;
    s.sessionKey = key;
    s.displayName = name;
    return s;
}

// Aggregate initialisation in AutomationTaskDraft's field order. Only the name varies between
// create and edit, and model id m1 is one of the two models init stores.
AutomationTaskDraft taskDraft(const QString &name)
{
    return {name,
            QStringLiteral("整理今天收到的案件材料"),
            QStringLiteral("工作日"),
            QStringLiteral("08:05"),
            QStringLiteral("m1"),
            QDir::homePath() + QStringLiteral("/Orvanta/每日案件简报")};
}

// What an action showed and whether the user lost anything: `lost` names
// what went (empty: nothing).
struct Outcome {
    // Messages the action showed, in order. Each row expects exactly one.
    QStringList shown;
    // Concatenated fragments from unless(). Empty means every check held.
    QString lost;
};

// A failing check names what was lost.
QString unless(bool kept, const char *what)
{
    // Returns "" when the check held, or "what; " otherwise. Several calls can then be joined with
    // + into one message for QVERIFY2.
    return kept ? QString() : QString::fromUtf8(what) + QStringLiteral("; ");
}

} // namespace

class TestStoreWriteFailures : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // A fresh store per row, built in init and dropped in cleanup. The cases row also breaks it,
    // so it is never reused.
    std::unique_ptr<casestest::ScopedCaseStore> m_cases;
    // The row's "how" column, set before run() so breakStore knows which store to break.
    QString m_how;
    QByteArray m_settings; // the settings file as it was before a row broke it

    // The row's store refuses every write from now on.
    void breakStore()
    {
        // The part before ':' names the store. "engine:gavrin_session_rename" gives "engine".
        const QString store = storeOf(m_how);
        if (store == QLatin1String("cases")) {
            // The store is closed first, then its file is deleted and a folder made at the same
            // path, so any later open or write of the database fails.
            await(m_cases->store().close());
            QFile::remove(m_cases->path());
            QVERIFY(QDir().mkpath(m_cases->path()));
        } else if (store == QLatin1String("engine")) {
            qputenv("GAVRIN_STANDIN_FAIL", m_how.section(QLatin1Char(':'), 1).toUtf8());
        } else if (store == QLatin1String("skills registry")) {
            QVERIFY(QDir().mkpath(skillsRoot() + QLatin1Char('/') + skills::kRegistryFileName));
        } else if (store == QLatin1String("settings")) {
            // The sync flushes init's values to disk before the bytes are saved, so the restore in
            // repairStores puts back m1 and the model list.
            Preferences::sync();
            QFile file(Preferences::filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            m_settings = file.readAll();
            file.close();
            QVERIFY(file.remove());
            QVERIFY(QDir().mkpath(Preferences::filePath()));
        } else {
            // A misspelt "how" fails the row rather than running with no store broken.
            QFAIL(qPrintable(QStringLiteral("unknown store ") + m_how));
        }
    }

    // Runs after every row whatever was broken. The case store is not repaired here: cleanup drops
    // it and init builds a new one.
    void repairStores()
    {
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QDir(skillsRoot()).removeRecursively();
        if (!m_settings.isEmpty()) {
            // The folder breakStore left must go before the file can be written back to the same
            // path.
            QDir(Preferences::filePath()).removeRecursively();
            QFile file(Preferences::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_settings) == m_settings.size());
            m_settings.clear();
        }
    }

    // Creates the case and then appends each session key. It returns the case read back, with its
    // session ids, as the only entry: init checked the store was empty.
    CaseInfo storedCase(const QString &name, const QStringList &sessions = {})
    {
        CaseInfo made =
            await(casesProvider().create(name, {QStringLiteral("劳动争议")}, QStringLiteral("/ws/") + name));
        for (const QString &key : sessions)
            await(casesProvider().appendSession(made.id, key));
        return casesProvider().currentCases().first();
    }

    // Creates an engine session with home as its workspace and returns its key.
    QString engineSessionNamed(const QString &name)
    {
        return await(GavrinClient::instance().sessionCreate(name, QDir::homePath()));
    }

    Outcome createCase()
    {
        // The store is broken before the dialog opens, so the first save already fails.
        breakStore();
        Outcome out;
        QList<bool> saves;
        const std::optional<CaseInfo> made = await(createCaseAndEnter(
            testsupport::savingPrompt<CaseDraft, std::optional<CaseInfo>>(
                CaseDraft{QStringLiteral("甲公司诉乙公司"), QStringLiteral("/ws/甲公司"), {QStringLiteral("合同")}},
                &saves),
            testsupport::collectInto(&out.shown)));
        // `saves` holds each save answer. Exactly one `false` means the dialog stayed open. Also,
        // no case may be returned, stored or selected.
        out.lost = unless(saves == QList<bool>{false}, "the dialog closed") +
                   unless(!made && casesProvider().currentCases().isEmpty() && !selectedCaseIdProvider().value(),
                          "a case was entered");
        return out;
    }

    Outcome editCase()
    {
        // The case is stored while the store still works, so the check compares against what it
        // held before.
        const CaseInfo info = storedCase(QStringLiteral("劳动争议"));
        breakStore();
        Outcome out;
        QList<bool> saves;
        // The :: reaches the free function; the member editCase would otherwise hide it. The same
        // applies at 432, 453 and 469.
        await(::editCase(info,
                         testsupport::savingPrompt<CaseDraft, std::optional<CaseInfo>>(
                             CaseDraft{QStringLiteral("劳动争议（二审）"), info.workspaceDir, info.tags}, &saves),
                         testsupport::collectInto(&out.shown)));
        out.lost = unless(saves == QList<bool>{false}, "the dialog closed") +
                   unless(casesProvider().currentCases() == QList<CaseInfo>{info}, "the case changed");
        return out;
    }

    Outcome deleteCase()
    {
        const QString key = engineSessionNamed(QStringLiteral("解除劳动合同"));
        const CaseInfo info = storedCase(QStringLiteral("劳动争议"), {key});
        breakStore();
        Outcome out;
        const bool deleted = await(::deleteCase(info, testsupport::scriptedPrompt<bool, CaseInfo>(true),
                                                testsupport::collectInto(&out.shown)));
        // The failed delete must keep both the case and its engine session.
        out.lost = unless(!deleted && casesProvider().currentCases().size() == 1 && engineSession(key),
                          "the case or its session went");
        return out;
    }

    Outcome renameCaseSession() { return renameChatIn(true); }
    Outcome renameChat() { return renameChatIn(false); }

    // The rename dialog of a chat, in a case or not, whose user submits a new
    // name once.
    Outcome renameChatIn(bool inCase)
    {
        const QString name = QStringLiteral("解除劳动合同");
        const QString key = engineSessionNamed(name);
        if (inCase)
            storedCase(QStringLiteral("劳动争议"), {key});
        breakStore();
        Outcome out;
        QList<bool> saves;
        // Both free functions take the same arguments, so one pointer serves both rows.
        const auto rename = inCase ? &::renameCaseSession : &::renameSession;
        await(rename(session(key, name),
                     testsupport::savingPrompt<QString, QString>(QStringLiteral("解除劳动合同的赔偿"), &saves),
                     testsupport::collectInto(&out.shown)));
        out.lost = unless(saves == QList<bool>{false}, "the dialog closed") +
                   unless(engineSession(key).value_or(GavrinSessionInfo{}).displayName == name, "the name changed");
        return out;
    }

    Outcome deleteCaseSession()
    {
        const QString key = engineSessionNamed(QStringLiteral("解除劳动合同"));
        const CaseInfo info = storedCase(QStringLiteral("劳动争议"), {key});
        // The session is opened in the chat first, so the rows can check whether the chat moves to
        // a draft.
        chatSessionKeyProvider().set(key);
        breakStore();
        Outcome out;
        await(::deleteCaseSession(info.id, session(key, QStringLiteral("解除劳动合同")),
                                  testsupport::scriptedPrompt<bool, QString, QString>(true),
                                  testsupport::collectInto(&out.shown)));
        // On the engine row the destroy call is refused, so the session, the case's key list and
        // the open chat all stay.
        if (storeOf(m_how) == QLatin1String("engine")) {
            out.lost =
                unless(engineSession(key) && casesProvider().currentCases().first().sessionIds == QStringList{key} &&
                           chatSessionKeyProvider().value() == key,
                       "the session went");
        } else {
            // Gone from the engine, it is gone for the user too: the chat
            // moves on, though the case still lists the key.
            out.lost = unless(!engineSession(key) && chatSessionKeyProvider().value() == kDraftSessionKey,
                              "the deleted session stayed open");
        }
        return out;
    }

    Outcome deleteChat()
    {
        const QString key = engineSessionNamed(QStringLiteral("房屋租赁合同审查"));
        // Opened in the chat, so the check also covers the chat staying on it.
        chatSessionKeyProvider().set(key);
        breakStore();
        Outcome out;
        await(deleteSession(session(key, QStringLiteral("房屋租赁合同审查")),
                            testsupport::scriptedPrompt<bool, QString, QString>(true),
                            testsupport::collectInto(&out.shown)));
        // The refused destroy must keep the session in the engine and keep it open.
        out.lost = unless(engineSession(key) && chatSessionKeyProvider().value() == key, "the chat went");
        return out;
    }

    Outcome createTask() { return submitTask(false); }
    Outcome editTask() { return submitTask(true); }

    // The tasks page with an editor whose user submits a task once, new or
    // the one there is.
    Outcome submitTask(bool existing)
    {
        std::optional<AutomationTask> task;
        if (existing) {
            // The job is added directly through the engine so the screen loads one task to edit.
            // The store is not yet broken.
            await(GavrinClient::instance().automationAdd(QStringLiteral("每日案件简报"), QStringLiteral("5 8 * * 1-5"),
                                                         QStringLiteral("整理今天收到的案件材料"),
                                                         QStringLiteral("openai-compatible/m1"), QDir::homePath()));
        }
        AutomationTasksScreen screen;
        // The lambda is needed because QTRY_VERIFY expands to a bare return on failure, which
        // cannot compile in a function returning Outcome. The same applies at 542.
        [&] { QTRY_VERIFY(!screen.controller()->isLoading()); }();
        // The first loaded task. For a new task it stays std::nullopt, and editTask opens a blank
        // editor.
        if (existing)
            task = screen.controller()->tasks().value(0);
        const QList<AutomationTask> before = screen.controller()->tasks();
        QList<bool> saves;
        // The stub submits a draft once, waits for the save's answer and records it. It gives the
        // edit a different name so the update is a real change.
        screen.setTaskEditor(
            [&saves](QWidget *, std::optional<AutomationTask> editing,
                     AnswerSave<AutomationTaskDraft> save) -> QCoro::Task<AutomationTasksScreen::EditorResult> {
                auto saving =
                    save(taskDraft(editing ? QStringLiteral("每周案件简报") : QStringLiteral("每日案件简报")));
                const bool saved = co_await std::move(saving);
                saves << saved;
                co_return AutomationTasksScreen::EditorResult{};
            });
        // The spy starts before breakStore, so it catches every message the failed save shows.
        QSignalSpy shown(&screen, &AutomationTasksScreen::errorShown);
        breakStore();
        await(screen.editTask(task));
        Outcome out;
        out.shown = spoken(shown);
        out.lost = unless(saves == QList<bool>{false}, "the dialog closed") +
                   unless(screen.controller()->tasks() == before, "the tasks changed");
        // Removes every job so later rows start with no tasks.
        for (const GavrinAutomationJob &job : await(GavrinClient::instance().automationList()))
            await(GavrinClient::instance().automationRemove(job.id));
        return out;
    }

    Outcome installStoreSkill()
    {
        SkillStoreController page(NavigationItem::skillStore);
        [&] { QTRY_VERIFY(!page.state().mainLoading && !page.state().storeLoading); }();
        StoreSkillItem item;
        // If the catalogue lacks "contract-drafting", item stays default-constructed.
        for (const StoreSkillItem &candidate : page.state().storeItems)
            if (candidate.skillId == QLatin1String("contract-drafting"))
                item = candidate;
        // Broken only after the page has loaded its lists, so only the install's write meets the
        // folder.
        breakStore();
        QSignalSpy shown(&page, &SkillStoreController::messageRequested);
        await(page.downloadStoreSkill(item));
        Outcome out;
        out.shown = spoken(shown);
        bool offered = false;
        for (const StoreSkillItem &candidate : page.state().storeItems)
            offered = offered || candidate.skillId == item.skillId;
        // The skill must still be offered and nothing installed. Under skillsRoot, only the folder
        // breakStore made at the registry's path may remain, so no half-installed skill folder is
        // left.
        out.lost = unless(offered && page.state().installedEntries.isEmpty(), "the store no longer offers it") +
                   unless(QDir(skillsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot) ==
                              QStringList{skills::kRegistryFileName},
                          "a skill folder was left behind");
        return out;
    }

    Outcome chooseChatModel()
    {
        ChatComposer composer;
        // Reads the m1 and m2 options init stored in the preferences.
        composer.loadModelOptions();
        QSignalSpy shown(&composer, &ChatComposer::snackBarRequested);
        breakStore();
        composer.selectModel(QStringLiteral("m2"));
        Outcome out;
        out.shown = spoken(shown);
        // The choice of m2 holds in memory even though the settings file could not be written.
        out.lost = unless(composer.state().selectedModelId == QStringLiteral("m2"), "the choice went");
        return out;
    }

    Outcome chooseTaskModel()
    {
        AutomationTaskForm form;
        form.loadModelOptions();
        breakStore();
        Outcome out;
        // The form reports the failed save through its return value and shows nothing itself. The
        // test adds the form's fixed text so the row can compare it like the others.
        if (form.selectModel(QStringLiteral("m2")) == AutomationTaskForm::ModelPick::notStored)
            out.shown << AutomationTaskForm::modelNotStoredText();
        // As in chooseChatModel, the choice is kept for the run.
        out.lost = unless(form.selectedModelId() == QStringLiteral("m2"), "the choice went");
        return out;
    }

    Outcome summonExpert()
    {
        ExpertStoreController store(NavigationItem::expert, experttest::startChatWithExpert);
        QSignalSpy shown(&store, &ExpertStoreController::snackBarRequested);
        breakStore();
        const Expert expert = experttest::expert(QStringLiteral("labour-counsel"), QString());
        await(store.summonExpert(expert, QStringLiteral("帮我算一下经济补偿金")));
        Outcome out;
        out.shown = spoken(shown);
        // The failed write of the recent list must still open the chat with the expert and keep
        // its id in the in-memory recent list.
        out.lost =
            unless(pendingDraftExpertProvider().value() == std::optional<Expert>(expert), "no chat opened") +
            unless(recentSummonedExpertIdsProvider().value() == QStringList{expert.expertId}, "the recent list went");
        return out;
    }

    Outcome run(const QString &action)
    {
        // Built once on first call. It maps each row's action name to the member function that
        // runs it.
        static const QHash<QString, Outcome (TestStoreWriteFailures::*)()> actions{
            {QStringLiteral("create case"), &TestStoreWriteFailures::createCase},
            {QStringLiteral("create task"), &TestStoreWriteFailures::createTask},
            {QStringLiteral("edit task"), &TestStoreWriteFailures::editTask},
            {QStringLiteral("edit case"), &TestStoreWriteFailures::editCase},
            {QStringLiteral("delete case"), &TestStoreWriteFailures::deleteCase},
            {QStringLiteral("rename case session"), &TestStoreWriteFailures::renameCaseSession},
            {QStringLiteral("delete case session"), &TestStoreWriteFailures::deleteCaseSession},
            {QStringLiteral("rename chat"), &TestStoreWriteFailures::renameChat},
            {QStringLiteral("delete chat"), &TestStoreWriteFailures::deleteChat},
            {QStringLiteral("install store skill"), &TestStoreWriteFailures::installStoreSkill},
            {QStringLiteral("choose chat model"), &TestStoreWriteFailures::chooseChatModel},
            {QStringLiteral("choose task model"), &TestStoreWriteFailures::chooseTaskModel},
            {QStringLiteral("summon expert"), &TestStoreWriteFailures::summonExpert},
        };
        // Calls the chosen member function on this object through ->*.
        return (this->*actions.value(action))();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!testsupport::openEngineAtHome().isEmpty());
        // The service is started once and reset in init for each row.
        experttest::startService(m_service);
    }

    void init()
    {
        m_cases = std::make_unique<casestest::ScopedCaseStore>();
        // Waits for the new store to load and confirms it starts with no cases.
        QVERIFY(await(casesProvider().future()).isEmpty());
        m_service->reset();
        skilltest::useOddCatalogue(*m_service);
        // Two models with m1 selected, so choosing m2 is a real change that must be written.
        Preferences::set(prefs::vantryModelList,
                         QStringLiteral(R"([{"id":"m1","name":"通用模型"},{"id":"m2","name":"长文本模型"}])"));
        Preferences::set(prefs::vantrySelectedModelId, QStringLiteral("m1"));
    }

    void cleanup()
    {
        // Repaired before the case store is dropped, so the next row's init finds working settings
        // and no refused engine call.
        repairStores();
        m_cases.reset();
    }

    void cleanupTestCase() { await(GavrinClient::shutdown()); }

    // "delete case session" appears twice. The engine row expects nothing lost, while the cases
    // row expects the session deleted but still listed in the case.
    void failedWritesAreToldAndLoseNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");
        QTest::newRow("添加新案件 → 创建") << "create case"
                                           << "cases" << QStringLiteral("创建案件失败：") + kCasesUnwritable;
        QTest::newRow("编辑案件 → 保存") << "edit case"
                                         << "cases" << QStringLiteral("保存案件失败：") + kCasesUnwritable;
        QTest::newRow("删除案件") << "delete case"
                                  << "cases" << QStringLiteral("删除案件失败：") + kCasesUnwritable;
        QTest::newRow("案件中的对话 → 重命名") << "rename case session"
                                               << "engine:gavrin_session_rename"
                                               << "重命名对话失败：请稍后重试";
        QTest::newRow("案件中的对话 → 删除") << "delete case session"
                                             << "engine:gavrin_session_destroy"
                                             << "删除对话失败：请稍后重试";
        QTest::newRow("案件中的对话 → 删除，案件数据无法写入")
            << "delete case session"
            << "cases" << QStringLiteral("对话已删除，但未能从案件中移除：") + kCasesUnwritable;
        QTest::newRow("你的聊天 → 重命名") << "rename chat"
                                           << "engine:gavrin_session_rename"
                                           << "重命名对话失败：请稍后重试";
        QTest::newRow("你的聊天 → 删除") << "delete chat"
                                         << "engine:gavrin_session_destroy"
                                         << "删除对话失败：请稍后重试";
        QTest::newRow("新建定时任务") << "create task"
                                      << "engine:gavrin_automation_add"
                                      << "创建定时任务失败：请稍后重试";
        QTest::newRow("编辑定时任务") << "edit task"
                                      << "engine:gavrin_automation_update"
                                      << "保存定时任务失败：请稍后重试";
        QTest::newRow("技能商店 → 安装") << "install store skill"
                                         << "skills registry"
                                         << "安装技能失败：技能列表无法写入，请检查磁盘空间和用户目录的读写权限后重试";
        QTest::newRow("对话 → 选择模型") << "choose chat model"
                                         << "settings"
                                         << QStringLiteral("保存模型选择失败：") + Preferences::kNotSavedText;
        QTest::newRow("定时任务 → 选择模型")
            << "choose task model"
            << "settings" << QStringLiteral("保存模型选择失败：") + Preferences::kNotSavedText;
        QTest::newRow("专家 → 召唤") << "summon expert"
                                     << "settings"
                                     << QStringLiteral("保存最近召唤的专家失败：") + Preferences::kNotSavedText;
    }
    void failedWritesAreToldAndLoseNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, how);
        QFETCH(QString, shown);
        m_how = how;
        const Outcome outcome = run(action);
        // Exactly one message, equal to the row's text.
        QCOMPARE(outcome.shown, QStringList{shown});
        // On failure, the message names everything the action lost.
        QVERIFY2(outcome.lost.isEmpty(), qPrintable(outcome.lost));
    }
};

ORVANTA_TEST_MAIN(TestStoreWriteFailures)
#include "test_store_write_failures.moc"
