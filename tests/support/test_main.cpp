#include "support/test_main.h"

#include "support/console_log.h"
#include "support/test_paths.h"

#include <QDir>
#include <cstdlib>

namespace {
QTemporaryDir *g_home = nullptr;
}

namespace testsupport {

void prepareProcessHome()
{
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/orvanta-test-XXXXXX"));
    const QByteArray home = g_home->path().toUtf8();
    qputenv("HOME", home);
    qunsetenv("USERPROFILE");
    qunsetenv("HOMEDRIVE");
    qunsetenv("HOMEPATH");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    QDir().mkpath(QString::fromUtf8(home + "/.config"));
    // Only the faces the theme names, whatever else the machine has: pictures
    // must come out the same everywhere.
    qputenv("FONTCONFIG_FILE", (testsupport::sourceDir() + QStringLiteral("/tests/support/fonts/fonts.conf")).toUtf8());
    recordConsoleLog();
    // The temporary home is removed when the process ends.
    std::atexit([] { delete g_home; });
}

QString processHome() { return g_home ? g_home->path() : QString(); }

} // namespace testsupport
