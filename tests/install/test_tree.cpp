// The installed tree: `cmake --install` of this build into a temporary prefix,
// its desktop files checked by the desktop's own validators, the tree moved
// away from where it was installed and started from there (the stand-ins
// installed from the same prefix), a formula rendered through the installed
// helper, and the Debian package built from the same build.
#include "desktop_identity.h"
#include "support/host_test_support.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Result of one finished process. An exit code of -1 stands for a timeout or an abnormal exit,
// because a normal exit never reports a negative code.
struct Run {
    int exitCode = -1;
    QByteArray output;
};

// Runs a program to its end; output is stdout and stderr together.
Run run(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), const QString &workDir = {})
{
    QProcess p;
    // Merging the channels makes readAll() return stdout and stderr interleaved in the order they
    // were written, so a failure message shows the whole run.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, arguments);
    // On timeout the process is killed and then waited for, so it is reaped and the output it
    // wrote so far can still be read and returned with a "(timed out)" note.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, p.readAll() + "\n(timed out)"};
    }
    // A crash reports -1 instead of exitCode(), so `exitCode == 0` checks cannot pass on a crashed
    // run.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

// One folder above the test binaries' folder. `cmake --install` and CPackConfig.cmake are given
// this folder.
QString buildDir() { return QDir(testsupport::binDir()).absoluteFilePath(QStringLiteral("..")); }

// Empty when the tool is not on PATH. Most tests check this with QVERIFY2 before use, so a missing
// tool fails with the package that provides it.
QString tool(const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Both paths are relative to a prefix, so they serve the freshly installed tree and the moved one
// alike.
const QString kAppDir = QStringLiteral("lib/miravel");
const QString kHelperDir = QStringLiteral("share/miravel/tex/helper");

} // namespace

// Qt Test runs these slots in declaration order, and later ones depend on earlier ones. The
// install fills m_prefix, and movedTreeStartsToTheLoginScreen renames it to m_moved. Every test
// after that uses m_moved.
class TestInstallTree : public QObject {
    Q_OBJECT
private:
    // Holds the prefix, the moved tree and the package output, all removed together when the test
    // object goes away.
    QTemporaryDir m_work;
    QString m_prefix; // installed here, then moved to m_moved
    // Two levels deep, so its parent must be created before the rename.
    QString m_moved;

