#include "startup_bench_support.h"

#include "first_frame_probe.h"
#include "standin_launch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <qt6keychain/keychain.h>
#include <unistd.h>

namespace benchsupport {
namespace {

// Creates any missing parent folders first. With `executable`, it adds only the owner's execute
// bit, so the fake runtimes below can be run as scripts.
void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Returns an empty array when the file cannot be opened, for example once the process has exited,
// so every reading built on it falls back to 0.
QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the first line that starts with `key` and parses its first space-separated word. For
// example, "RssAnon:   5120 kB" with key "RssAnon:" gives 5120. It gives 0 when no line matches or
// the word is not a number.
long valueAfter(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// "-" matches what the probe itself prints when it finds none, so both sources read the same in a
// report.
QString heavyLibrariesOf(qint64 pid)
{
    const QStringList found = FirstFrameProbe::heavyLibraries(procFile(pid, "maps"));
    return found.isEmpty() ? QStringLiteral("-") : found.join(QLatin1Char(','));
}

} // namespace

QString binDir()
{
    // Another build's programs may be measured with this benchmark (e.g. the one before a change).
    const QString other = qEnvironmentVariable("ORVANTA_BENCH_BIN_DIR");
    return other.isEmpty() ? QStringLiteral(ORVANTA_BIN_DIR) : other;
}

// The variable is set before exec so that the re-run process inherits it and returns at the top.
// The script gets the full original argv after its own path. execvp only comes back on failure,
// and then the process exits with 1.
void ensureKeyring(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("ORVANTA_BENCH_IN_KEYRING"))
        return;
    qputenv("ORVANTA_BENCH_IN_KEYRING", "1");
    std::vector<char *> args;
    // Static, so the buffers that args points into stay alive until exec.
    static QByteArray shell = "sh", script = ORVANTA_KEYRING_SCRIPT;
    args.push_back(shell.data());
    args.push_back(script.data());
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("sh", args.data());
    std::perror("sh");
    std::exit(1);
}

// The port is 0 when the service did not start, which is what isRunning checks.
StandinService::StandinService()
    : m_port(standin::startOnFreePort(m_process, binDir() + QStringLiteral("/orvanta_standin_service"),
                                      m_dir.filePath(QStringLiteral("requests.jsonl")),
                                      {QStringLiteral("--files"), QStringLiteral(ORVANTA_STANDIN_FILES)}))
{}

StandinService::~StandinService() { standin::stop(m_process); }

QString StandinService::baseUrl() const { return QStringLiteral("http://localhost:%1/").arg(m_port); }

QString StandinService::webHost() const { return baseUrl() + QStringLiteral("web"); }

// This waits up to 20 s for one full line. If nothing parseable arrives, m_display stays empty and
// isRunning() is false.
XServer::XServer()
{
    // It writes the number of the display it found free to stdout.
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray out;
    const QDeadlineTimer deadline(20000);
    while (!out.contains('\n') && !deadline.hasExpired() &&
           m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        out += m_process.readAllStandardOutput();
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (ok)
        m_display = QStringLiteral(":%1").arg(number);
}

// The process gets up to 5 s to exit after terminate; after that it is killed and waited on for 5
// s more.
XServer::~XServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Holds only these variables, not the system environment. runToFirstFrame inserts it last through
// Launch::environment, so these values win.
QProcessEnvironment XServer::environment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return env;
}

// The version folders and the version each script echoes agree, so a version check that runs the
// binary sees a matching answer.
void Home::installManagedRuntimes() const
{
    const QString base = baseDir() + QStringLiteral("/binaries");
    writeFile(base + QStringLiteral("/python/versions/3.13.12/bin/python3"), "#!/bin/sh\necho Python 3.13.12\n", true);
    writeFile(base + QStringLiteral("/node/versions/22.22.2/bin/node"), "#!/bin/sh\necho v22.22.2\n", true);
}

// Writes the same INI file and keys that addCasesAndSessions writes to, then the keyring token.
bool Home::storeLogin() const
{
    QSettings prefs(path() + QStringLiteral("/.config/Orvanta/Miravel.ini"), QSettings::IniFormat);
    prefs.setValue(QStringLiteral("user_storage_version"), QStringLiteral("202606221024"));
    prefs.setValue(QStringLiteral("is_logged_in"), true);
    prefs.setValue(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    prefs.setValue(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"userId":"42"}})"));
    prefs.sync();
    // One keyring for the whole benchmark: every home's login is this token.
    QKeychain::WritePasswordJob job(QStringLiteral("Miravel"));
    // The job lives on the stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    job.setKey(QStringLiteral("token"));
    job.setTextData(QStringLiteral("abc"));
    // Blocks until the keyring answers. Without this, the error would be read before the job is
    // done.
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (job.error() != QKeychain::NoError)
        std::fprintf(stderr, "storing the login failed: %s\n", qPrintable(job.errorString()));
    return job.error() == QKeychain::NoError;
}

