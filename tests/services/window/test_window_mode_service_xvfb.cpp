// The window service on a real X server (one 1920x1080 screen, no window
// manager): saving after moves, restoring onto the screen, show and hide.
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "services/window/window_mode_service.h"
#include "support/console_log.h"
#include "support/test_main.h"

#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QSignalSpy>

namespace {

// Returns what the test support has captured from the console so far, as text; the tests look in
// it for the service's "[WindowMode]" lines.
QString clientLog() { return QString::fromUtf8(testsupport::consoleLog()); }

// Writes the five preference keys that restoreWindowState reads, so a test can set up a saved
// geometry without moving the window; maximized defaults to false.
void seed(double x, double y, double w, double h, bool maximized = false)
{
    Preferences::setValue(QStringLiteral("window_x"), x);
    Preferences::setValue(QStringLiteral("window_y"), y);
    Preferences::setValue(QStringLiteral("window_width"), w);
    Preferences::setValue(QStringLiteral("window_height"), h);
    Preferences::setValue(QStringLiteral("window_maximized"), maximized);
}

double stored(const char *key) { return Preferences::value(QString::fromLatin1(key)).toDouble(); }

} // namespace

class TestWindowModeServiceXvfb : public QObject {
    Q_OBJECT

    std::unique_ptr<QMainWindow> m_window;
    // One shared instance serves the whole run: init hands it each new window, and cleanup flushes
    // its pending save before that window is destroyed.
    WindowModeService &service() { return WindowModeService::instance(); }

