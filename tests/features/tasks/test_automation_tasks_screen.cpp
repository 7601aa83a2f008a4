#include "core/storage/preference_keys.h"
#include "core/storage/preferences.h"
#include "features/tasks/ui/automation_tasks_view.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/button.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>

// The automation tasks page against the stand-in engine's scheduler, with a
// task editor that answers as the create/edit dialog would.
class TestAutomationTasksScreen : public QObject {
    Q_OBJECT

    QDateTime m_now = QDateTime(QDate(2025, 3, 7), QTime(7, 0));  // a Friday
    std::unique_ptr<AutomationTasksScreen> m_screen;
    // What the editor answers next, and what it was opened with.
    AutomationTasksScreen::EditorResult m_answer;
    QList<std::optional<AutomationTask>> m_opened;

    static QList<GavrinAutomationJob> jobs() { return testsupport::await(GavrinClient::instance().automationList()); }

    static AutomationTaskDraft draft(const QString &name, const QString &model = QStringLiteral("m1"))
    {
        return {name, QStringLiteral("总结今天的案件"), QStringLiteral("工作日"), QStringLiteral("08:05"), model,
                QDir::homePath() + QStringLiteral("/Orvanta/reports")};
    }

    QStringList texts(const char *name) const
    {
        QStringList out;
        for (QLabel *label : m_screen->findChildren<QLabel *>(QString::fromLatin1(name)))
            out << label->text();
        return out;
    }

    void waitLoaded() { QVERIFY(QTest::qWaitFor([this] { return !m_screen->controller()->isLoading(); }, 5000)); }

    void clickFirstCard()
    {
        QWidget *card = m_screen->findChild<QWidget *>(QStringLiteral("automationTaskCard"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
    }

private Q_SLOTS:
    void initTestCase()
    {
        gavrintest::enableTrace();
        const QString base = QDir::homePath() + QStringLiteral("/.orvanta");
        QVERIFY(QDir().mkpath(base));
        QVERIFY(testsupport::await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db"))));
        Preferences::set(prefs::vantryModelList, QStringLiteral(R"([{"id":"m1","name":"模型一"}])"));
        Preferences::set(prefs::vantrySelectedModelId, QStringLiteral("m1"));
    }
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }
    void init()
    {
        m_screen = std::make_unique<AutomationTasksScreen>(nullptr, [this] { return m_now; });
        m_screen->setTaskEditor([this](QWidget *, std::optional<AutomationTask> task)
                                    -> QCoro::Task<AutomationTasksScreen::EditorResult> {
            m_opened << task;
            co_return m_answer;
        });
        m_screen->resize(900, 600);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        waitLoaded();
    }
    void cleanup() { m_screen.reset(); }

    void createPauseAndDeleteThroughThePage()
    {
        QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("automationEmptyState"))->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(900, 600), "automation_tasks", "empty");

        m_answer = {AutomationTasksScreen::EditorResult::Save, draft(QStringLiteral("日报"))};
        QTest::mouseClick(m_screen->findChild<ui::Button *>(QStringLiteral("automationCreate")), Qt::LeftButton);
        QTRY_COMPARE(jobs().size(), 1);
        QCOMPARE(jobs()[0].schedule, QStringLiteral("5 8 * * 1-5"));
        QCOMPARE(m_opened.last(), std::nullopt);
        QTRY_COMPARE(texts("automationTaskTitle"), QStringList{QStringLiteral("日报")});
        QCOMPARE(texts("automationTaskStatus"), QStringList{QStringLiteral("1小时后开始")});
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(900, 600), "automation_tasks", "scheduled");

        // The card opens the editor with its task; pausing from there.
        m_answer = {AutomationTasksScreen::EditorResult::TogglePause, std::nullopt};
        clickFirstCard();
        QTRY_COMPARE(texts("automationTaskStatus"), QStringList{QStringLiteral("已暂停")});
        QCOMPARE(m_opened.last()->title, QStringLiteral("日报"));
        QVERIFY(!jobs()[0].enabled);
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(900, 600), "automation_tasks", "paused");

        m_answer = {AutomationTasksScreen::EditorResult::Delete, std::nullopt};
        clickFirstCard();
        QTRY_VERIFY(jobs().isEmpty());
        QTRY_VERIFY(m_screen->findChild<QWidget *>(QStringLiteral("automationEmptyState"))->isVisible());
    }

    void aFailedCreateIsShown()
    {
        QSignalSpy shown(m_screen.get(), &AutomationTasksScreen::errorShown);
        m_answer = {AutomationTasksScreen::EditorResult::Save, draft(QStringLiteral("日报"), QString())};
        Preferences::set(prefs::vantrySelectedModelId, QString());
        Preferences::set(prefs::vantryModelList, QString());
        testsupport::await(m_screen->editTask(std::nullopt));
        QCOMPARE(shown.size(), 1);
        QVERIFY(jobs().isEmpty());
        QVERIFY(m_screen->findChild<ui::Button *>(QStringLiteral("automationCreate"))->isEnabled());
    }
};

ORVANTA_TEST_MAIN(TestAutomationTasksScreen)
#include "test_automation_tasks_screen.moc"