// Returns false if the library, any of its four symbols or the engine context cannot be had.
// Sessions whose creation fails are skipped, and that case's record simply lists fewer ids.
bool Home::addCasesAndSessions(int cases, int sessionsPerCase) const
{
    // Sessions through the engine library itself, on the database the app opens.
    void *engine = dlopen(qPrintable(binDir() + QStringLiteral("/libgavrin_c.so")), RTLD_NOW | RTLD_LOCAL);
    if (!engine)
        return false;
    using Init = void *(*)(const char *, const char *, const char *);
    using Free = int32_t (*)(void *);
    using Create = int32_t (*)(void *, const char *, const char *, char **);
    using FreeString = void (*)(char *);
    const auto init = reinterpret_cast<Init>(dlsym(engine, "gavrin_init"));
    const auto free = reinterpret_cast<Free>(dlsym(engine, "gavrin_free"));
    const auto create = reinterpret_cast<Create>(dlsym(engine, "gavrin_session_create"));
    const auto freeString = reinterpret_cast<FreeString>(dlsym(engine, "gavrin_free_string"));
    if (!init || !free || !create || !freeString)
        return false;
    QDir().mkpath(baseDir());
    const QByteArray base = baseDir().toUtf8();
    // The database sits at baseDir()/orvanta.db, next to the other files of the home.
    void *ctx = init(base.constData(), "", (base + "/orvanta.db").constData());
    if (!ctx)
        return false;
    QStringList caseRecords;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int c = 0; c < cases; ++c) {
        const QString folder = path() + QStringLiteral("/cases/case%1").arg(c);
        for (int f = 0; f < 3; ++f)
            writeFile(folder + QStringLiteral("/doc%1.md").arg(f), "案件材料 document text\n");
        QStringList ids;
        for (int s = 0; s < sessionsPerCase; ++s) {
            char *id = nullptr;
            const QByteArray name = QStringLiteral("案件%1 会话%2").arg(c).arg(s).toUtf8();
            if (create(ctx, name.constData(), folder.toUtf8().constData(), &id) == 0 && id) {
                ids << QStringLiteral("\"%1\"").arg(QString::fromUtf8(id));
                freeString(id);
            }
        }
        // createdAt and updatedAt step back 1000 ms per case: case 0 is the newest and case 2 is 2
        // s older.
        caseRecords << QStringLiteral(R"({"id":"case-%1","name":"案件 %1","workspaceDir":"%2","tags":[],)"
                                      R"("createdAt":%3,"updatedAt":%3,"sessionIds":[%4]})")
                           .arg(c)
                           .arg(folder)
                           .arg(now - c * 1000)
                           .arg(ids.join(QLatin1Char(',')));
    }
    // Three more sessions with no folder, so some sessions belong to no case.
    for (int s = 0; s < 3; ++s) {
        char *id = nullptr;
        if (create(ctx, "闲聊", "", &id) == 0 && id)
            freeString(id);
    }
    free(ctx);
    // The cases as an earlier version kept them; the first start moves them into the case store.
    QSettings prefs(path() + QStringLiteral("/.config/Orvanta/Miravel.ini"), QSettings::IniFormat);
    prefs.setValue(QStringLiteral("orvanta_cases_v1"), QStringLiteral("[%1]").arg(caseRecords.join(QLatin1Char(','))));
    prefs.sync();
    return true;
}

// Only the last start in the console survives: each entry line of the App library empties the
// trace.
QStringList startupTrace(const Frame &frame)
{
    // The steps' times are debug lines: the console has them, the log file
    // (warnings and errors) does not.
    // "log": every line the start logged, not only the steps' times.
    const bool wholeLog = qEnvironmentVariable("ORVANTA_BENCH_TRACE") == QLatin1String("log");
    QStringList trace;
    for (const QByteArray &line : frame.console.split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The marker is 13 characters long, so mid(at + 13) keeps only what follows it.
        const int at = text.indexOf(QStringLiteral("[Startup] 耗时 "));
        // Each start's trace begins at the App library's entry.
        if (at >= 0 && text.contains(QStringLiteral("应用库入口")))
            trace.clear();
        if (wholeLog && !text.isEmpty())
            trace << text;
        else if (at >= 0)
            trace << text.mid(at + 13);
    }
    return trace;
}

