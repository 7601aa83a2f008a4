// The tray service without a system tray (offscreen): its menu, its callbacks
// and a missing icon.
#include "core/logging/app_logger.h"
#include "desktop_identity.h"
#include "services/tray/app_tray_service.h"
#include "support/console_log.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "ui/look/app_logo.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <thread>

namespace {

// Tests the tray service singleton on the offscreen platform, where no system tray exists, by
// calling initialize with callbacks that record their names and then checking the icon, tooltip
// and menu it builds. Each test may first choose where the icon is read from
// (setIconResourceForTesting) or hand over a prepared reading (setPreparedIcon); initialize then
// consumes that choice. cleanup disposes the singleton after every test, so each one starts
// uninitialized and calls initialize itself. Menu entries are found by object name, and the client
// log is searched for the icon-failure line.
QString clientLog() { return QString::fromUtf8(testsupport::consoleLog()); }

// Records, in order, the name of every callback the tray runs. The returned coroutine captures
// this, so it may only run while this Calls object lives; every test triggers its callbacks before
// returning.
struct Calls {
    QStringList seen;
    AppTrayService::Callback record(const QString &name)
    {
        // The body has no suspension point before the append, and the tests compare seen right
        // after emitting or triggering, relying on the name being recorded by then.
        return [this, name]() -> QCoro::Task<> {
            seen.append(name);
            co_return;
        };
    }
};

// Searches the tray menu's descendants by object name. It returns null when the tray has no menu
// (before initialize or after dispose), and callers dereference the result, so initialize must
// have run.
QAction *item(const QString &key)
{
    QMenu *menu = AppTrayService::instance().menu();
    return menu ? menu->findChild<QAction *>(key) : nullptr;
}

} // namespace

class TestAppTrayService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    AppTrayService &tray() { return AppTrayService::instance(); }

    // Writes a 32x32 solid blue PNG into the temporary folder and returns its path. Every call
    // overwrites the same file, which the prepared-reading test uses as its blue reference.
    QString writeLogo()
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        const QString path = m_dir.filePath(QStringLiteral("logo.png"));
        image.save(path);
        return path;
    }