    QString desktopEntry(const QString &prefix) const
    {
        return prefix + QStringLiteral("/share/applications/") + desktop_identity::desktopFileName() +
               QStringLiteral(".desktop");
    }

private Q_SLOTS:
    // Only fixes the paths. The prefix itself is created by `cmake --install` in the first test.
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        m_prefix = m_work.filePath(QStringLiteral("prefix"));
        m_moved = m_work.filePath(QStringLiteral("moved/elsewhere"));
        QVERIFY2(!tool("cmake").isEmpty(), "cmake not found");
    }

    // The default install is the application alone; the stand-ins come as
    // their own component, only when asked for.
    void installsTheApplicationWithoutTheStandIns()
    {
        const Run app = run(tool("cmake"), {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"),
                                            m_prefix, QStringLiteral("--strip")});
        QVERIFY2(app.exitCode == 0, app.output.constData());
        const QDir prefix(m_prefix);
        const QStringList present = {
            kAppDir + QStringLiteral("/dorvik"),
            kAppDir + QStringLiteral("/libApp.so"),
            kAppDir + QStringLiteral("/libAppWebEngine.so"),
            kHelperDir + QStringLiteral("/tex_helper.js"),
            kHelperDir + QStringLiteral("/package-lock.json"),
            kHelperDir + QStringLiteral("/node_modules/mathjax-full/package.json"),
            QStringLiteral("share/icons/hicolor/scalable/apps/") + desktop_identity::desktopFileName() +
                QStringLiteral(".svg"),
            QStringLiteral("share/metainfo/") + desktop_identity::desktopFileName() + QStringLiteral(".metainfo.xml"),
        };
        for (const QString &file : present)
            QVERIFY2(prefix.exists(file), qPrintable(file));
        QVERIFY(QFileInfo::exists(desktopEntry(m_prefix)));
        // The launcher is a relative link, so the tree can move.
        const QFileInfo launcher(prefix.filePath(QStringLiteral("bin/miravel")));
        QVERIFY(launcher.isSymLink());
        // symLinkTarget() resolves the link to an absolute path, so the relative link is compared
        // with the absolute path of dorvik inside the same prefix.
        QCOMPARE(launcher.symLinkTarget(), prefix.filePath(kAppDir + QStringLiteral("/dorvik")));
        for (const QString &standIn : {QStringLiteral("libgavrin_c.so"), QStringLiteral("liblumeo_c.so"),
                                       QStringLiteral("orvanta_standin_service")})
            QVERIFY2(!prefix.exists(kAppDir + QLatin1Char('/') + standIn), qPrintable(standIn));

        const Run standIns = run(tool("cmake"), {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"),
                                                 m_prefix, QStringLiteral("--component"), QStringLiteral("standins")});
        QVERIFY2(standIns.exitCode == 0, standIns.output.constData());
        for (const QString &standIn : {QStringLiteral("libgavrin_c.so"), QStringLiteral("liblumeo_c.so"),
                                       QStringLiteral("orvanta_standin_service")})
            QVERIFY2(prefix.exists(kAppDir + QLatin1Char('/') + standIn), qPrintable(standIn));
    }

    // App's libraries look for what they load beside themselves and in the
    // system's folders only, in the build tree as installed: an empty entry
    // in their search path would mean the current folder, where anyone may
    // have left a library of the same name.
    void librariesSearchOnlyBesideThemselves()
    {
        QVERIFY2(!tool("readelf").isEmpty(), "readelf not found (binutils)");
        for (const QString &dir : {testsupport::binDir(), m_prefix + QLatin1Char('/') + kAppDir}) {
            for (const QString &library : {QStringLiteral("libApp.so"), QStringLiteral("libAppWebEngine.so")}) {
                const QString file = dir + QLatin1Char('/') + library;
                // `readelf -d` prints each search path as a line like "Library runpath:
                // [$ORIGIN]".
                const Run dynamic = run(tool("readelf"), {QStringLiteral("-d"), file});
                QVERIFY2(dynamic.exitCode == 0, dynamic.output.constData());
                const QRegularExpression searchPath(QStringLiteral(R"(Library (?:runpath|rpath): \[(.*)\])"));
                QStringList entries;
                // All runpath and rpath lines are collected and split on ':'. "[$ORIGIN:]" gives
                // "$ORIGIN" and an empty entry, which fails. A library with no such line gives an
                // empty list and fails too.
                for (auto it = searchPath.globalMatch(QString::fromUtf8(dynamic.output)); it.hasNext();)
                    entries += it.next().captured(1).split(QLatin1Char(':'));
                QVERIFY2(entries == QStringList{QStringLiteral("$ORIGIN")},
                         qPrintable(file + QStringLiteral(": ") + entries.join(QLatin1Char(':'))));
            }
        }
    }

    // The desktop groups the window under the entry by its class, and the
    // tray asks the icon theme for the entry's icon name.
    void desktopFilesPassTheirValidators()
    {
        const QString entry = desktopEntry(m_prefix);
        QVERIFY2(!tool("desktop-file-validate").isEmpty(), "desktop-file-validate not found (desktop-file-utils)");
        const Run desktop = run(tool("desktop-file-validate"), {entry});
        // Any output counts as a failure, so validator warnings fail the test even when the exit
        // code is 0.
        QVERIFY2(desktop.exitCode == 0 && desktop.output.trimmed().isEmpty(), desktop.output.constData());
        const QString metainfo = m_prefix + QStringLiteral("/share/metainfo/") + desktop_identity::desktopFileName() +
                                 QStringLiteral(".metainfo.xml");
        QVERIFY2(!tool("appstreamcli").isEmpty(), "appstreamcli not found (appstream)");
        const Run appstream =
            run(tool("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(appstream.exitCode == 0, appstream.output.constData());

        // The .desktop file is read as INI, with its keys under the "Desktop Entry" group.
        QSettings settings(entry, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(settings.value(QStringLiteral("StartupWMClass")).toString(), desktop_identity::applicationName());
        QCOMPARE(settings.value(QStringLiteral("Icon")).toString(), desktop_identity::desktopFileName());
        // Exec is the bare launcher name, found through PATH as bin/miravel.
        QCOMPARE(settings.value(QStringLiteral("Exec")).toString(), QStringLiteral("miravel"));
    }

    // The tree moved away from where it was installed (and from the build and
    // source trees) runs by itself.
    void movedTreeStartsToTheLoginScreen()
    {
        // rename() does not create missing parents, so "moved" is made first.
        QVERIFY(QDir().mkpath(QFileInfo(m_moved).absolutePath()));
        // The whole tree moves with one rename inside the same temporary folder.
        QVERIFY(QDir().rename(m_prefix, m_moved));
        QVERIFY(!QFileInfo::exists(m_prefix));

        const QString app = m_moved + QLatin1Char('/') + kAppDir;
        QProcess service;
        // Port 0 lets the service pick a free port. Its first output line reports that port.
        service.start(app + QStringLiteral("/orvanta_standin_service"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--files"),
                       m_moved + QStringLiteral("/share/miravel/standin-files")});
        QVERIFY(service.waitForStarted());
        QByteArray portLine;
        // QTRY_VERIFY re-evaluates the expression until it holds. Each pass appends newly arrived
        // output, so the line may come in pieces.
        QTRY_VERIFY((portLine += service.readAllStandardOutput()).contains('\n'));
        QVERIFY2(portLine.startsWith("PORT "), portLine.constData());
        // For "PORT 41233\n", mid(5, 11 - 5) gives "41233".
        const QString apiBase =
            QStringLiteral("http://localhost:%1/").arg(portLine.mid(5, portLine.indexOf('\n') - 5).toInt());
        // The guard kills and reaps the service on every way out of this test, including a failed
        // QVERIFY.
        const auto stopService = qScopeGuard([&service] {
            service.kill();
            service.waitForFinished();
        });

        // A fresh HOME and config folder, so no existing user settings reach the started
        // application.
        QTemporaryDir home;
        QVERIFY(testsupport::installManagedRuntimes(home.path()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANTA_API_BASE"), apiBase);
        env.insert(QStringLiteral("ORVANTA_BENCH_FIRST_FRAME"), QStringLiteral("loginScreen"));
        // Removing both overrides means the application must find its helper and its libraries
        // through the moved tree alone, including the $ORIGIN runpath checked above.
        env.remove(QStringLiteral("ORVANTA_TEX_HELPER_DIR"));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        // The working folder is the temporary home, away from the build, source and install trees.
        const Run started = run(m_moved + QStringLiteral("/bin/miravel"), {}, 60000, env, home.path());
        // The run must exit with 0, and its output must contain FIRST_FRAME.
        QVERIFY2(started.exitCode == 0 && started.output.contains("FIRST_FRAME"), started.output.constData());
        // The engine library came from the moved tree, beside App.
        QVERIFY2(started.output.contains("[Startup] Gavrin SDK 初始化成功"), started.output.constData());
    }

    // A formula rendered by the moved tree's App through the moved tree's
    // helper, while the source tree's helper is still where it was.
    void movedTreeRendersFormulasThroughItsOwnHelper()
    {
        const QString app = m_moved + QLatin1Char('/') + kAppDir;
        const QString probe = app + QStringLiteral("/install_formula_probe");
        // The probe is copied next to the moved libApp.so. The owner's execute bit is then set
        // explicitly so it can be run.
        QVERIFY(QFile::copy(testsupport::binDir() + QStringLiteral("/install_formula_probe"), probe));
        QVERIFY(QFile::setPermissions(probe, QFile::permissions(probe) | QFileDevice::ExeOwner));

        QTemporaryDir elsewhere;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This makes the probe load libApp.so from the moved tree. Its "APP" line reports the
        // library actually mapped.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), app);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), elsewhere.path());
        env.remove(QStringLiteral("ORVANTA_TEX_HELPER_DIR"));
        const Run rendered = run(probe, {}, 60000, env, elsewhere.path());
        QVERIFY2(rendered.exitCode == 0, rendered.output.constData());
        const QString out = QString::fromUtf8(rendered.output);
        QVERIFY2(out.contains(QStringLiteral("APP ") + app + QStringLiteral("/libApp.so\n")),
                 rendered.output.constData());
        // The helper must be the moved tree's own copy, although the source tree's helper still
        // exists.
        QVERIFY2(out.contains(QStringLiteral("HELPER ") + m_moved + QLatin1Char('/') + kHelperDir + QLatin1Char('\n')),
                 rendered.output.constData());
        // The probe prints the state and then the first four bytes of the SVG, so a rendered
        // formula shows "<svg".
        QVERIFY2(out.contains(QStringLiteral("STATE ready\nSVG <svg")), rendered.output.constData());
    }

    // The Debian package of the same build: the application's files, its
    // library dependencies computed, no stand-ins.
    void debianPackageListsTheInstalledFiles()
    {
        QVERIFY2(!tool("cpack").isEmpty(), "cpack not found");
        const QString out = m_work.filePath(QStringLiteral("package"));
        // The DEB generator runs with the build's CPack configuration and writes to the package
        // folder. It gets a longer timeout than the default two minutes.
        const Run packed = run(tool("cpack"),
                               {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                buildDir() + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), out},
                               240000);
        QVERIFY2(packed.exitCode == 0, packed.output.constData());
        const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Exactly one .deb is expected in the output folder.
        QCOMPARE(debs.size(), 1);
        const QString deb = QDir(out).filePath(debs.first());

        // `dpkg -c` lists the archive like `tar tv`, showing symlinks as "name -> target". That is
        // how the launcher's relative link is checked below.
        const Run listed = run(tool("dpkg"), {QStringLiteral("-c"), deb});
        QVERIFY2(listed.exitCode == 0, listed.output.constData());
        const QString id = desktop_identity::desktopFileName();
        for (const QString &file :
             {QStringLiteral("./usr/bin/miravel -> ../lib/miravel/dorvik"), QStringLiteral("./usr/lib/miravel/dorvik"),
              QStringLiteral("./usr/lib/miravel/libApp.so"), QStringLiteral("./usr/lib/miravel/libAppWebEngine.so"),
              QStringLiteral("./usr/share/miravel/tex/helper/tex_helper.js"),
              QStringLiteral("./usr/share/miravel/tex/helper/node_modules/mathjax-full/package.json"),
              QStringLiteral("./usr/share/applications/") + id + QStringLiteral(".desktop"),
              QStringLiteral("./usr/share/icons/hicolor/scalable/apps/") + id + QStringLiteral(".svg"),
              QStringLiteral("./usr/share/metainfo/") + id + QStringLiteral(".metainfo.xml")})
            QVERIFY2(listed.output.contains(file.toUtf8()), qPrintable(file));
        // Plain substring checks over the whole listing, so any path containing these words fails.
        QVERIFY(!listed.output.contains("gavrin_c"));
        QVERIFY(!listed.output.contains("standin"));

        // Only the contents of the Depends field are checked. The Qt packages must appear there.
        const Run depends = run(tool("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        for (const char *package : {"libqt6core6", "libqt6widgets6", "libqt6webenginewidgets6", "libqt6sql6-sqlite"})
            QVERIFY2(depends.output.contains(package), depends.output.constData());
    }
};

ORVANTA_TEST_MAIN(TestInstallTree)
#include "test_tree.moc"
