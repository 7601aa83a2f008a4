// Local tool server benchmark: "tools/list" requests per second and latency
// percentiles over loopback with keep-alive connections. The server runs in
// this process on the main thread's event loop, as in the app; the clients
// run on their own threads with blocking sockets. "ping" through the same
// server is the baseline the tools/list figures are compared with.
#include "services/mcp/mcp_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <qcoro/qcorotask.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A row passes only with zero failures, a rate at or above kGoalRequestsPerSecond and a p99
// strictly below kGoalP99Ms.
constexpr double kGoalRequestsPerSecond = 5000;
constexpr double kGoalP99Ms = 5;

// One round's outcome: runClients merges every thread's successful latencies and sorts them
// ascending. seconds is wall time from before the threads start until after all are joined.
struct Run {
    std::vector<double> latenciesMs;
    double seconds = 0;
    int failures = 0;
};

// One keep-alive connection sending `count` requests one after another.
void clientLoop(quint16 port, const std::string &request, int count, std::vector<double> &latencies, int &failures)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection counts every planned request as failed. Together with the count - i
    // cases below, each client's latencies plus failures add up to count.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        failures += count;
        ::close(fd);
        return;
    }
    // Turns off Nagle's algorithm, so a small request is not held back on a keep-alive connection
    // waiting for an ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The buffer lives across requests: bytes past one answer stay in it for the next, and erase
    // trims only the answer just read.
    std::string buffer;
    char chunk[16384];
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            failures += count - i;
            break;
        }
        // Read one whole answer: headers, then Content-Length bytes.
        size_t needed = std::string::npos;
        bool ok = true;
        for (;;) {
            const size_t headEnd = buffer.find("\r\n\r\n");
            // Content-Length is parsed once per answer, and only when it appears inside the
            // headers. needed is the answer's total size: with headEnd 100 and "Content-Length:
            // 42", it is 100 + 4 + 42 = 146.
            if (headEnd != std::string::npos && needed == std::string::npos) {
                const size_t at = buffer.find("Content-Length: ");
                if (at == std::string::npos || at > headEnd) {
                    ok = false;
                    break;
                }
                // Parses from just after the 16-character "Content-Length: " prefix; stoul stops
                // at the "\r\n" that ends the header.
                needed = headEnd + 4 + std::stoul(buffer.substr(at + 16, headEnd - at - 16));
            }
            if (needed != std::string::npos && buffer.size() >= needed)
                break;
            // A return of 0 (peer closed) or an error ends this client, and its remaining requests
            // count as failures.
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ok = false;
                break;
            }
            buffer.append(chunk, static_cast<size_t>(n));
        }
        // Only the start of the status line is checked, so any status other than 200 ends the
        // client.
        if (!ok || buffer.compare(0, 12, "HTTP/1.1 200") != 0) {
            failures += count - i;
            break;
        }
        // Removes exactly this answer's bytes and keeps any that belong to the next one.
        buffer.erase(0, needed);
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    ::close(fd);
}

Run runClients(quint16 port, const std::string &request, int clients, int perClient)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<int> failures(static_cast<size_t>(clients), 0);
    // Counts the client threads still running. The last one to finish posts quit to the main
    // thread's loop, which is what ends exec below.
    std::atomic<int> running{clients};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            clientLoop(port, request, perClient, latencies[static_cast<size_t>(c)], failures[static_cast<size_t>(c)]);
            if (--running == 0)
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        });
    }
    // Blocks until that quit arrives. Joining first would stall this thread, so the server could
    // never answer and the clients would wait forever.
    QCoreApplication::exec(); // the server answers on this thread meanwhile
    for (auto &t : threads)
        t.join();
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (size_t c = 0; c < latencies.size(); ++c) {
        run.latenciesMs.insert(run.latenciesMs.end(), latencies[c].begin(), latencies[c].end());
        run.failures += failures[c];
    }
    // Sorting lets percentile index the vector directly and makes back() the maximum.
    std::sort(run.latenciesMs.begin(), run.latenciesMs.end());
    return run;
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    // Nearest rank by truncation, clamped to the last index. With 5000 samples, p99 gives index
    // 4950, and p100 would give 5000, clamped to 4999.
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[i];
}

// Built once per method, so every send on a connection repeats identical bytes whose
// Content-Length matches the body.
std::string postRequest(quint16 port, const std::string &target, const std::string &body)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

int main(int argc, char *argv[])
{
    // The service logs to the user's folder; keep the bench's lines out of it.
    QTemporaryDir home;
    // Set before QCoreApplication and the service start, so paths derived from HOME land in the
    // temporary directory, which is removed when home goes out of scope.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QCoreApplication app(argc, argv);
    // Any argument that parses to zero or less still gives one request per client; with no
    // argument the default is 5000.
    const int perClient = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;

    // waitFor runs an event loop until start() finishes. The resulting URL supplies both the port
    // and the key query item that every request carries.
    const QUrl url(QCoro::waitFor(McpService::instance().start()));
    const quint16 port = static_cast<quint16>(url.port());
    const std::string target = "/mcp?key=" + QUrlQuery(url).queryItemValue(QStringLiteral("key")).toStdString();
    const std::string list = postRequest(port, target, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    const std::string ping = postRequest(port, target, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");

    std::printf("Local tool server over loopback, keep-alive; goal: tools/list >= %.0f req/s with p99 < %.0f ms\n",
                kGoalRequestsPerSecond, kGoalP99Ms);
    // At most 500 requests; the result is discarded.
    runClients(port, list, 1, std::min(perClient, 500)); // warm-up
    bool met = true;
    // Each client count runs ping first, then tools/list, each on new connections.
    for (const int clients : {1, 4}) {
        const Run base = runClients(port, ping, clients, perClient);
        const Run run = runClients(port, list, clients, perClient);
        // Only successful requests are counted, divided by the whole round's time, thread start-up
        // included.
        const double rate = static_cast<double>(run.latenciesMs.size()) / run.seconds;
        const double baseRate = static_cast<double>(base.latenciesMs.size()) / base.seconds;
        const double p99 = percentile(run.latenciesMs, 99);
        // Once any row misses, met stays false and the process exits with 1.
        const bool ok = run.failures == 0 && rate >= kGoalRequestsPerSecond && p99 < kGoalP99Ms;
        met = met && ok;
        std::printf(
            "clients %d x %d requests: tools/list %.0f req/s, p50 %.3f ms, p99 %.3f ms, max %.3f ms, failures %d "
            "| ping baseline %.0f req/s, p99 %.3f ms | tools/list/ping rate %.2f | %s\n",
            clients, perClient, rate, percentile(run.latenciesMs, 50), p99,
            run.latenciesMs.empty() ? 0 : run.latenciesMs.back(), run.failures, baseRate,
            percentile(base.latenciesMs, 99), baseRate > 0 ? rate / baseRate : 0, ok ? "goal met" : "GOAL MISSED");
    }
    QCoro::waitFor(McpService::instance().stop());
    return met ? 0 : 1;
}