private Q_SLOTS:
    // dispose is shown to be harmless when repeated, so it is safe here even after a test that
    // already disposed.
    void cleanup() { tray().dispose(); }

    // The menu must hold exactly three entries in this order: show window, a separator, exit. Each
    // is identified by its object name, not only by its label.
    void menuAndTooltip()
    {
        tray().setIconResourceForTesting(writeLogo());
        Calls calls;
        // The first argument is the exit callback and the second the show callback; every test
        // passes them in this order.
        tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        QVERIFY(tray().isInitialized());
        QVERIFY(tray().trayIcon());
        QVERIFY(!tray().trayIcon()->icon().isNull());
        QCOMPARE(tray().trayIcon()->toolTip(), QStringLiteral("Miravel"));
        QCOMPARE(tray().trayIcon()->contextMenu(), tray().menu());
        const QList<QAction *> actions = tray().menu()->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("打开主窗口"));
        QCOMPARE(actions.at(0)->objectName(), QStringLiteral("show_window"));
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->text(), QStringLiteral("退出程序"));
        QCOMPARE(actions.at(2)->objectName(), QStringLiteral("exit_app"));
    }

    void clicksAndMenuItemsReachTheCallbacks()
    {
        Calls calls;
        tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        QSystemTrayIcon *icon = tray().trayIcon();
        Q_EMIT icon->activated(QSystemTrayIcon::Trigger);     // left click
        Q_EMIT icon->activated(QSystemTrayIcon::Context);     // right click: the menu only
        Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick); // nothing
        Q_EMIT icon->activated(QSystemTrayIcon::MiddleClick); // nothing
        item(QStringLiteral("show_window"))->trigger();
        item(QStringLiteral("exit_app"))->trigger();
        item(QStringLiteral("exit_app"))->trigger();
        // Trace: Trigger records "show"; Context, DoubleClick and MiddleClick record nothing; the
        // show item adds a second "show"; each exit trigger adds "exit". The exit item stays live
        // after its first use.
        QCOMPARE(calls.seen, (QStringList{"show", "show", "exit", "exit"}));
    }

    // A second initialize keeps the same icon and menu objects and adds no duplicate entries; only
    // the stored callbacks change, so nothing reaches the first set.
    void secondInitializeOnlyReplacesTheCallbacks()
    {
        Calls first, second;
        tray().initialize(first.record(QStringLiteral("exit")), first.record(QStringLiteral("show")));
        QSystemTrayIcon *icon = tray().trayIcon();
        QMenu *menu = tray().menu();
        tray().initialize(second.record(QStringLiteral("exit")), second.record(QStringLiteral("show")));
        QCOMPARE(tray().trayIcon(), icon);
        QCOMPARE(tray().menu(), menu);
        QCOMPARE(menu->actions().size(), 3);
        Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
        item(QStringLiteral("exit_app"))->trigger();
        QVERIFY(first.seen.isEmpty());
        QCOMPARE(second.seen, (QStringList{"show", "exit"}));
    }

    // The application's own mark (a vector file in the resources) gives the icon.
    void applicationMarkIsTheIcon()
    {
        tray().setIconResourceForTesting(QString::fromLatin1(ui::kAppLogoPath));
        Calls calls;
        tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        QVERIFY(!tray().trayIcon()->icon().isNull());
        // The resource must load without the log reporting a failure to prepare the tray icon.
        QVERIFY(!clientLog().contains(QStringLiteral("准备托盘图标失败")));
    }

    // Installed, the tray shows the icon theme's mark under the desktop entry's
    // name (what the launcher shows); without it in the theme, the bundled one.
    void themeIconUnderTheDesktopFileName()
    {
        // A minimal hicolor theme is built in the temporary folder, holding one scalable SVG named
        // after the desktop file id, so the theme lookup can find it.
        const QString id = desktop_identity::desktopFileName();
        const QString apps = m_dir.filePath(QStringLiteral("icons/hicolor/scalable/apps"));
        QVERIFY(QDir().mkpath(apps));
        QFile index(m_dir.filePath(QStringLiteral("icons/hicolor/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                    "[scalable/apps]\nSize=64\nMinSize=16\nMaxSize=512\nType=Scalable\n");
        index.close();
        QVERIFY(QFile::copy(testsupport::sourceDir() + QStringLiteral("/assets/logo.svg"),
                            apps + QLatin1Char('/') + id + QStringLiteral(".svg")));
        // The global theme paths and name are saved here and restored at the end, so later tests
        // see the defaults.
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({m_dir.filePath(QStringLiteral("icons"))});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        QGuiApplication::setDesktopFileName(id);

        tray().setIconResourceForTesting(QString::fromLatin1(ui::kAppLogoPath));
        Calls calls;
        tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        // A themed icon carries its theme name, so a name equal to the id shows the theme's icon
        // was chosen over the bundled file.
        QCOMPARE(tray().trayIcon()->icon().name(), id);
        // The icon is chosen during initialize, so the tray must be disposed before a changed
        // desktop file name has any effect.
        tray().dispose();

        QGuiApplication::setDesktopFileName(QStringLiteral("not.installed.app"));
        tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        QVERIFY(!tray().trayIcon()->icon().isNull());
        // An id missing from the theme falls back to the bundled file: the icon is present but has
        // no theme name.
        QVERIFY(tray().trayIcon()->icon().name().isEmpty());

        QGuiApplication::setDesktopFileName(QString());
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    }

    void missingLogoIsLoggedAndTheRestStillWorks()
    {
        // A resource path that does not exist leaves the icon null but still gives a tooltip and
        // the full menu; the failure is logged with a fixed label, followed by the reader's
        // message after the colon.
        tray().setIconResourceForTesting(QStringLiteral(":/no/such/logo.png"));
        Calls calls;
        tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        QVERIFY(tray().isInitialized());
        QVERIFY(tray().trayIcon()->icon().isNull());
        QCOMPARE(tray().trayIcon()->toolTip(), QStringLiteral("Miravel"));
        QCOMPARE(tray().menu()->actions().size(), 3);
        QVERIFY(clientLog().contains(QStringLiteral("准备托盘图标失败(assets/logo.png): ")));
    }

    // The start reads the icon on a worker thread; initialize takes that
    // reading once, and only for the path it would read itself.
    void preparedReadingIsTakenOnceForItsPathOnly()
    {
        // Samples the middle pixel of a 64x64 rendering, which tells the red prepared image apart
        // from the blue file.
        const auto centre = [this] { return tray().trayIcon()->icon().pixmap(64, 64).toImage().pixelColor(32, 32); };
        const QString path = writeLogo(); // blue
        tray().setIconResourceForTesting(path);
        QImage red(64, 64, QImage::Format_ARGB32);
        red.fill(Qt::red);
        Calls calls;
        const auto start = [&] {
            tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        };

        // A prepared reading for the same path is used instead of reading the file, so the icon is
        // red.
        tray().setPreparedIcon({path, red, {}});
        start();
        QCOMPARE(centre(), QColor(Qt::red));
        tray().dispose();
        start(); // taken once: a new start reads the file
        QCOMPARE(centre(), QColor(Qt::blue));
        tray().dispose();

        // A prepared reading for another path is ignored and the file is read, so the icon is
        // blue.
        tray().setPreparedIcon({m_dir.filePath(QStringLiteral("other.png")), red, {}});
        start();
        QCOMPARE(centre(), QColor(Qt::blue));
        tray().dispose();

        // A failed reading is reported as one made here would be.
        tray().setPreparedIcon({path, QImage(), QStringLiteral("no decoder")});
        start();
        QVERIFY(tray().trayIcon()->icon().isNull());
        QVERIFY(clientLog().contains(QStringLiteral("准备托盘图标失败(assets/logo.png): no decoder")));
        tray().dispose();

        // The application's mark reads on any thread.
        AppTrayService::BundledIcon mark;
        // readBundledIcon is static and runs here on a plain thread. join completes before mark is
        // read, so the assignment is visible to the checks below.
        std::thread reader([&] { mark = AppTrayService::readBundledIcon(QString::fromLatin1(ui::kAppLogoPath)); });
        reader.join();
        QCOMPARE(mark.image.size(), QSize(64, 64));
        QVERIFY(mark.error.isEmpty());
    }

    void disposeRemovesTheIconAndAllowsANewStart()
    {
        Calls calls;
        tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        // QPointer clears itself when the icon object is deleted, so a null pointer after dispose
        // proves the icon was destroyed, not just hidden.
        QPointer<QSystemTrayIcon> icon = tray().trayIcon();
        tray().dispose();
        QVERIFY(!tray().isInitialized());
        QVERIFY(icon.isNull());
        QVERIFY(!tray().menu());
        tray().dispose(); // twice is harmless
        tray().initialize(calls.record(QStringLiteral("exit")), calls.record(QStringLiteral("show")));
        QVERIFY(tray().isInitialized());
        QVERIFY(tray().trayIcon());
    }
};

ORVANTA_TEST_MAIN(TestAppTrayService)
#include "test_app_tray_service.moc"
