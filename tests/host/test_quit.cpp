// Quitting without a tray: Ctrl+Q on the host's window runs the tray exit's
// clean-up in App and only then lets the host end; with nobody on App's side
// the host ends at once. Its own process: App is started in it for real.
#include "core/logging/app_logger.h"
#include "support/console_log.h"
#include "support/host_test_support.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QSignalSpy>

namespace {

QString clientLog() { return QString::fromUtf8(testsupport::consoleLog()); }

// The shortcut answers while one of the application's windows is active.
void showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void pressCtrlQ(QWidget *window) { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }

} // namespace

class TestHostQuit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutAppToAskTheHostEndsAtOnce()
    {
        MainWindow window;
        showActive(&window);
        QSignalSpy exit(&window, &MainWindow::exitRequested);
        pressCtrlQ(&window);
        QCOMPARE(exit.count(), 1);
        QVERIFY(window.isClosingFromApp());

        // An App side that does not take the request: the host ends all the same.
        MainWindow attached;
        LocalMethodChannel channel(QStringLiteral(ORVANTA_LIFECYCLE_CHANNEL));
        attached.attachLifecycleChannel(channel.hostEnd());
        QSignalSpy attachedExit(&attached, &MainWindow::exitRequested);
        attached.requestQuit();
        QTRY_COMPARE(attachedExit.count(), 1);
        QVERIFY(attached.isClosingFromApp());
    }

    void ctrlQRunsTheTrayExitCleanUpThenEnds()
    {
        testsupport::StandinServiceProcess service;
        QVERIFY(service.isRunning());
        qputenv("ORVANTA_API_BASE", service.baseUrl(QStringLiteral("localhost")).toUtf8());
        QVERIFY(testsupport::installManagedRuntimes(testsupport::processHome()));

        testsupport::HostSide host;
        MainWindow &window = host.window;
        QCOMPARE(host.startApp(), 0);
        showActive(&window);
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QWidget *>(QStringLiteral("loginScreen")) != nullptr, 30000);
        showActive(&window);

        QSignalSpy exit(&window, &MainWindow::exitRequested);
        QString logAtExit;
        connect(&window, &MainWindow::exitRequested, this, [&] { logAtExit = clientLog(); });
        pressCtrlQ(&window);
        pressCtrlQ(&window); // a repeat does not start a second clean-up
        QTRY_COMPARE_WITH_TIMEOUT(exit.count(), 1, 30000);
        // Every step of the clean-up, in its order, before the host was told to end.
        qsizetype at = 0;
        for (const char *step :
             {"sessionStopAll", "mcpStop", "lumeoStopAll", "lumeoDispose", "gavrinShutdown", "casesClose"}) {
            at = logAtExit.indexOf(QStringLiteral("[Exit] 完成清理步骤: ") + QLatin1String(step), at);
            QVERIFY2(at >= 0, step);
        }
        QVERIFY(window.isClosingFromApp());
        QVERIFY(window.close());
        QTest::qWait(300);
        QCOMPARE(exit.count(), 1);
        QCOMPARE(clientLog().count(QStringLiteral("[Exit] 完成清理步骤: casesClose")), 1);
    }
};

ORVANTA_TEST_MAIN(TestHostQuit)
#include "test_quit.moc"
