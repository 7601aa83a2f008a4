// The knowledge worker against an engine that gives the awkward answers: what
// is forwarded, what is given back, and the failure texts that result.
#include "lumeo_sdk/lumeo_binding.h"
#include "lumeo_sdk/lumeo_client.h"
#include "lumeo_sdk/lumeo_runtime.h"
#include "lumeo_sdk/lumeo_test_support.h"
#include "support/async_wait.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <dlfcn.h>

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;
const QByteArray kFaultyLibrary = (testsupport::binDir() + QStringLiteral("/liblumeo_faulty.so")).toUtf8();

// A counter the faulty engine keeps; the handle is the worker's own load of it.
int engineCounter(const char *name)
{
    void *handle = dlopen(kFaultyLibrary.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return -1;
    auto counter = reinterpret_cast<int32_t (*)()>(dlsym(handle, name));
    const int value = counter ? counter() : -1;
    dlclose(handle);
    return value;
}

QString engineTrace()
{
    void *handle = dlopen(kFaultyLibrary.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return QString();
    auto read = reinterpret_cast<char *(*)()>(dlsym(handle, "lumeo_faulty_trace"));
    auto release = reinterpret_cast<void (*)(char *)>(dlsym(handle, "lumeo_free_string"));
    QString text;
    if (read && release) {
        char *raw = read();
        text = QString::fromUtf8(raw);
        release(raw);
    }
    dlclose(handle);
    return text;
}

} // namespace

class TestLumeoFaultyEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(QString::fromLatin1(kFaultyLibrary)));
        LumeoBinding::setLibraryFileNameForTesting(QString::fromLatin1(kFaultyLibrary));
        QVERIFY(testsupport::await(LumeoRuntime::initialize(Json::object(), Json::object(), Json::object())));
    }

    void cleanupTestCase()
    {
        LumeoBinding::setLibraryFileNameForTesting(QString::fromLatin1(LumeoBinding::kDefaultLibraryFileName));
    }

    void failedCreateWithoutLastErrorHasNoDetail()
    {
        QCOMPARE(lumeotest::failureText(LumeoClient::open(QStringLiteral("refuse"), {})),
                 QStringLiteral("Failed to create Lumeo client: invalid parameter"));
    }

    void onlyWellFormedStatusEventsReachTheClient()
    {
        QList<LumeoKnowledgeStatus> published;
        QStringList streamErrors;
        QObject scope;
        connect(LumeoRuntime::statusStream(), &LumeoStatusStream::status, &scope,
                [&](const LumeoKnowledgeStatus &s) { published.append(s); });
        connect(LumeoRuntime::statusStream(), &LumeoStatusStream::error, &scope,
                [&](const QString &e) { streamErrors.append(e); });
        QList<LumeoKnowledgeStatus> heard;
        auto client = testsupport::await(
            LumeoClient::open(QStringLiteral("/folder"), [&](const LumeoKnowledgeStatus &s) { heard.append(s); }));
        testsupport::await(client->start());

        // Four events raised; every one is given back, also the one not forwarded.
        QVERIFY(QTest::qWaitFor([] { return engineCounter("lumeo_faulty_freed_events") == 4; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return heard.size() == 1; }, kWaitMs));
        // The event of another type is not forwarded; the array arrives under
        // "data" as a record with every default and no client, so no client hears it.
        QCOMPARE(published.size(), 2);
        QVERIFY(!published.at(0).clientId);
        QVERIFY(!published.at(0).scanning && !published.at(0).running);
        QCOMPARE(published.at(0).pendingCount, 0);
        QCOMPARE(published.at(1).clientId, std::optional<QString>(QStringLiteral("faulty-1")));
        QVERIFY(heard.first().scanning);
        // The payload that is not JSON becomes an error on the stream.
        QCOMPARE(streamErrors.size(), 1);
        client->dispose();
    }

    void engineAnswersThatFailTheRequest()
    {
        auto client = testsupport::await(LumeoClient::open(QStringLiteral("/folder"), {}));
        QCOMPARE(lumeotest::failureText(client->stop()),
                 QStringLiteral("Lumeo call failed: not implemented (code: -4): stopping is not supported here"));
        // Nothing in the output slot is an empty text, which is no JSON object;
        // a NULL slot is never handed to lumeo_free_string.
        QVERIFY(!lumeotest::failureText(client->status()).isEmpty());
        QCOMPARE(engineCounter("lumeo_faulty_null_string_frees"), 0);
        // An answer that is JSON but not an object fails too.
        QVERIFY(!lumeotest::failureText(client->search(QStringLiteral("q"), LumeoSearchOptions{})).isEmpty());
        client->dispose();
    }

    // Runs last: the runtime goes away.
    void disposeUnregistersTheHandlerBeforeFreeingTheEngine()
    {
        QCOMPARE(engineTrace(), QStringLiteral("handler"));
        testsupport::await(LumeoRuntime::dispose());
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        QCOMPARE(engineTrace(), QStringLiteral("handler handler:null free"));
    }
};

ORVANTA_TEST_MAIN(TestLumeoFaultyEngine)
#include "test_lumeo_faulty_engine.moc"
