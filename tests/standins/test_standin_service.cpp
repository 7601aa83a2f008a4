#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

// Running, as opposed to gone or a zombie that nobody has reaped yet.
bool isRunning(qint64 pid)
{
    // A missing proc entry means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which is wrapped in parentheses and may itself
    // contain ')', so the search uses the last ')'. The state sits two bytes past it, after a
    // space. For "42 (sh) Z 1 ..." this yields "Z".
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
        const auto reply =
            service.send("POST", QStringLiteral("/nowhere?x=1"), R"({"a":1})", {{"X-Client-Type", "desktop"}});
        // An unknown path still gets HTTP 200, with an error code carried in the JSON body.
        QCOMPARE(reply.status, 200);
        const Json body = Json::parse(reply.body.toStdString());
        QCOMPARE(body["code"].get<std::string>(), std::string("40400"));
        // The log is matched by path alone. It stores the query string without '?', header names
        // lower-cased, and the body parsed as JSON.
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
        // This rule matches only GET /x and is used up after two matches. The POST in between
        // falls through to the default reply and does not consume a use.
        service.script({{"method", "GET"}, {"path", "/x"}, {"status", 403}, {"body", {{"msg", "no"}}}, {"times", 2}});
        QCOMPARE(service.send("GET", QStringLiteral("/x")).status, 403);
        QCOMPARE(service.send("POST", QStringLiteral("/x")).status, 200); // other method: not scripted
        QCOMPARE(service.send("GET", QStringLiteral("/x")).status, 403);
        QCOMPARE(service.send("GET", QStringLiteral("/x")).status, 200);
        // A rule without a method matches any method. bodyText replaces the reply body with plain
        // text after the delay.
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

    // A login stays somebody's when the service starts again, as a real
    // service's does: the user a stored login belongs to keeps their name.
    void aLoginOutlivesTheServicesRestart()
    {
        QByteArray token;
        {
            // The first service lives in this block, so it is destroyed before the second one
            // starts.
            testsupport::StandinServiceProcess first;
            QVERIFY(first.isRunning());
            // The login goes in three steps: generate a QR code, confirm it through the control
            // endpoint with a phone, then allowLogin returns the token.
            const Json qr = Json::parse(
                first.send("POST", QStringLiteral("/digitalUser/wechat/generateQrCode"), "{}").body.toStdString());
            const std::string id = qr["data"]["webQrCode"].get<std::string>();
            const Json confirm{{"action", "confirm"}, {"webQrCode", id}, {"userPhone", "13912345678"}};
            first.send("POST", QStringLiteral("/__control/login/qr"), QByteArray::fromStdString(confirm.dump()));
            const Json allow{{"webQrCode", id}, {"userPhone", "13912345678"}};
            const Json login = Json::parse(first
                                               .send("POST", QStringLiteral("/digitalUser/wechat/allowLogin"),
                                                     QByteArray::fromStdString(allow.dump()))
                                               .body.toStdString());
            QCOMPARE(login.value("code", std::string()), std::string("10000"));
            token = QByteArray::fromStdString(login["data"]["token"].get<std::string>());
        }
        testsupport::StandinServiceProcess again;
        QVERIFY(again.isRunning());
        // Returns an empty name when the reply is not JSON or has no data.
        auto userName = [&](const QByteArray &bearer) {
            const auto reply = again.send("POST", QStringLiteral("/digitalUser/getUserInfo"), "{}",
                                          {{"Authorization", "Bearer " + bearer}});
            const Json body = Json::parse(reply.body.toStdString(), nullptr, false);
            return body.is_object() && body.contains("data") ? body["data"].value("userName", std::string())
                                                             : std::string();
        };
        // The name is formed from the last four digits of the phone used at login.
        QCOMPARE(userName(token), std::string("用户5678"));
        // A token whose phone was changed is not that phone's.
        QByteArray forged = token;
        // The edited token yields neither the original user's name nor one built from the
        // substituted phone's last four digits.
        forged.replace("13912345678", "13900000001");
        QCOMPARE(userName(forged), std::string("用户0000"));
    }

    void stateIsSharedAndReset()
    {
        testsupport::StandinServiceProcess service;
        QVERIFY(service.isRunning());
        // setState answers with the resulting state.
        QCOMPARE(service.setState({{"expiresIn", 3540}})["expiresIn"].get<int>(), 3540);
        service.reset();
        // Merging an empty object after reset gives back an empty state, which shows reset cleared
        // the earlier key.
        QVERIFY(service.setState(Json::object()).empty());
    }

    // What a new user meets in the stores: complete entries with real
    // addresses and documents, none of the odd elements the client tests
    // bring themselves.
    void theDefaultCataloguesAreWhatANewUserMeets()
    {
        testsupport::StandinServiceProcess service;
        QVERIFY(service.isRunning());
        const QList<QPair<QByteArray, QByteArray>> auth{{"Authorization", "Bearer new-user"}};
        // Returns data only when the body's code matches the success code the login flow also
        // checks. Otherwise it returns a null Json, which fails the is_array checks below.
        auto list = [&](const char *path) {
            const auto reply = service.send("POST", QString::fromLatin1(path), "{}", auth);
            const Json body = Json::parse(reply.body.toStdString(), nullptr, false);
            return body.is_object() && body.value("code", std::string()) == "10000" ? body["data"] : Json();
        };
        // Values are trimmed, so a field holding only whitespace counts as empty, as does a
        // missing or non-string one.
        auto text = [](const Json &e, const char *key) {
            return e.contains(key) && e[key].is_string() ? QString::fromStdString(e[key].get<std::string>()).trimmed()
                                                         : QString();
        };
        auto isWebAddress = [](const QString &address) {
            return address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"));
        };

        const Json skills = list("/orvanta/skills/list");
        QVERIFY(skills.is_array() && skills.size() >= 4);
        for (const Json &e : skills) {
            QVERIFY2(e.is_object() && !e.contains("isDeleted"), e.dump().c_str());
            for (const char *key : {"skillId", "skillName", "skillDesc", "skillDescUrl"})
                QVERIFY2(!text(e, key).isEmpty(), (e.dump() + " " + key).c_str());
            const QString doc = text(e, "skillDescUrl");
            QVERIFY2(isWebAddress(doc), qPrintable(doc));
            // Only the URL's path is requested, so each skill document must be served by this same
            // service.
            QCOMPARE(service.send("GET", QUrl(doc).path()).status, 200);
        }

        const Json experts = list("/orvanta/expert/list");
        QVERIFY(experts.is_array() && experts.size() >= 4);
        for (const Json &e : experts) {
            QVERIFY(e.is_object());
            for (const char *key : {"expertId", "expertTitle", "expertName", "expertDesc", "roleFileUrl", "version"})
                QVERIFY2(!text(e, key).isEmpty(), (e.dump() + " " + key).c_str());
            QVERIFY2(!text(e, "version").endsWith(QLatin1Char('.')), e.dump().c_str());
            QVERIFY2(!e["recommendQuestions"].empty(), e.dump().c_str());
        }

        const Json apps = list("/orvanta/apps/list");
        QVERIFY(apps.is_array() && apps.size() >= 3);
        for (const Json &e : apps) {
            QVERIFY2(e.is_object() && e["appId"].is_string(), e.dump().c_str());
            const QString id = text(e, "appId");
            // An app id must be 1 to 64 characters and contain no '-'.
            QVERIFY2(!id.isEmpty() && id.size() <= 64 && !id.contains(QLatin1Char('-')), qPrintable(id));
            QVERIFY2(!text(e, "toolName").isEmpty() && !text(e, "toolDec").isEmpty(), e.dump().c_str());
            QVERIFY2(isWebAddress(text(e, "downUrl")), e.dump().c_str());
        }

        // Found cases and provisions all carry their ids and courts.
        const auto cases = service.send("POST", QStringLiteral("/lawCaseSearch/caseContentSearch"),
                                        R"({"fetch_id":"F","page_num":1,"page_size":100,"conditions":[]})");
        const Json caseItems = Json::parse(cases.body.toStdString())["data"]["data"];
        // A page size of 100 returns the whole default set, which must be exactly 23 entries.
        QCOMPARE(int(caseItems.size()), 23);
        for (const Json &e : caseItems)
            QVERIFY2(!text(e, "case_id").isEmpty() && !text(e, "court_name").isEmpty(), e.dump().c_str());
        const auto provisions = service.send("POST", QStringLiteral("/legalSearch/queryLegalSearchResult"),
                                             R"({"taskId":"T","pageNum":1,"pageSize":100,"conditions":[]})");
        const Json provisionItems = Json::parse(provisions.body.toStdString())["data"]["data"];
        QCOMPARE(int(provisionItems.size()), 23);
        for (const Json &e : provisionItems)
            QVERIFY2(!text(e, "factId").isEmpty(), e.dump().c_str());
    }

    // The five web pages: a page of each tool, with no test hooks and no
    // place that shows what the view stores; the hooks only on request.
    void webPagesAreToolPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("consultation") << "/web/ai-law"
                                      << "法律咨询";
        QTest::newRow("similar cases") << "/web/ai-case"
                                       << "类案检索";
        QTest::newRow("provisions") << "/web/legal-home"
                                    << "法条检索";
        QTest::newRow("contract review") << "/web/contract-review"
                                         << "合同智审";
        QTest::newRow("documents") << "/web/intelligent-document"
                                   << "智能文书";
    }
    // The plain page must show the tool title, a form and the page's style colour, and contain
    // none of the hook markers. Requesting the same path with fixture=bridge must add them.
    void webPagesAreToolPages()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        testsupport::StandinServiceProcess service;
        QVERIFY(service.isRunning());
        const auto reply = service.send("GET", path);
        QCOMPARE(reply.status, 200);
        const QString html = QString::fromUtf8(reply.body);
        QVERIFY(html.contains(QStringLiteral("<h1>") + title + QStringLiteral("</h1>")));
        QVERIFY(html.contains(QLatin1String("<form")));
        QVERIFY(html.contains(QLatin1String("#f7f8fa")));
        for (const char *hook : {"orvantaTest", "localStorage", "download-text", "editable"})
            QVERIFY2(!html.contains(QLatin1String(hook)), hook);
        const QString fixture = QString::fromUtf8(service.send("GET", path + QStringLiteral("?fixture=bridge")).body);
        for (const char *hook : {"orvantaTest", "download-text", "editable", "popup"})
            QVERIFY2(fixture.contains(QLatin1String(hook)), hook);
    }

    void endsWithATestThatDiesOfAnUncaughtException()
    {
        // Child branch, entered only in the copy of this binary started below.
        if (qEnvironmentVariableIsSet("ORVANTA_TEST_DIE_WITH_STANDIN")) {
            // The dying test: its service's destructor never runs.
            testsupport::StandinServiceProcess service;
            std::printf("STANDIN_PID %lld\n", static_cast<long long>(service.processId()));
            std::fflush(stdout);
            // An exception leaving a noexcept function calls std::terminate. The process aborts
            // without unwinding, so the service object's destructor never runs.
            [&]() noexcept { std::rethrow_exception(std::make_exception_ptr(std::runtime_error("unexpected"))); }();
        }
        QProcess test;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTA_TEST_DIE_WITH_STANDIN"), QStringLiteral("1"));
        test.setProcessEnvironment(env);
        // The child runs only this slot, named on its command line.
        test.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("endsWithATestThatDiesOfAnUncaughtException")});
        QVERIFY(test.waitForFinished(30000));
        QCOMPARE(test.exitStatus(), QProcess::CrashExit);
        const QByteArray out = test.readAllStandardOutput();
        const int at = out.indexOf("STANDIN_PID ");
        QVERIFY2(at >= 0, out.constData());
        // 12 is the length of "STANDIN_PID ". From "STANDIN_PID 4242\n", the digits up to the
        // newline are taken, giving 4242.
        const qint64 pid = out.mid(at + 12, out.indexOf('\n', at) - at - 12).toLongLong();
        QVERIFY(pid > 0);
        // Kills the service if it is still running when the slot ends, so a failed check leaves no
        // stray process behind.
        const auto leftover = qScopeGuard([pid] {
            if (isRunning(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        });
        // The service must exit on its own within five seconds of its parent's crash.
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 5000);
    }
};

ORVANTA_TEST_MAIN(TestStandinService)
#include "test_standin_service.moc"
