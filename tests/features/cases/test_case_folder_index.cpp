// The knowledge index follows the selected case's folder, also when an edit
// moves the case to another folder (stand-in knowledge engine).
#include "core/state/watch.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/case_actions.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/public/start_chat.h"
#include "lumeo_sdk/lumeo_runtime.h"
#include "screens/main_navigation/main_navigation_controller.h"
#include "services/lumeo_workspace/lumeo_workspace_providers.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/main_navigation_test_support.h"
#include "support/scripted_prompt.h"
#include "support/test_files.h"
#include "support/test_main.h"

#include <QTemporaryDir>

using namespace std::chrono_literals;
using testsupport::await;

namespace {

// Upper bound in milliseconds for every qWaitFor on the index; the index starts and switches
// asynchronously, so the waits poll its UI state until it matches or this runs out.
constexpr int kWaitMs = 20000;

// Constant model token handed to the workspace manager in initTestCase, so starting or switching a
// workspace needs no real token lookup.
QCoro::Task<QString> fixedToken() { co_return QStringLiteral("tok-1"); }

// True only when a knowledge UI state exists, is not busy, shows the ready label and points at
// dir. The label check keeps a state that is idle but not ready, or ready for another folder, from
// counting.
bool readyFor(const QString &dir)
{
    const LumeoUiStateValue &s = lumeoKnowledgeUiStateProvider().value();
    return s && !s->busy && s->label == QStringLiteral("知识库已就绪") && s->workspaceDir == dir;
}

// A prompt that answers the case form by saving this draft, so editCase goes through without any
// dialog.
CaseFormPrompt answerForm(CaseDraft draft)
{
    return testsupport::savingPrompt<CaseDraft, std::optional<CaseInfo>>(draft);
}

// Collects the "path" text of each search hit, so the checks can tell which files a query matched.
QStringList resultPaths(const LumeoSearchResponse &response)
{
    QStringList paths;
    for (const Json &r : response.results)
        paths << json::textAt(r, "path");
    return paths;
}

} // namespace

class TestCaseFolderIndex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A short poll interval lets readiness show well within kWaitMs; it is set here, before
        // any workspace starts.
        qputenv("LUMEO_POLL_INTERVAL_MS", "50");
        LumeoWorkspaceManager::instance().setModelTokenSourceForTesting(fixedToken);
    }

    void cleanupTestCase()
    {
        // Stops every workspace and disposes the runtime, then waits up to ten seconds for retired
        // workers, so no worker thread outlives the test.
        await(LumeoWorkspaceManager::instance().stopAll());
        await(LumeoRuntime::dispose());
        QVERIFY(await(LumeoRuntime::waitForRetiredWorkers(10s)));
    }

    void editingTheSelectedCasesFolderSwitchesTheIndex()
    {
        // first and second each hold one file with its own search word; unrelated is an empty
        // folder owned by the case that is never selected.
        QTemporaryDir first, second, unrelated;
        testsupport::writeFile(first.filePath(QStringLiteral("alpha.md")), "alphaword 起诉状\n");
        testsupport::writeFile(second.filePath(QStringLiteral("beta.md")), "betaword 答辩状\n");
        casestest::ScopedCaseStore cases;
        QVERIFY(await(refreshLumeoRuntimeIfNeeded()));
        LumeoWorkspaceManager &manager = lumeoWorkspaceManagerProvider().get();

        auto controller = std::make_unique<MainNavigationController>([]() -> QCoro::Task<> { co_return; },
                                                                     testsupport::quietNavigationServices());
        // The controller must be running before cases are created and a chat starts, so the index
        // can follow the selection.
        controller->start();
        const CaseInfo selected = await(casesProvider().create(QStringLiteral("甲"), {}, first.path()));
        const CaseInfo other = await(casesProvider().create(QStringLiteral("乙"), {}, unrelated.path()));
        // Opening a chat in the case is what selects it; from then on the index is expected to
        // track that case's folder.
        startChat(ChatStart::inCase(selected.id));
        QVERIFY(QTest::qWaitFor([&] { return readyFor(first.path()); }, kWaitMs));

        // The selected case moves to another folder: the index goes with it.
        await(editCase(selected, answerForm(CaseDraft{QStringLiteral("甲"), second.path(), {}}), {}));
        QVERIFY(QTest::qWaitFor([&] { return readyFor(second.path()); }, kWaitMs));
        // After the move, the manager itself reports second as its current folder, not just the UI
        // state.
        QCOMPARE(manager.currentWorkspaceDir().value_or(QString()), second.path());
        LumeoSearchOptions options;
        options.limit = 5;
        options.exactLimit = 10;
        options.enableTextSearch = true;
        const LumeoSearchResponse found = await(manager.search(QStringLiteral("betaword"), options));
        QVERIFY2(resultPaths(found).join(QLatin1Char(',')).contains(QStringLiteral("beta.md")),
                 qPrintable(resultPaths(found).join(QLatin1Char(','))));
        // The word from the old folder's file finds nothing, so the index was rebuilt for the new
        // folder rather than extended with it.
        const LumeoSearchResponse old = await(manager.search(QStringLiteral("alphaword"), options));
        QVERIFY(old.results.empty());

        // Editing a case that is not selected, or saving without a folder
        // change, leaves the index where it is.
        QStringList labels;
        QObject listener;
        // Records every label the UI state reports from here on; any entry during the next two
        // edits means the index was touched.
        watch(lumeoKnowledgeUiStateProvider(), &listener,
              [&labels](const LumeoUiStateValue &s) { labels << (s ? s->label : QStringLiteral("(none)")); });
        // Starts the record empty right before the edits, so only states reported from this point
        // count.
        labels.clear();
        // The edited case is not the selected one, so pointing it at first must not switch the
        // index, even though first was indexed before.
        await(editCase(other, answerForm(CaseDraft{QStringLiteral("乙2"), first.path(), {}}), {}));
        // The selected case is saved with a new name but with the folder it already has, so no
        // switch is due.
        await(editCase(selectedCaseProvider().value().value(),
                       answerForm(CaseDraft{QStringLiteral("甲2"), second.path(), {}}), {}));
        // The manager's queue runs switches in order: once this one (to the
        // open folder, so nothing to do) is through, any switch the edits
        // had started would have shown.
        await(manager.switchTo(second.path()));
        QVERIFY2(labels.isEmpty(), qPrintable(labels.join(QLatin1Char(','))));
        QVERIFY(readyFor(second.path()));

        // Leaving the case stops the index.
        selectedCaseIdProvider().set(std::nullopt);
        // Clearing the selected case id must stop the index, leaving the manager with no current
        // folder.
        QVERIFY(QTest::qWaitFor([&] { return !manager.currentWorkspaceDir(); }, kWaitMs));
        controller.reset();
    }
};

ORVANTA_TEST_MAIN(TestCaseFolderIndex)
#include "test_case_folder_index.moc"
