#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

// Running, as opposed to gone or a zombie that nobody has reaped yet.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

using testsupport::Json;

class TestStandinService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsOnAChosenPortAndLogsRequests()
    {
        testsupport::StandinServiceProcess service;
        QVERIFY(service.isRunning());
        QVERIFY(service.port() > 0);
        const auto reply = service.send("POST", QStringLiteral("/nowhere?x=1"), R"({"a":1})",
                                        {{"X-Client-Type", "desktop"}});
        QCOMPARE(reply.status, 200);
        const Json body = Json::parse(reply.body.toStdString());
        QCOMPARE(body["code"].get<std::string>(), std::string("40400"));
        const auto logged = service.requestsTo(QStringLiteral("/nowhere"));
        QCOMPARE(logged.size(), size_t(1));
        QCOMPARE(logged[0]["method"].get<std::string>(), std::string("POST"));
        QCOMPARE(logged[0]["query"].get<std::string>(), std::string("x=1"));
        QCOMPARE(logged[0]["headers"]["x-client-type"].get<std::string>(), std::string("desktop"));
        QCOMPARE(logged[0]["json"]["a"].get<int>(), 1);
    }

    void scriptedRepliesComeFirstAndRunOut()
    {
        testsupport::StandinServiceProcess service;
        QVERIFY(service.isRunning());
        service.script({{"method", "GET"}, {"path", "/x"}, {"status", 403}, {"body", {{"msg", "no"}}}, {"times", 2}});
        QCOMPARE(service.send("GET", QStringLiteral("/x")).status, 403);
        QCOMPARE(service.send("POST", QStringLiteral("/x")).status, 200);  // other method: not scripted
        QCOMPARE(service.send("GET", QStringLiteral("/x")).status, 403);
        QCOMPARE(service.send("GET", QStringLiteral("/x")).status, 200);
        service.script({{"path", "/slow"}, {"delayMs", 200}, {"bodyText", "late"}});
        QElapsedTimer t;
        t.start();
        const auto slow = service.send("GET", QStringLiteral("/slow"));
        QCOMPARE(slow.body, QByteArray("late"));
        QVERIFY(t.elapsed() >= 150);
        // Held back only: the route's own reply, late, once.
        service.script({{"path", "/orvanta/expert/list"}, {"delayMs", 200}, {"passThrough", true}});
        t.restart();
        const auto held = service.send("POST", QStringLiteral("/orvanta/expert/list"));
        QCOMPARE(held.status, 403);
        QCOMPARE(held.body, QByteArray("unauthorized"));
        QVERIFY(t.elapsed() >= 150);
        QCOMPARE(service.send("POST", QStringLiteral("/orvanta/expert/list")).body, QByteArray("unauthorized"));
        QCOMPARE(service.requestsTo(QStringLiteral("/orvanta/expert/list")).size(), size_t(2));
    }

    void stateIsSharedAndReset()
    {
        testsupport::StandinServiceProcess service;
        QVERIFY(service.isRunning());
        QCOMPARE(service.setState({{"expiresIn", 3540}})["expiresIn"].get<int>(), 3540);
        service.reset();
        QVERIFY(service.setState(Json::object()).empty());
    }

    void endsWithATestThatDiesOfAnUncaughtException()
    {
        if (qEnvironmentVariableIsSet("ORVANTA_TEST_DIE_WITH_STANDIN")) {
            // The dying test: its service's destructor never runs.
            testsupport::StandinServiceProcess service;
            std::printf("STANDIN_PID %lld\n", static_cast<long long>(service.processId()));
            std::fflush(stdout);
            [&]() noexcept { std::rethrow_exception(std::make_exception_ptr(std::runtime_error("unexpected"))); }();
        }
        QProcess test;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTA_TEST_DIE_WITH_STANDIN"), QStringLiteral("1"));
        test.setProcessEnvironment(env);
        test.start(QCoreApplication::applicationFilePath(), {QStringLiteral("endsWithATestThatDiesOfAnUncaughtException")});
        QVERIFY(test.waitForFinished(30000));
        QCOMPARE(test.exitStatus(), QProcess::CrashExit);
        const QByteArray out = test.readAllStandardOutput();
        const int at = out.indexOf("STANDIN_PID ");
        QVERIFY2(at >= 0, out.constData());
        const qint64 pid = out.mid(at + 12, out.indexOf('\n', at) - at - 12).toLongLong();
        QVERIFY(pid > 0);
        const auto leftover = qScopeGuard([pid] {
            if (isRunning(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 5000);
    }
};

ORVANTA_TEST_MAIN(TestStandinService)
#include "test_standin_service.moc"
