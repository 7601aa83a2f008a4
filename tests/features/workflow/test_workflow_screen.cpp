/*
 * Checks the workflow page from end to end: loading files through its open picker, the counts
 * label, the run button's busy state while a run is in progress, saving through the save picker,
 * error reporting through the errorShown signal, and editing in the properties panel. In init both
 * pickers are replaced with coroutines that answer m_pick, so a test sets m_pick before calling
 * load or save. The save picker also records the name it was offered in m_proposed. Each test gets
 * a fresh screen over freshly reset providers, and widgets are looked up by object name.
 */
#include "features/workflow/controllers/workflow_graph_controller.h"
#include "features/workflow/providers/workflow_providers.h"
#include "features/workflow/ui/workflow_screen.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/widgets/button.h"
#include "workflow_test_support.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace workflowtest;

// The workflow page: toolbar, file actions through its pickers, the run
// button with the stand-in engine, and the properties panel.
class TestWorkflowScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Recreated in init and destroyed in cleanup, so no widget state carries over between tests.
    std::unique_ptr<WorkflowScreen> m_screen;
    // What the pickers answer next, and what the save picker was offered.
    std::optional<QString> m_pick;
    QString m_proposed;

    static const WorkflowGraph &current() { return workflowGraphProvider().value(); }

    QString write(const QString &name, const QByteArray &text) { return writeInto(m_dir, name, text); }

    // Aborts the whole test binary with qFatal when no child has the object name, rather than
    // returning null to crash later.
    template <typename T>
    T *find(const char *name) const
    {
        T *widget = m_screen->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }

    QString counts() const { return find<QLabel>("workflowCounts")->text(); }

    // Writes the text into the temporary directory, has the open picker answer that path, then
    // waits for load to finish.
    void loadText(const QByteArray &text)
    {
        m_pick = write("picked.json", text);
        testsupport::await(m_screen->load());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startEngine());
    }
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }
    void init()
    {
        // Reset before the screen is built, so it starts from the default empty graph with no
        // selection.
        ProviderScope::current().reset();
        storeModel();
        m_screen = std::make_unique<WorkflowScreen>();
        m_screen->setFilePickers([this](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return m_pick; },
                                 [this](QWidget *, QString proposed) -> QCoro::Task<std::optional<QString>> {
                                     m_proposed = proposed;
                                     co_return m_pick;
                                 });
        m_screen->resize(1200, 700);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    }
    void cleanup() { m_screen.reset(); }

    void loadAndRunFromTheToolbar()
    {
        QCOMPARE(counts(), QStringLiteral("节点 0  连线 0"));
        QCOMPARE(find<QLabel>("workflowTitle")->text(), QStringLiteral("工作流编辑器"));
        loadText(kThreeStepBlueprint);
        QCOMPARE(counts(), QStringLiteral("节点 3  连线 2"));
        // The blueprint's first step gets a value, so the llm step receives X as its input text.
        workflowGraphController().updateNodeParam("step_0", "value", "X");

        auto *run = find<ui::Button>("workflowRun");
        const qsizetype sentBefore = sentMessages().size();
        QTest::mouseClick(run, Qt::LeftButton);
        // The click starts the run, which goes on asynchronously, so the running flag is polled.
        // While the flag is set, the run button is busy and disabled but save stays enabled.
        QTRY_VERIFY(workflowIsRunningProvider().value());
        QVERIFY(run->isBusy());
        QVERIFY(!run->isEnabled());
        QVERIFY(find<ui::Button>("workflowSave")->isEnabled());
        // Waits up to 10 seconds for the run to finish before checking that the button is
        // restored.
        QTRY_VERIFY_WITH_TIMEOUT(!workflowIsRunningProvider().value(), 10000);
        QVERIFY(run->isEnabled());
        QCOMPARE(run->text(), QStringLiteral("运行"));
        const QList<SentMessage> sent = sentMessages().mid(sentBefore);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message, QStringLiteral("Y\n\n输入:\nX"));
        QCOMPARE(sent[0].sessionId, QStringLiteral("agent:main:main"));
        for (const QString &status : workflowNodeRunStatusProvider().value())
            QCOMPARE(status, QStringLiteral("success"));
    }

    void loadFailuresAreShown_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // A JSON array fails with the general load message. An object with neither nodes nor
        // steps, an empty nodes list, and a step list with two input steps but no output step each
        // get their own message.
        QTest::newRow("a JSON array") << QByteArray("[1,2]") << "加载失败，请稍后重试";
        QTest::newRow("neither nodes nor steps") << QByteArray(R"({"a":1})") << "不支持的工作流文件格式";
        QTest::newRow("no nodes") << QByteArray(R"({"nodes":[]})") << "工作流文件中没有可渲染节点";
        QTest::newRow("two input steps") << QByteArray(R"({"steps":[{"type":"input"},{"type":"input"}]})")
                                         << "流程必须至少包含一个 input 节点和一个 output 节点";
    }
    void loadFailuresAreShown()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        loadText(kThreeStepBlueprint);
        // A good graph is loaded first, so the check below shows that a failed load keeps it
        // rather than clearing it.
        const WorkflowGraph before = current();
        QSignalSpy shown(m_screen.get(), &WorkflowScreen::errorShown);
        loadText(text);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toString(), message);
        QCOMPARE(current(), before);
    }

    void cycleRunShowsTheFailure()
    {
        loadText(kThreeStepBlueprint);
        // step_2 to step_0 closes a loop through the three steps, so the run fails before any
        // message is sent and the general run-failure text is shown.
        workflowGraphController().connectPorts("step_2", "step_0");
        QSignalSpy shown(m_screen.get(), &WorkflowScreen::errorShown);
        const qsizetype sentBefore = sentMessages().size();
        testsupport::await(m_screen->run());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toString(), QStringLiteral("运行失败，请检查节点配置或模型状态"));
        QCOMPARE(sentMessages().size(), sentBefore);
    }

    void saveAppendsTheSuffix()
    {
        loadText(kThreeStepBlueprint);
        // A picked path without a suffix gets .json appended when the file is written.
        m_pick = m_dir.filePath("saved");
        testsupport::await(m_screen->save());
        QCOMPARE(m_proposed, QStringLiteral("导入流程.json"));
        QVERIFY(QFile::exists(m_dir.filePath("saved.json")));
        // A cancelled dialog writes nothing.
        m_pick.reset();
        testsupport::await(m_screen->save());
        // After the cancelled save, the directory still holds only saved.json.
        QCOMPARE(QDir(m_dir.path()).entryList({"saved*"}), QStringList{"saved.json"});
    }

    void propertiesPanelEditsTheSelectedNode()
    {
        loadText(kThreeStepBlueprint);
        auto *hint = find<QLabel>("nodePropertiesHint");
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("选择一个节点后，可在这里编辑参数。"));

        // Setting the selection provider directly is enough for the panel to switch from the hint
        // to the fields.
        workflowSelectedNodeIdsProvider().set({"step_1"});
        auto *title = find<QLineEdit>("nodePropertiesTitle");
        auto *value = find<QLineEdit>("nodePropertiesValue");
        QTRY_VERIFY(title->isVisible());
        QCOMPARE(find<QLabel>("nodePropertiesId")->text(), QStringLiteral("step_1"));
        QCOMPARE(find<QLabel>("nodePropertiesType")->text(), QStringLiteral("llm"));
        QCOMPARE(title->text(), QStringLiteral("步骤2"));

        // Typing alone changes nothing; Enter stores (the title trimmed, the value as typed).
        title->setText(QStringLiteral("  审查  "));
        // setText alone does not store; only Return commits, and afterwards the field keeps the
        // untrimmed text.
        QCOMPARE(current().findNode("step_1")->title, QStringLiteral("步骤2"));
        QTest::keyClick(title, Qt::Key_Return);
        QCOMPARE(current().findNode("step_1")->title, QStringLiteral("审查"));
        QCOMPARE(title->text(), QStringLiteral("  审查  "));
        value->setText(QStringLiteral(" v "));
        QTest::keyClick(value, Qt::Key_Return);
        // The value is stored untrimmed, unlike the title.
        QCOMPARE(current().findNode("step_1")->params["value"], Json(" v "));

        // Another node fills the fields afresh.
        workflowSelectedNodeIdsProvider().set({"step_0"});
        QCOMPARE(title->text(), QStringLiteral("步骤1"));
        QCOMPARE(value->text(), QString());

        QTest::mouseClick(find<ui::Button>("nodePropertiesDelete"), Qt::LeftButton);
        // Deleting step_0 also removes the one edge touching it, which leaves one of the two
        // edges, and clears the selection.
        QCOMPARE(current().findNode("step_0"), nullptr);
        QVERIFY(current().edges.size() == 1);
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
        QTRY_VERIFY(hint->isVisible());
    }

    void screenshots()
    {
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(1200, 700), "workflow_screen", "empty");
        // A saved workflow as the user placed it, with room between the cards
        // (an imported step list lays its steps in one row 280 apart, which
        // leaves a model card 16 units from the next step).
        const auto at = [](WorkflowNode n, QPointF position) {
            n.position = position;
            return n;
        };
        // The graph, selection, run statuses and running flag are all set directly, so the running
        // screenshot shows a mid-run state without starting a run.
        workflowGraphController().replaceGraph(graph(
            {at(node("contract", "input", Json::object(), QStringLiteral("租赁合同")), {40, 140}),
             at(node("review", "llm", {{"subtitle", "逐条标出对承租人不利的条款"}}, QStringLiteral("审查风险条款")),
                {268, 200}),
             at(node("opinion", "output", Json::object(), QStringLiteral("审查意见")), {612, 290})},
            {edge("contract", "review"), edge("review", "opinion")}));
        workflowSelectedNodeIdsProvider().set({"review"});
        workflowNodeRunStatusProvider().set({{"contract", "success"}, {"review", "running"}});
        workflowIsRunningProvider().set(true);
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(1200, 700), "workflow_screen", "running");
    }
};

ORVANTA_TEST_MAIN(TestWorkflowScreen)
#include "test_workflow_screen.moc"
