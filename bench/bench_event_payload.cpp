// Engine event payload benchmark: the memory and time it takes to turn one
// payload into the event listeners get, for payloads of several kinds: 30 MB
// each (or the megabytes an argument gives, to see the time grow linearly),
// and one flat object of 100,000 keys (goal: read in under 500 ms; every
// payload held at most ten times its size).
// Each is read in a process of its own (forked), whose peak resident memory
// above what it held just before is printed, as a multiple of the payload's
// size too; the time is the reading's wall time.
#include "gavrin_sdk/gavrin_worker.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

qint64 statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QByteArray filled(const QByteArray &unit, qsizetype size)
{
    QByteArray out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    return out;
}

struct Case {
    const char *name;
    QByteArray payload;
};

struct Figures {
    double peakMb = 0;
    double ms = 0;
    char kind = '?'; // 'o' the object was read, 'd' {"data": text}
};

// Reads the payload in a child process and reports its figures.
Figures measure(const QByteArray &payload)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
        refs.close();
        const qint64 before = statusKb("VmRSS");
        QElapsedTimer clock;
        clock.start();
        Figures f;
        {
            const GavrinAgentEvent event = GavrinWorker::event("agent.message_delta", payload.constData());
            f.ms = clock.nsecsElapsed() / 1e6;
            f.kind = event.payload.contains("data") && event.payload.size() == 2 ? 'd' : 'o';
            f.peakMb = (statusKb("VmHWM") - before) / 1024.0;
        }
        if (write(pipeFds[1], &f, sizeof f) != sizeof f)
            _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    Figures f;
    if (read(pipeFds[0], &f, sizeof f) != sizeof f)
        f = {};
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qsizetype size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 30) * 1024 * 1024;
    const QByteArray text = filled("根据《民法典》第五百七十七条，当事人一方不履行合同义务。 ", size);
    const QByteArray ascii = filled("The lessee shall pay the rent on time. ", size);
    // A flat object of 100,000 short members (about 1.1 MB): its keys, not its size, are what cost.
    QByteArray manyKeys = "{";
    for (int i = 0; i < 100000; ++i)
        manyKeys += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    manyKeys += "}";
    const Case cases[] = {
        {"flat object, 100,000 keys", manyKeys},
        {"object, one long delta", R"({"sessionId":"s","delta":")" + ascii + R"("})"},
        {"object, Chinese delta", R"({"sessionId":"s","delta":")" + text + R"("})"},
        {"object, raw tab in delta", R"({"sessionId":"s","delta":"	)" + ascii + R"("})"},
        {"object, number 1e400", R"({"sessionId":"s","n":1e400,"delta":")" + ascii + R"("})"},
        {"object, many small items", R"({"sessionId":"s","input":[)" + filled(R"({"k":1},)", size) + R"({}]})"},
        {"array of small items", "[" + filled(R"({"k":1},)", size) + "{}]"},
        {"plain text", ascii},
    };
    std::printf("engine event payloads (%.0f MB unless named otherwise), each read in a process of its own\n",
                size / 1048576.0);
    std::printf("%-28s  %10s  %8s  %8s  %s\n", "payload", "peak (+MB)", "x size", "ms", "read as");
    for (const Case &c : cases) {
        const Figures f = measure(c.payload);
        std::printf("%-28s  %10.0f  %8.1f  %8.0f  %s\n", c.name, f.peakMb,
                    f.peakMb * 1048576.0 / double(c.payload.size()), f.ms,
                    f.kind == 'o'   ? "object"
                    : f.kind == 'd' ? "{\"data\": text}"
                                    : "?");
        std::fflush(stdout);
    }
    return 0;
}
