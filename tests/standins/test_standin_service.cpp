#include "support/standin_service_process.h"
#include "support/test_main.h"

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
};

ORVANTA_TEST_MAIN(TestStandinService)
#include "test_standin_service.moc"