    // Shows the window and lets the events of showing it (and their save) pass.
    void showWindow()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        service().saveCurrentState();
        // Events that arrive during this wait may schedule another delayed save; the second call
        // stores it now, so no save left over from showing fires later inside a test and upsets a
        // spy or the stored values.
        QTest::qWait(50);
        service().saveCurrentState();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected geometries below are worked out for exactly this setup: the xcb platform
        // with one 1920x1080 primary screen at the origin.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
    }

    void init()
    {
        Preferences::clear();
        m_window = std::make_unique<QMainWindow>();
        m_window->resize(900, 700);
        m_window->setMinimumSize(960, 640); // as the host creates it
        // initialize replaces the 960x640 minimum set just above, as initializeSetsTheSizeLimits
        // checks; the window is still hidden here, and each test shows it itself.
        service().initialize(m_window.get());
    }

    void cleanup()
    {
        service().saveCurrentState(); // no save may outlive the window
        m_window.reset();
    }

    void initializeSetsTheSizeLimits()
    {
        QCOMPARE(m_window->minimumSize(), QSize(480, 480));
        QCOMPARE(m_window->maximumSize(), QSize(10000, 10000));
    }

    void offScreenPlaceIsClampedFullyOntoTheScreen()
    {
        showWindow();
        seed(1900, 100, 800, 600);
        // The saved right edge is 1900 + 800 = 2700, past the screen's 1920, so x is clamped to
        // 1920 - 800 = 1120; the bottom edge 100 + 600 = 700 fits within 1080, so y stays 100.
        QCOMPARE(service().restoreWindowState(), false);
        QTRY_COMPARE(m_window->frameGeometry(), QRect(1120, 100, 800, 600));
        QVERIFY(QRect(0, 0, 1920, 1080).contains(m_window->frameGeometry()));
        const QString log = clientLog();
        QVERIFY(log.contains(QStringLiteral("[WindowMode] restoreWindowState: (1900, 100, 800x600) maximized=false")));
        QVERIFY(log.contains(QStringLiteral("[WindowMode] detected 1 display(s): [(0, 0, 1920, 1080)]")));
        QVERIFY(log.contains(QStringLiteral("[WindowMode] saved position out of screen, clamped to (1120, 100)")));
        QVERIFY(log.contains(QStringLiteral("[WindowMode] position restored to (1120, 100), size=800x600")));
    }

    void nothingSavedGivesTheDefaultSizeCentred()
    {
        showWindow();
        Preferences::clear();
        service().restoreWindowState();
        // With nothing stored the window gets 1280x720 centred on the 1920x1080 screen: x = (1920
        // - 1280) / 2 = 320, y = (1080 - 720) / 2 = 180.
        QTRY_COMPARE(m_window->frameGeometry(), QRect(320, 180, 1280, 720));
    }

    void restoredGeometryIsWhatWasSaved()
    {
        // Saved and restored in one measure: a restore followed by a save stores the same numbers.
        showWindow();
        seed(200, 150, 1000, 640);
        service().restoreWindowState();
        QTRY_COMPARE(m_window->frameGeometry(), QRect(200, 150, 1000, 640));
        service().saveCurrentState();
        QCOMPARE(stored("window_x"), 200.0);
        QCOMPARE(stored("window_y"), 150.0);
        QCOMPARE(stored("window_width"), 1000.0);
        QCOMPARE(stored("window_height"), 640.0);
    }

    void threeMovesWithinHalfASecondSaveOnceAfterTheLast()
    {
        showWindow();
        QSignalSpy saves(&service(), &WindowModeService::stateSaved);
        QElapsedTimer sinceLastMove;
        // The moves come about 100 ms apart, so each one lands before half a second has passed
        // since the one before.
        for (const QPoint &to : {QPoint(100, 100), QPoint(150, 120), QPoint(210, 130)}) {
            m_window->move(to);
            QTRY_COMPARE(m_window->pos(), to);
            // Restarted after every move, so once the loop ends the timer measures the time since
            // the last move.
            sinceLastMove.start();
            QTest::qWait(100);
        }
        // Right after the loop, with the last move only about 100 ms old, no save may have
        // happened yet.
        QVERIFY(saves.isEmpty());
        QVERIFY(saves.wait(2000));
        QVERIFY2(sinceLastMove.elapsed() >= 500, qPrintable(QString::number(sinceLastMove.elapsed())));
        // The further 700 ms shows that no second save follows the first.
        QTest::qWait(700);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(stored("window_x"), 210.0);
        QCOMPARE(stored("window_y"), 130.0);
    }

    void maximisingKeepsTheLastNormalGeometry()
    {
        showWindow();
        m_window->move(300, 200);
        QTRY_COMPARE(m_window->pos(), QPoint(300, 200));
        service().saveCurrentState();
        QCOMPARE(stored("window_x"), 300.0);

        QSignalSpy events(&service(), &WindowModeService::windowEvent);
        m_window->showMaximized();
        QTRY_VERIFY(m_window->isMaximized());
        QTRY_VERIFY(!events.isEmpty());
        QCOMPARE(events.first().first().value<WindowModeEvent>(), WindowModeEvent::maximized);
        // Maximising schedules a save instead of storing at once; the explicit save below flushes
        // it, storing the maximized flag while x and y keep the last normal position.
        QVERIFY(service().hasPendingSave());
        service().saveCurrentState();
        QCOMPARE(Preferences::boolean(QStringLiteral("window_maximized")), true);
        QCOMPARE(stored("window_x"), 300.0);
        QCOMPARE(stored("window_y"), 200.0);

        // Next start: placed there, then maximised.
        m_window->showNormal();
        m_window->move(10, 10);
        QTRY_COMPARE(m_window->pos(), QPoint(10, 10));
        // The stored flag is still true, so restoring from (10, 10) maximises the window again.
        service().restoreWindowState();
        QTRY_VERIFY(m_window->isMaximized());
    }

    void hiddenWindowKeepsItsGeometry()
    {
        showWindow();
        m_window->move(400, 300);
        QTRY_COMPARE(m_window->pos(), QPoint(400, 300));
        service().saveCurrentState();
        QSignalSpy events(&service(), &WindowModeService::windowEvent);
        service().hideWindow();
        // hideWindow takes effect at once, so visibility is checked with no wait.
        QVERIFY(!m_window->isVisible());
        m_window->move(700, 700); // moved while hidden: not stored
        service().saveCurrentState();
        QCOMPARE(stored("window_x"), 400.0);
        service().showAndFocusWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Exactly two events: moving the hidden window raised none.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).first().value<WindowModeEvent>(), WindowModeEvent::hidden);
        QCOMPARE(events.at(1).first().value<WindowModeEvent>(), WindowModeEvent::shown);
    }
};

ORVANTA_TEST_MAIN(TestWindowModeServiceXvfb)
#include "test_window_mode_service_xvfb.moc"
