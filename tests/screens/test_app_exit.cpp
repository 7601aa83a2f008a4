// The exit from the tray: the clean-up of the engine, the tool server, the
// index and the case database (once, in order, stopping at a failure), then
// the window geometry and "exitApp" to the host. Runs against the stand-in
// engine; the last case shuts it down.
#include "features/cases/providers/cases_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "screen_test_support.h"
#include "screens/app_root_controller.h"
#include "services/mcp/mcp_service.h"
#include "services/startup/startup_sequence.h"
#include "services/window/window_mode_service.h"

#include <QSignalSpy>
#include <stdexcept>

using screentest::clientLog;

namespace {

const QStringList kSteps{QStringLiteral("sessionStopAll"), QStringLiteral("mcpStop"),
                         QStringLiteral("lumeoStopAll"),   QStringLiteral("lumeoDispose"),
                         QStringLiteral("gavrinShutdown"), QStringLiteral("casesClose")};

// The clean-up steps the log reports as completed, in order.
QStringList completedSteps(const QString &log)
{
    QStringList steps;
    const QString marker = QStringLiteral("[Exit] 完成清理步骤: ");
    for (qsizetype at = log.indexOf(marker); at >= 0; at = log.indexOf(marker, at + 1)) {
        const qsizetype start = at + marker.size();
        qsizetype end = start;
        while (end < log.size() && log.at(end).isLetterOrNumber())
            ++end;
        steps.append(log.mid(start, end - start));
    }
    return steps;
}

} // namespace

class TestAppExit : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<screentest::Host> m_host;

    std::unique_ptr<AppRootController> makeController(int *quits)
    {
        auto controller = std::make_unique<AppRootController>(true);
        controller->setQuitForTesting([quits] { ++*quits; });
        return controller;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("GAVRIN_STANDIN_TRACE", QFile::encodeName(screentest::tracePath()));
        m_host = std::make_unique<screentest::Host>();
        WindowModeService::instance().initialize(m_host->window.get());
        const QString base = testsupport::processHome() + QStringLiteral("/.orvanta");
        QVERIFY(testsupport::await(GavrinClient::initialize(base, gavrinDatabasePath(base))));
        QVERIFY(!testsupport::await(McpService::instance().start()).isEmpty());
        // The case store is open, as after the sidebar's first read.
        (void)testsupport::await(casesProvider().future());
    }

    // A failing step stops the clean-up there; the geometry is saved and the host still asked to exit.
    void failingToolServerStopSkipsTheRest()
    {
        int quits = 0;
        auto controller = makeController(&quits);
        controller->setExitStepForTesting(QStringLiteral("mcpStop"), []() -> QCoro::Task<> {
            throw std::runtime_error("port stuck");
            co_return;
        });
        QSignalSpy exits(m_host->window.get(), &MainWindow::exitRequested);
        QSignalSpy saved(&WindowModeService::instance(), &WindowModeService::stateSaved);
        const qsizetype logStart = clientLog().size();

        testsupport::await(controller->exitAppFromTray());
        QTRY_COMPARE(exits.count(), 1);
        const QString log = clientLog().mid(logStart);
        QVERIFY(log.contains(QStringLiteral("退出前清理失败: port stuck")));
        QCOMPARE(completedSteps(log), QStringList{QStringLiteral("sessionStopAll")});
        QCOMPARE(saved.count(), 1);
        QVERIFY(GavrinClient::isInitialized());
        QVERIFY(McpService::instance().sseUri().has_value());
        QCOMPARE(quits, 0);
    }

    // Chosen twice: the clean-up runs once, in order; "exitApp" goes out each time.
    void exitTwiceCleansUpOnce()
    {
        int quits = 0;
        auto controller = makeController(&quits);
        QSignalSpy exits(m_host->window.get(), &MainWindow::exitRequested);
        const qsizetype logStart = clientLog().size();

        testsupport::await(controller->exitAppFromTray());
        testsupport::await(controller->exitAppFromTray());
        QTRY_COMPARE(exits.count(), 2);
        QCOMPARE(completedSteps(clientLog().mid(logStart)), kSteps);
        QVERIFY(!GavrinClient::isInitialized());
        QVERIFY(!McpService::instance().sseUri().has_value());
        QCOMPARE(quits, 0);
    }

    // A host that cannot take "exitApp" does not keep the cleaned-up process alive.
    void undeliverableExitStillQuits()
    {
        int quits = 0;
        auto controller = makeController(&quits);
        m_host->window.reset(); // the host answers "window_unavailable"
        const qsizetype logStart = clientLog().size();
        testsupport::await(controller->exitAppForUpdate());
        QTRY_COMPARE(quits, 1);
        QVERIFY(clientLog().mid(logStart).contains(QStringLiteral("请求退出应用失败: window_unavailable")));
    }
};

ORVANTA_TEST_MAIN(TestAppExit)
#include "test_app_exit.moc"
