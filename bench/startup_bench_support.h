#pragma once
// What the start-up and idle benchmarks share: homes as a user's would be,
// the stand-in service, an X server for the web pages, a run of a program up
// to the first frame of a widget (the host's first-frame probe reports it),
// and readings of /proc.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace benchsupport {

QString binDir();

// Runs the benchmark again inside a private session bus with an unlocked
// keyring (stored logins live in the credential store) unless it already is.
// Returns only when the benchmark runs inside one.
void ensureKeyring(int argc, char *argv[]);

// The stand-in service on a free loopback port, serving the repository's files.
class StandinService {
public:
    StandinService();
    ~StandinService();
    bool isRunning() const { return m_port != 0; }
    QString baseUrl() const;
    // Where it serves the web pages (a page is at webHost() + "/ai-law").
    QString webHost() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// An X server of the benchmark's own (Xvfb, one 1920x1080 screen, no window
// manager): the web engine draws only on a real X display.
class XServer {
public:
    XServer();
    ~XServer();
    bool isRunning() const { return !m_display.isEmpty(); }
    // What a program shown on it is started with: its display, the X platform
    // and, for root, the web engine without its sandbox (which does not start
    // for root).
    QProcessEnvironment environment() const;

private:
    QProcess m_process;
    QString m_display;
};

class Home {
public:
    QString path() const { return m_dir.path(); }
    QString baseDir() const { return path() + QStringLiteral("/.orvanta"); }
    // Managed runtimes as an earlier run leaves them.
    void installManagedRuntimes() const;
    // A stored login, as the login screen leaves it (the token in the credential store).
    // The benchmark's keyring holds one token for all homes: a start of a home
    // without this login removes it again.
    bool storeLogin() const;
    // Cases with folders of a few files, and engine sessions, some of them in cases.
    bool addCasesAndSessions(int cases, int sessionsPerCase) const;

private:
    QTemporaryDir m_dir;
};

struct Frame {
    bool ok = false;
    double ms = 0;
    long rssAnonKb = 0;
    long peakKb = 0;
    double clickToFrameMs = -1; // with a click: from the click to the frame
    QString heavyLibraries;     // "-" when none
    QByteArray console;         // what the process printed (its log lines among them)
};

// The start-up steps' times of a start, as its console shows them.
QStringList startupTrace(const Frame &frame);

// How a program is started beyond its home: its arguments, and environment
// variables set last (a display, the widget the probe clicks).
struct Launch {
    QStringList arguments;
    QProcessEnvironment environment;
};

// One run of a program (empty_window, web_view_window or dorvik) in `home`
// until the first frame of `target` ("1": any widget). With `keep` the
// process is handed over still running (for the idle benchmark); otherwise it
// leaves by itself.
Frame runToFirstFrame(const QString &program, const Home &home, const QString &target,
                      const StandinService *service = nullptr, std::unique_ptr<QProcess> *keep = nullptr,
                      const Launch &launch = {});

// CPU time (user + system) of a process in ms, and its private memory in kB.
double cpuMs(qint64 pid);
long rssAnonKb(qint64 pid);

double median(std::vector<double> values);

} // namespace benchsupport