Frame runToFirstFrame(const QString &program, const Home &home, const QString &target, const StandinService *service,
                      std::unique_ptr<QProcess> *keep, const Launch &launch)
{
    // The timer starts before the environment is fixed. The launch time it records is therefore
    // taken just before the process starts, in wall-clock ms.
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_BENCH_FIRST_FRAME"), target);
    if (keep)
        env.insert(QStringLiteral("ORVANTA_BENCH_STAY"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (service) {
        env.insert(QStringLiteral("ORVANTA_API_BASE"), service->baseUrl());
        env.insert(QStringLiteral("ORVANTA_OBJECT_STORAGE_BASE"), service->baseUrl() + QStringLiteral("storage/"));
        env.insert(QStringLiteral("ORVANTA_WEB_HOST"), service->webHost());
    }
    // Inserted last, so a launch's own variables override the home, platform and service ones
    // above.
    env.insert(launch.environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // The start's log counts from this moment too, to the ms (the process's
    // own start time is in 10 ms ticks).
    QElapsedTimer timer;
    timer.start();
    env.insert(QStringLiteral("ORVANTA_BENCH_LAUNCHED_MS"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    process->setProcessEnvironment(env);
    // A profiler or tracer around the host's starts: "%t" in it becomes the target's name.
    const QString wrap = qEnvironmentVariable("ORVANTA_BENCH_WRAP");
    // Only the host program is wrapped. The first word of the command is the tool, and the rest of
    // its words, the program and its arguments follow it.
    if (!wrap.isEmpty() && program.endsWith(QLatin1String("/dorvik"))) {
        QStringList command = QProcess::splitCommand(QString(wrap).replace(QLatin1String("%t"), target));
        const QString tool = command.takeFirst();
        process->start(tool, command << program << launch.arguments);
    } else {
        process->start(program, launch.arguments);
    }
    Frame frame;
    QByteArray out;
    // A frame that has not come within 90 s is not coming.
    const QDeadlineTimer deadline(90000);
    // The loop ends at the deadline or when waitForReadyRead fails, for example when the process
    // exits or closes stdout.
    while (!deadline.hasExpired() && process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        out += process->readAllStandardOutput();
        // The frame.ms == 0 test keeps the first time only. The /proc readings are taken here,
        // while the process is still alive.
        if (out.contains("FIRST_FRAME") && frame.ms == 0) {
            frame.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            // Read from outside as well, for a probe that reports less (an older build's).
            frame.rssAnonKb = rssAnonKb(process->processId());
            frame.heavyLibraries = heavyLibrariesOf(process->processId());
        }
        const int libs = out.indexOf("HEAVY_LIBS ");
        // A complete HEAVY_LIBS line is the probe's last report, so reading stops there.
        if (libs >= 0 && out.indexOf('\n', libs) > 0)
            break;
        // This covers a probe that prints PEAK_RSS but no RSS_ANON: once its line is complete
        // after the frame, nothing more is coming.
        if (frame.ms > 0 && !out.contains("RSS_ANON") && out.contains("PEAK_RSS") && out.endsWith('\n'))
            break;
    }
    frame.ok = frame.ms > 0;
    if (!frame.ok && qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE"))
        std::fprintf(stderr, "%s\n%s\n", out.right(3000).constData(),
                     process->readAllStandardError().right(2000).constData());
    // The probe's own HEAVY_LIBS and RSS_ANON values replace the outside readings when it printed
    // them. The 11 and 15 are the lengths of the markers with their trailing space.
    frame.peakKb = valueAfter(out, "PEAK_RSS ");
    if (out.contains("CLICK_TO_FRAME "))
        frame.clickToFrameMs = out.mid(out.indexOf("CLICK_TO_FRAME ") + 15).split('\n').value(0).toDouble();
    if (const int libs = out.indexOf("HEAVY_LIBS "); libs >= 0) {
        frame.rssAnonKb = valueAfter(out, "RSS_ANON ");
        frame.heavyLibraries = QString::fromLatin1(out.mid(libs + 11, out.indexOf('\n', libs) - libs - 11)).trimmed();
    }
    // With `keep`, the process is handed over still running, and `console` holds only what was
    // read so far.
    if (keep && frame.ok) {
        frame.console = out;
        *keep = std::move(process);
        return frame;
    }
    // If the process has not left within 30 s, it is killed.
    if (!process->waitForFinished(30000)) {
        process->kill();
        process->waitForFinished(5000);
    }
    frame.console = out + process->readAllStandardOutput();
    return frame;
}

// Returns 0 when the stat file cannot be read or is short.
double cpuMs(qint64 pid)
{
    // Fields after the command name (which may hold spaces): utime is the 14th
    // field of the line, stime the 15th, in clock ticks.
    const QByteArray stat = procFile(pid, "stat");
    // Splitting after ") " makes the state field (field 3) index 0. utime, field 14, is then index
    // 11 and stime, field 15, is index 12, which is why at least 13 fields are needed.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    // Converts ticks to ms: with 100 ticks a second, 250 ticks give 2500 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long rssAnonKb(qint64 pid) { return valueAfter(procFile(pid, "status"), "RssAnon:"); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper of the two middle values: for {1, 2, 3, 4} it returns
    // 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace benchsupport
