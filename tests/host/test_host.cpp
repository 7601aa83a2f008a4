/*
 * Tests the desktop host in two ways: through a MainWindow and channel in this process, and by
 * starting the dorvik binary as a child process with an environment of its own. In-process tests
 * send lifecycle calls from the channel's App end and check the replies, the window's close
 * behaviour and exitRequested. They also check the facility registration order, the tray-dependent
 * close and the refusal of a wrong ABI version. Child-process tests point HOME and XDG_CONFIG_HOME
 * at a temporary folder, then read the child's output and file modes for first-frame order,
 * tightened permissions, lock failures and second-launch activation. The helpers below wait for a
 * channel reply, compute lock paths for another home, and remove the lock that lies outside that
 * home.
 */
#include "core/host/host_bridge.h"
#include "facility_registry.h"
#include "lifecycle_channel.h"
#include "main_window.h"
#include "orvanta/host_context.h"
#include "services/tray/app_tray_service.h"
#include "single_instance.h"
#include "support/host_test_support.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Spins the event loop in 5 ms steps until the callback fills `reply` or 5000 ms pass, so a
// handler that replies later still gets through. On timeout it returns an Error reply with the
// message "no reply", so a check on `kind` fails instead of hanging.
orvanta::MethodReply callAndWait(orvanta::MethodChannel *from, const QString &method, const QVariant &arg = {})
{
    std::optional<orvanta::MethodReply> reply;
    from->invokeMethod(method, arg, [&](const orvanta::MethodReply &r) { reply = r; });
    QElapsedTimer waited;
    waited.start();
    while (!reply && waited.elapsed() < 5000)
        QTest::qWait(5);
    return reply.value_or(orvanta::MethodReply::error(QStringLiteral("no reply")));
}

// The single-instance locks of a launch with `home` as its home.
QStringList lockPathsFor(const QString &home)
{
    // lockPaths() reads this process's HOME, so HOME is swapped in only for that call and restored
    // at once; tests further on keep the home they had.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    const QStringList locks = SingleInstance::lockPaths();
    qputenv("HOME", savedHome);
    return locks;
}

// Takes away, when it goes, what the launches with `home` as their home
// leave outside it: the last lock's file (or a folder a test put at its name).
auto removingSharedLock(const QString &home)
{
    // The path is computed and captured when the guard is made, not when it runs. `||` tries rmdir
    // only when remove fails, which covers a test that left a folder at the lock's name. This lock
    // is outside `home`, so deleting the QTemporaryDir would not take it.
    return qScopeGuard([lock = lockPathsFor(home).last()] { QFile::remove(lock) || QDir().rmdir(lock); });
}

} // namespace

class TestHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lifecycleReplies()
    {
        auto *window = new MainWindow();
        // The channel has two ends: the window serves the host end, and the test calls from the
        // App end as App would.
        LocalMethodChannel channel(QStringLiteral(ORVANTA_LIFECYCLE_CHANNEL));
        window->attachLifecycleChannel(channel.hostEnd());
        QSignalSpy exitSpy(window, &MainWindow::exitRequested);

        // windowReadyToShow gets the same NotImplemented answer as an unknown method, and neither
        // call may emit exitRequested.
        QCOMPARE(callAndWait(channel.appEnd(), QStringLiteral("windowReadyToShow"), true).kind,
                 orvanta::MethodReply::Kind::NotImplemented);
        QCOMPARE(callAndWait(channel.appEnd(), QStringLiteral("somethingElse")).kind,
                 orvanta::MethodReply::Kind::NotImplemented);
        QCOMPARE(exitSpy.count(), 0);

        const auto exitReply = callAndWait(channel.appEnd(), QStringLiteral("exitApp"));
        QCOMPARE(exitReply.kind, orvanta::MethodReply::Kind::Success);
        // exitApp succeeds with no value, emits exitRequested once and marks the window as closing
        // from App.
        QVERIFY(!exitReply.value.isValid());
        QCOMPARE(exitSpy.count(), 1);
        QVERIFY(window->isClosingFromApp());

        // The handler holds the window weakly.
        delete window;
        // After the delete the handler finds no window, so it answers Error with code
        // "window_unavailable" and an empty message instead of touching freed memory.
        const auto gone = callAndWait(channel.appEnd(), QStringLiteral("exitApp"));
        QCOMPARE(gone.kind, orvanta::MethodReply::Kind::Error);
        QCOMPARE(gone.code, QStringLiteral("window_unavailable"));
        QVERIFY(gone.message.isEmpty());
    }

    void userCloseSendsRequestCloseAndKeepsTheWindow()
    {
        MainWindow window;
        LocalMethodChannel channel(QStringLiteral(ORVANTA_LIFECYCLE_CHANNEL));
        window.attachLifecycleChannel(channel.hostEnd());
        QStringList received;
        channel.appEnd()->setMethodCallHandler(
            [&](const QString &method, const QVariant &, orvanta::ReplyCallback reply) {
                received << method;
                reply(orvanta::MethodReply::success());
            });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A user close is refused while the channel is attached: close() returns false and the
        // window stays visible. The host sends requestClose to App instead, and the list is
        // compared with QTRY because that call goes through the channel.
        QVERIFY(!window.close());
        QTRY_COMPARE(received, QStringList{QStringLiteral("requestClose")});
        QVERIFY(window.isVisible());
    }

    void exitAppLetsTheWindowClose()
    {
        MainWindow window;
        LocalMethodChannel channel(QStringLiteral(ORVANTA_LIFECYCLE_CHANNEL));
        window.attachLifecycleChannel(channel.hostEnd());
        window.show();
        callAndWait(channel.appEnd(), QStringLiteral("exitApp"));
        // Once exitApp has set closing-from-App, the same close() is accepted and hides the
        // window.
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
    }

    void facilitiesRegisteredInTheHostOrder()
    {
        FacilityRegistry registry;
        registerHostFacilities(registry);
        // registry.names() is compared as an ordered list, so reordering registerHostFacilities
        // fails this test even when the same ten names are registered.
        const QStringList expected = {"drop_target",      "file_selector",      "webview", "package_info",
                                      "screen_retriever", "shared_preferences", "sqlite",  "tray",
                                      "url_launcher",     "window_manager"};
        QCOMPARE(registry.names(), expected);
    }

    // With App started, closing the window hides it and the process carries
    // on while the tray can bring the window back; without a tray the close
    // quits.
    void closingHidesTheWindowOnlyWithATray()
    {
        testsupport::HostSide host;
        MainWindow &window = host.window;
        // startApp() returns 0 when App's entry accepts the context; the wrong-ABI check below
        // expects 1.
        QCOMPARE(host.startApp(), 0);
        QCOMPARE(HostBridge::instance().facilities(), host.facilities.names());
        QVERIFY(window.centralWidget() != nullptr);
        // Tray availability is forced here; the guard puts it back to std::nullopt so later tests
        // ask the desktop again.
        AppTrayService::instance().setSystemTrayAvailableForTesting(true);
        const auto askTheDesktopAgain =
            qScopeGuard([] { AppTrayService::instance().setSystemTrayAvailableForTesting(std::nullopt); });
        QSignalSpy exit(&window, &MainWindow::exitRequested);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Once the tray's icon is up, the close only hides the window.
        QTRY_VERIFY_WITH_TIMEOUT(AppTrayService::instance().isInTray(), 20000);
        window.close();
        QTRY_VERIFY(!window.isVisible());
        // The wait leaves time for an exitRequested that might arrive late, so the zero count
        // below means none came.
        QTest::qWait(200);
        QVERIFY(!window.isClosingFromApp());
        QCOMPARE(exit.count(), 0);

        // With the tray reported gone, the next close can no longer hide the window and must end
        // in exactly one exitRequested.
        AppTrayService::instance().setSystemTrayAvailableForTesting(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.close();
        QTRY_COMPARE_WITH_TIMEOUT(exit.count(), 1, 20000);
        QVERIFY(window.isClosingFromApp());
        // A wrong ABI version is refused.
        OrvantaHostContext wrong = host.context;
        // This is a copy of the started context with the version one higher, and orvanta_app_main
        // must refuse it with 1.
        wrong.abiVersion = ORVANTA_HOST_ABI_VERSION + 1;
        QCOMPARE(orvanta_app_main(&wrong), 1);
    }

    // The window's first frame is on the screen before App's entry runs, and
    // App still starts after it.
    void windowPaintsBeforeAppRuns()
    {
        // The child gets a fresh profile and settings under `home`, the offscreen platform and the
        // two bench variables. Its output is then searched for FIRST_FRAME and App's start line.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANTA_BENCH_FIRST_FRAME"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORVANTA_BENCH_STAY"), QStringLiteral("1"));
        // The guard is declared before `host`, so it is destroyed after it and removes the shared
        // lock only once the child has been killed.
        const auto removeSharedLock = removingSharedLock(home.path());
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(testsupport::binDir() + QStringLiteral("/dorvik"), {});
        QVERIFY(host.waitForStarted());
        QByteArray out;
        // readAllStandardOutput drains what it returns, so each poll appends to `out`; otherwise
        // text read in earlier polls would be lost.
        QTRY_VERIFY_WITH_TIMEOUT((out += host.readAllStandardOutput()).contains("[App] 应用启动"), 20000);
        host.kill();
        host.waitForFinished();
        // indexOf gives -1 when FIRST_FRAME is missing. Both checks print the whole output, and
        // the second requires the frame marker to come before App's start line.
        const qsizetype frame = out.indexOf("FIRST_FRAME");
        QVERIFY2(frame >= 0, out.constData());
        QVERIFY2(frame < out.indexOf("[App] 应用启动"), out.constData());
    }

    // The second launch may come from an environment without a runtime
    // folder (su, cron, some remote sessions) where another user made the
    // temporary folder's runtime folder first.
    // What an earlier version left readable by others (under a umask of
    // 022) is the user's alone once the program has started: the base
    // folder, its databases and logs, the settings.
    void theProgramsFilesAreClosedOnStart()
    {
        QTemporaryDir home;
        const QString base = home.path() + QStringLiteral("/.orvanta");
        const QString settings = home.path() + QStringLiteral("/.config/Orvanta");
        const QStringList folders{base, base + QStringLiteral("/client_logs"), settings};
        const QStringList files{
            base + QStringLiteral("/orvanta_cases.db"), base + QStringLiteral("/client_logs/client.log"),
            settings + QStringLiteral("/Miravel.ini"), settings + QStringLiteral("/Miravel-credentials.ini")};
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(folder) && QFile::setPermissions(folder, QFile::Permissions(0x7755)));
        for (const QString &file : files) {
            QFile made(file);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.close();
            QVERIFY(QFile::setPermissions(file, QFile::Permissions(0x6644)));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The child inherits the umask in force when it is started, so 022 is set just before
        // start() and the test's own mask is restored right after.
        const mode_t savedMask = ::umask(022);
        const auto removeSharedLock = removingSharedLock(home.path());
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(testsupport::binDir() + QStringLiteral("/dorvik"), {});
        ::umask(savedMask);
        QVERIFY(host.waitForStarted());
        // The guard kills and reaps the child even when a QTRY check below fails and returns
        // early.
        const auto stop = qScopeGuard([&host] {
            host.kill();
            host.waitForFinished();
        });
        // This gives the permission bits in octal text, for example mode 0700 gives "700"; "none"
        // means stat failed, so a missing file fails the comparison.
        const auto mode = [](const QString &path) {
            struct stat info {};
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? QString::number(info.st_mode & 0777, 8)
                                                                           : QStringLiteral("none");
        };
        for (const QString &folder : folders)
            QTRY_COMPARE_WITH_TIMEOUT(mode(folder), QStringLiteral("700"), 20000);
        for (const QString &file : files)
            QTRY_COMPARE_WITH_TIMEOUT(mode(file), QStringLiteral("600"), 20000);
    }

    // A launch that can take none of the single-instance locks does not
    // start, and its console says why.
    void aLaunchWithoutAnyLockSaysWhyAndDoesNotStart()
    {
        QTemporaryDir home;
        QTemporaryDir runtime;
        const QStringList locks = lockPathsFor(home.path());
        // The three lock paths: two in the profile and a last, shared one outside it. A folder is
        // made at each name so that no lock can be taken.
        QCOMPARE(locks.size(), 3);
        const auto removeSharedLock = removingSharedLock(home.path());
        for (const QString &lock : std::as_const(locks))
            QVERIFY(QDir().mkpath(lock));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(testsupport::binDir() + QStringLiteral("/dorvik"), {});
        // The child must end by itself with exit code 1, naming every lock path on stderr and, for
        // the first, the line saying it is a folder.
        QVERIFY(host.waitForFinished(20000));
        QCOMPARE(host.exitCode(), 1);
        const QString said = QString::fromUtf8(host.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("[Host] 无法加锁")), qPrintable(said));
        for (const QString &lock : std::as_const(locks))
            QVERIFY2(said.contains(lock), qPrintable(said));
        // And what to mend, in the user's words.
        QVERIFY2(said.contains(QStringLiteral("[Host] %1 是一个文件夹").arg(locks.first())), qPrintable(said));
        QVERIFY(!host.readAllStandardOutput().contains("[App] 应用启动"));
    }

    void secondLaunchShowsTheRunningWindowAndExits_data()
    {
        // withoutRuntimeFolder runs the second launch with no XDG_RUNTIME_DIR and with TMPDIR set
        // to `shared`. temporaryTheirs first makes the runtime folder in `shared` belong to
        // another user. profileLocksFolders blocks both locks in the profile.
        QTest::addColumn<bool>("withoutRuntimeFolder");
        QTest::addColumn<bool>("temporaryTheirs");
        QTest::addColumn<bool>("profileLocksFolders");
        QTest::newRow("same environment") << false << false << false;
        QTest::newRow("no runtime folder, the temporary one another user's") << true << true << false;
        QTest::newRow("no runtime folder, folders at both profile locks' names") << true << false << true;
    }
    void secondLaunchShowsTheRunningWindowAndExits()
    {
        QFETCH(bool, withoutRuntimeFolder);
        QFETCH(bool, temporaryTheirs);
        QFETCH(bool, profileLocksFolders);
        // chown to another uid needs root, so only that row is skipped.
        if (temporaryTheirs && ::geteuid() != 0)
            QSKIP("a folder in another user's name needs root");
        const QString dorvik = testsupport::binDir() + QStringLiteral("/dorvik");
        QTemporaryDir home;
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcessEnvironment secondEnv = env;
        QTemporaryDir shared;
        if (temporaryTheirs) {
            const QByteArray folder = QFile::encodeName(shared.path());
            // `shared` is given mode 01777 as /tmp has, and runtime-<user> is made at 0700 and
            // then given to uid 65534, so the second launch finds another user's folder at its
            // name.
            const QByteArray taken = folder + "/runtime-" + ::getpwuid(::geteuid())->pw_name;
            QCOMPARE(::chmod(folder.constData(), 01777), 0);
            QCOMPARE(::mkdir(taken.constData(), 0700), 0);
            QCOMPARE(::chown(taken.constData(), 65534, 65534), 0);
        }
        if (withoutRuntimeFolder) {
            secondEnv.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            secondEnv.insert(QStringLiteral("TMPDIR"), shared.path());
        }
        const auto removeSharedLock = removingSharedLock(home.path());
        // Both launches then meet at the last lock, outside the home.
        if (profileLocksFolders)
            for (const QString &lock : lockPathsFor(home.path()).mid(0, 2))
                QVERIFY(QDir().mkpath(lock));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(dorvik, {});
        QVERIFY(first.waitForStarted());
        QByteArray out;
        // The second launch starts only after the first has printed App's start line, so the first
        // already holds its lock.
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("[App] 应用启动"), 20000);

        QProcess second;
        second.setProcessEnvironment(secondEnv);
        second.start(dorvik, {});
        // The second launch must exit normally with code 0 after printing that an instance is
        // already running.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().contains("[Host] 已有实例在运行"));

        // The first must print that its window was shown again and still be running.
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("[Host] 窗口已重新显示"), 10000);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }
};

ORVANTA_TEST_MAIN(TestHost)
#include "test_host.moc"
