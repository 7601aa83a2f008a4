// The plain downloader shared by the expert and skill stores, against the
// stand-in service.
#include "core/network/plain_downloader.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

using testsupport::await;

// Runs PlainDownloader against a scripted local HTTP service process started once for the whole
// class. Each test scripts a reply for a path, then inspects the result and the request the
// service recorded.
class TestPlainDownloader : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;

    // The path is appended to the service base URL as given, so callers pass paths without a
    // leading slash.
    QUrl url(const QString &path) const { return QUrl(m_service->baseUrl() + path); }
    void script(const Json &reply) { m_service->script(reply); }

    // Turns the outcome of a download into an exception value. A thrown HttpClientException is
    // returned as it is, and success becomes a BadResponse with status -1, so callers can
    // recognise success by statusCode == -1. Other exception types propagate.
    static HttpClientException failureOf(QCoro::Task<QByteArray> task)
    {
        try {
            await(std::move(task));
        } catch (const HttpClientException &e) {
            return e;
        }
        return HttpClientException(HttpClientException::Kind::BadResponse, QStringLiteral("no failure"), -1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
    }

    void init() { m_service->reset(); }

    void getSendsNoServiceHeaders()
    {
        script({{"method", "GET"}, {"path", "/dl/a.md"}, {"bodyText", "# 文件"}, {"contentType", "text/markdown"}});
        QCOMPARE(QString::fromUtf8(await(PlainDownloader::get(url(QStringLiteral("dl/a.md?sig=1"))))),
                 QStringLiteral("# 文件"));
        // The service records every request it receives; the last one to this path is the download
        // just made, and header names are checked in lower case.
        const Json request = m_service->requestsTo(QStringLiteral("/dl/a.md")).back();
        QCOMPARE(request["query"], Json("sig=1"));
        // A plain download must carry neither the Authorization nor the client-type header that
        // Request adds to its calls.
        QVERIFY(!request["headers"].contains("authorization"));
        QVERIFY(!request["headers"].contains("x-client-type"));
    }

    void statusesOutsideTheRangeFail_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }
    void statusesOutsideTheRangeFail()
    {
        QFETCH(int, status);
        QFETCH(bool, accepted);
        script({{"method", "GET"}, {"path", "/dl/s"}, {"status", status}, {"bodyText", "x"}});
        const HttpClientException failure = failureOf(PlainDownloader::get(url(QStringLiteral("dl/s"))));
        // 200 and 204 are accepted, so failureOf reports its -1 placeholder; 404 and 500 fail as
        // BadResponse carrying the server's status.
        if (accepted) {
            QCOMPARE(failure.statusCode, -1);
        } else {
            QCOMPARE(failure.kind, HttpClientException::Kind::BadResponse);
            QCOMPARE(failure.statusCode, status);
        }
    }

    void onlyHttpAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x";
        QTest::newRow("relative") << "experts/role.md";
        // Has the http scheme but an empty host, so the scheme alone does not pass the check.
        QTest::newRow("no host") << "http:///x";
    }
    void onlyHttpAddresses()
    {
        QFETCH(QString, address);
        const HttpClientException failure = failureOf(PlainDownloader::get(QUrl(address)));
        // These addresses are refused before any network use: status 0 and a fixed message prefix.
        QCOMPARE(failure.kind, HttpClientException::Kind::BadResponse);
        QCOMPARE(failure.statusCode, 0);
        QVERIFY(failure.message.startsWith(QStringLiteral("不支持的下载地址")));
    }

    void bodiesOverTheCapFail()
    {
        // 5000 bytes against a 4096 cap fails; the second script returns exactly 4096 bytes, which
        // succeeds, so the cap is inclusive.
        script({{"method", "GET"}, {"path", "/dl/big"}, {"bodyText", std::string(5000, 'x')}});
        PlainDownloadOptions options;
        options.maxBytes = 4096;
        const HttpClientException failure = failureOf(PlainDownloader::get(url(QStringLiteral("dl/big")), options));
        QCOMPARE(failure.message, QStringLiteral("下载内容超过大小上限"));

        script({{"method", "GET"}, {"path", "/dl/big"}, {"bodyText", std::string(4096, 'x')}});
        QCOMPARE(await(PlainDownloader::get(url(QStringLiteral("dl/big")), options)).size(), 4096);
    }

    void aStalledReplyTimesOut()
    {
        // The reply is held for 3000 ms, ten times the 300 ms receive timeout, so the call must
        // end with Timeout long before the body arrives.
        script({{"method", "GET"}, {"path", "/dl/slow"}, {"bodyText", "late"}, {"delayMs", 3000}});
        PlainDownloadOptions options;
        options.receiveTimeout = std::chrono::milliseconds(300);
        const HttpClientException failure = failureOf(PlainDownloader::get(url(QStringLiteral("dl/slow")), options));
        QCOMPARE(failure.kind, HttpClientException::Kind::Timeout);
    }

    void postCarriesBodyAndHeaders()
    {
        script({{"method", "POST"}, {"path", "/dl/p"}, {"bodyText", "ok"}});
        PlainDownloadOptions options;
        // Unlike a plain get, post sends the caller's headers as given, Authorization included.
        options.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};
        QCOMPARE(await(PlainDownloader::post(url(QStringLiteral("dl/p")), "{\"key\":\"k\"}", options)),
                 QByteArray("ok"));
        const Json request = m_service->requestsTo(QStringLiteral("/dl/p")).back();
        // The service parsed the posted body as JSON, so the raw text passed to post arrived
        // unchanged.
        QCOMPARE(request["json"]["key"], Json("k"));
        QCOMPARE(request["headers"]["authorization"], Json("Bearer t"));
    }

    void loggableUrlsDropCredentials()
    {
        // User info, query and fragment are all dropped; only scheme, host and path remain.
        QCOMPARE(PlainDownloader::loggableUrl(QStringLiteral("https://u:p@s3.example/b/k.md?X-Amz-Signature=abc#f")),
                 QStringLiteral("https://s3.example/b/k.md"));
    }
};

ORVANTA_TEST_MAIN(TestPlainDownloader)
#include "test_plain_downloader.moc"
