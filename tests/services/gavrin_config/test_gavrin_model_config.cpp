// The engine's model configuration: definitions, the stored model list, the
// model strings, and the provider record as the stand-in engine receives it.
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "services/gavrin_config/engine_config_test_support.h"
#include "services/gavrin_config/gavrin_model_config.h"
#include "services/gavrin_config/gavrin_model_strings.h"
#include "services/gavrin_config/gavrin_providers.h"
#include "support/async_wait.h"
#include "support/test_main.h"

using engineconfigtest::logText;
using engineconfigtest::startEngine;
using testsupport::await;

namespace {

// Auth token that storeUsableConfig writes to the secret store. The apply tests depend on a token
// being stored, because without one nothing is sent (see applyWithoutTokenSendsNothing).
constexpr char kModelToken[] = "mt-config-test-5d41402abc4b2a76";

// PEM text that has both markers and nothing between them. normalizeRsaPublicKey turns it into an
// empty string, which the markers-only row and markerOnlyPublicKeyIsSentEmpty both expect.
const char kMarkersOnly[] = "-----BEGIN PUBLIC KEY-----\n\n-----END PUBLIC KEY-----\n";
// PEM text with body lines and blanks around it. Normalizing only trims it, so every expectation
// built from it uses its trimmed form.
const char kUsableKey[] = "  -----BEGIN PUBLIC KEY-----\nMFwwDQYJKoZI\nhvcNAQEBBQAD\n-----END PUBLIC KEY-----\n ";

// Every gavrin_set_model_config call traced so far. The trace is not cleared between tests, so
// tests take a count before acting and compare after, rather than expecting an empty list.
QList<Json> modelConfigCalls() { return gavrintest::tracedCalls(QStringLiteral("gavrin_set_model_config")); }

// The modelProvider argument of the most recent traced model-config call, or a null Json when no
// call has been traced.
Json lastSentProvider()
{
    const QList<Json> calls = modelConfigCalls();
    return calls.isEmpty() ? Json() : calls.last()["args"]["modelProvider"];
}

// Writes the text unchanged as the stored model list preference, so malformed JSON can be set up
// for the parse-failure rows.
void storeModels(const char *listJson) { Preferences::set(prefs::vantryModelList, QString::fromUtf8(listJson)); }

} // namespace

// Qt runs the slots in declaration order, and init resets the provider scope, the token and the
// preferences before each one.
class TestGavrinModelConfig : public QObject {
    Q_OBJECT

    void storeUsableConfig()
    {
        // Stores the three things an apply needs: a token, a usable public key and a one-model
        // list. Tests that want another model list call storeModels afterwards, which replaces
        // only the list.
        await(SecretStore::write(secrets::vantryAuthToken, QString::fromLatin1(kModelToken)));
        Preferences::set(prefs::vantryPublicKey, QString::fromLatin1(kUsableKey));
        storeModels(R"([{"id":"orvanta-chat","name":"对话","contextWindow":131072}])");
    }

private Q_SLOTS:
    // Keyring isolation and tracing are set up once for the run. The API base points at a fixed
    // local address so that applySendsOneModelPerId can check the sent baseUrl exactly.
    void initTestCase()
    {
        engineconfigtest::useOwnKeyringEntries();
        gavrintest::enableTrace();
        qputenv("ORVANTA_API_BASE", "http://127.0.0.1:18999/");
    }

    // Resetting the provider scope drops cached provider results, so each test sees a fresh first
    // application. Removing the token and clearing preferences keeps one test's configuration out
    // of the next.
    void init()
    {
        ProviderScope::current().reset();
        await(SecretStore::remove(secrets::vantryAuthToken));
        Preferences::clear();
    }

    // Runs once after all slots: removes the token from the keyring and shuts down the engine that
    // startEngine brought up in the apply tests.
    void cleanupTestCase()
    {
        await(SecretStore::remove(secrets::vantryAuthToken));
        await(GavrinClient::shutdown());
    }

    // Each row pairs one model entry with the JSON expected from fromMap followed by toJson. An
    // empty expected value means fromMap must throw std::invalid_argument.
    void definitionFromMap_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("expected"); // empty: the read fails

        // reasoning true and thinking high come back as false and off, so those two fields are not
        // read from the entry.
        QTest::newRow("all fields")
            << QByteArray(
                   R"({"id":"m","name":"M","reasoning":true,"input":["text","image"],"contextWindow":65536,"maxTokens":4096,"temperature":0.2,"thinking":"high"})")
            << QByteArray(
                   R"({"id":"m","name":"M","reasoning":false,"input":["text","image"],"contextWindow":65536,"maxTokens":4096,"temperature":0.2,"thinking":"off"})");
        // An empty map yields the defaults: empty id and name, text input, context 128000, max
        // tokens 8192, temperature 0.7.
        QTest::newRow("defaults")
            << QByteArray(R"({})")
            << QByteArray(
                   R"({"id":"","name":"","reasoning":false,"input":["text"],"contextWindow":128000,"maxTokens":8192,"temperature":0.7,"thinking":"off"})");
        // A null value is treated like a missing key and gets the default; it is not treated as a
        // type error.
        QTest::newRow("nulls are absent")
            << QByteArray(R"({"id":"m","name":null,"input":null,"contextWindow":null,"temperature":null})")
            << QByteArray(
                   R"({"id":"m","name":"","reasoning":false,"input":["text"],"contextWindow":128000,"maxTokens":8192,"temperature":0.7,"thinking":"off"})");
        // 32768.9 becomes 32768 and -3.7 becomes -3, so fractions are truncated toward zero, not
        // floored. The integer temperature 1 is emitted as 1.0.
        QTest::newRow("real truncated, integer temperature")
            << QByteArray(R"({"id":"m","contextWindow":32768.9,"maxTokens":-3.7,"temperature":1})")
            << QByteArray(
                   R"({"id":"m","name":"","reasoning":false,"input":["text"],"contextWindow":32768,"maxTokens":-3,"temperature":1.0,"thinking":"off"})");
        // Non-text items in input are dropped and the texts keep their order. audio passes, so the
        // values are not checked against a fixed set.
        QTest::newRow("input keeps texts only")
            << QByteArray(R"({"id":"m","input":["text",3,"audio"]})")
            << QByteArray(
                   R"({"id":"m","name":"","reasoning":false,"input":["text","audio"],"contextWindow":128000,"maxTokens":8192,"temperature":0.7,"thinking":"off"})");
        // From here on every row must throw. A wrong type on a known field fails the whole read
        // instead of falling back to the default, unlike null.
        QTest::newRow("text maxTokens") << QByteArray(R"({"id":"m","maxTokens":"8192"})") << QByteArray();
        QTest::newRow("text contextWindow") << QByteArray(R"({"id":"m","contextWindow":"big"})") << QByteArray();
        QTest::newRow("number id") << QByteArray(R"({"id":7})") << QByteArray();
        QTest::newRow("input not a list") << QByteArray(R"({"id":"m","input":"text"})") << QByteArray();
        QTest::newRow("text temperature") << QByteArray(R"({"id":"m","temperature":"warm"})") << QByteArray();
        QTest::newRow("boolean contextWindow") << QByteArray(R"({"id":"m","contextWindow":true})") << QByteArray();
        // 1e30 is a number but does not fit in 64 bits, so it is rejected rather than clamped.
        QTest::newRow("contextWindow beyond 64 bits")
            << QByteArray(R"({"id":"m","contextWindow":1e30})") << QByteArray();
    }

    // Both sides go through json::dump, so key order and number forms (1.0 versus 1) must match
    // the expected text exactly.
    void definitionFromMap()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, expected);
        // Dereferencing the parse result assumes the row's text is valid JSON, which holds for
        // every row here.
        const Json map = *json::parse(entry);
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GavrinModelDefinition::fromMap(map));
            return;
        }
        QCOMPARE(json::dump(GavrinModelDefinition::fromMap(map).toJson()), json::dump(*json::parse(expected)));
    }

    // ids is the list of definitions loadStoredModelDefinitions should return, in order.
    // parseFailureLogged says whether the parse-failure line must appear among the log lines
    // written during the load.
    void storedModelList_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("parseFailureLogged");

        // Empty and missing ids are skipped and the second a is dropped. storedModelList checks
        // that the a which is kept has maxTokens 1.
        QTest::newRow("repeats and empty ids")
            << QByteArray(
                   R"([{"id":"a","maxTokens":1},{"id":""},{"name":"no id"},{"id":"a","maxTokens":2},{"id":"b"}])")
            << QStringList{"a", "b"} << false;
        // Items that are not maps are skipped without any log line.
        QTest::newRow("items that are not maps")
            << QByteArray(R"([1,"a",null,{"id":"c"}])") << QStringList{"c"} << false;
        // A top-level map, or no stored value at all, gives an empty list and logs nothing.
        QTest::newRow("not a list") << QByteArray(R"({"id":"a"})") << QStringList{} << false;
        QTest::newRow("absent") << QByteArray() << QStringList{} << false;
        // Malformed JSON gives an empty list and logs the failure.
        QTest::newRow("not JSON") << QByteArray("[{\"id\":") << QStringList{} << true;
        // One bad entry empties the whole list, not only that entry, because reading that
        // definition throws.
        QTest::newRow("one text maxTokens empties it")
            << QByteArray(R"([{"id":"a"},{"id":"b","maxTokens":"many"}])") << QStringList{} << true;
    }

    void storedModelList()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, ids);
        QFETCH(bool, parseFailureLogged);
        // Rows with no stored text store nothing and rely on init having cleared the preferences.
        if (!stored.isEmpty())
            storeModels(stored.constData());
        // The log length is taken before loading so that only lines written by this load are
        // searched.
        const qsizetype logStart = logText().size();

        QStringList got;
        const QList<GavrinModelDefinition> models = loadStoredModelDefinitions();
        for (const GavrinModelDefinition &m : models)
            got << m.id;
        QCOMPARE(got, ids);
        // Only the repeats row yields a list starting with a, so this maxTokens check runs only
        // for that row.
        if (got.startsWith(QStringLiteral("a")))
            QCOMPARE(models.front().maxTokens, qint64(1)); // the first of a repeated id wins
        QCOMPARE(logText().mid(logStart).contains("[GavrinProvider] 解析模型列表失败: "), parseFailureLogged);
    }

    // Text made only of blanks or only of PEM markers normalizes to empty. Text with content is
    // only trimmed, and its markers are kept.
    void normalizeRsaPublicKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks") << " \n\t "
                                << "";
        QTest::newRow("markers only") << kMarkersOnly << "";
        // RSA PUBLIC KEY markers, CRLF line ends and blank lines between the markers still count
        // as markers only.
        QTest::newRow("markers with CRLF and blanks")
            << " -----BEGIN RSA PUBLIC KEY-----\r\n \r\n-----END RSA PUBLIC KEY----- "
            << "";
        QTest::newRow("usable key kept whole") << kUsableKey << QString::fromLatin1(kUsableKey).trimmed();
        // A key with no markers at all is kept after trimming.
        QTest::newRow("bare key") << " MFwwDQYJ "
                                  << "MFwwDQYJ";
    }

    void normalizeRsaPublicKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The :: qualifier reaches the free function, which the slot of the same name would
        // otherwise hide inside the class.
        QCOMPARE(::normalizeRsaPublicKey(text), expected);
    }

    // built is what buildGavrinRuntimeModel returns and stripped is what stripGavrinProvider
    // returns; both trim the input first.
    void modelStrings_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("plain id") << "qwen-max"
                                  << "openai-compatible/qwen-max"
                                  << "qwen-max";
        QTest::newRow("blanks around") << "  m1 "
                                       << "openai-compatible/m1"
                                       << "m1";
        // Input of only blanks builds an empty string, with no prefix added.
        QTest::newRow("only blanks") << "   "
                                     << ""
                                     << "";
        // Building adds openai-compatible/ even when the input already starts with it. Stripping
        // removes a single leading openai-compatible/, leaving vllm/x.
        QTest::newRow("nested provider") << "openai-compatible/vllm/x"
                                         << "openai-compatible/openai-compatible/vllm/x"
                                         << "vllm/x";
        // A leading vllm/ is also stripped, so " vllm/qwen " strips to qwen.
        QTest::newRow("vllm with blanks") << " vllm/qwen "
                                          << "openai-compatible/vllm/qwen"
                                          << "qwen";
    }

    void modelStrings()
    {
        QFETCH(QString, input);
        QFETCH(QString, built);
        QFETCH(QString, stripped);
        QCOMPARE(buildGavrinRuntimeModel(input), built);
        QCOMPARE(stripGavrinProvider(input), stripped);
        // Round trip: " vllm/qwen " builds to openai-compatible/vllm/qwen, which strips back to
        // vllm/qwen, not qwen. So stripping removes one leading provider segment only.
        QCOMPARE(stripGavrinProvider(buildGavrinRuntimeModel(input)), input.trimmed());
    }

    // expected is the runtime model string returned; an empty value means the returned optional
    // must be empty.
    void loadRuntimeModel_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("expected"); // empty: none

        const QByteArray two = R"([{"id":" a "},{"id":"b"}])";
        // The stored id and the selection are both trimmed before comparing, so " b" matches b.
        QTest::newRow("selection in list") << two << " b"
                                           << "openai-compatible/b";
        // A selection that is not in the list falls back to the first listed model, whose id " a "
        // is trimmed to a.
        QTest::newRow("selection not in list") << two << "gone"
                                               << "openai-compatible/a";
        QTest::newRow("no selection") << two << ""
                                      << "openai-compatible/a";
        // The fallback skips non-map items and takes the first map.
        QTest::newRow("non-map items skipped") << QByteArray(R"([3,{"id":"c"}])") << ""
                                               << "openai-compatible/c";
        // The fallback uses only the first map. When that map has no id the result is none, even
        // though b follows.
        QTest::newRow("first without id") << QByteArray(R"([{"name":"x"},{"id":"b"}])") << ""
                                          << "";
        // An empty list, an absent list, malformed JSON and a number id all give none, whatever
        // the selection.
        QTest::newRow("empty list") << QByteArray("[]") << "a"
                                    << "";
        QTest::newRow("absent") << QByteArray() << "a"
                                << "";
        QTest::newRow("not JSON") << QByteArray("[{") << ""
                                  << "";
        QTest::newRow("number id") << QByteArray(R"([{"id":5}])") << ""
                                   << "";
    }

    void loadRuntimeModel()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, selection);
        QFETCH(QString, expected);
        if (!stored.isEmpty())
            storeModels(stored.constData());
        // The selection is stored only when the row has one, so no-selection rows leave that
        // preference unset.
        if (!selection.isEmpty())
            Preferences::set(prefs::vantrySelectedModelId, selection);
        const std::optional<QString> model = await(loadGavrinRuntimeModel());
        QCOMPARE(model.value_or(QString()), expected);
        // The two checks together tell an empty optional apart from an optional holding an empty
        // string.
        QCOMPARE(model.has_value(), !expected.isEmpty());
    }

    // Declared before any slot that calls startEngine, so the client is not yet initialized here.
    // Apply fails and the applied flag stays false, even with a full configuration stored.
    void applyNeedsAnInitializedEngine()
    {
        storeUsableConfig();
        QVERIFY(!GavrinClient::isInitialized());
        QVERIFY(!await(applyGavrinModelConfig(GavrinClient::instance())));
        QVERIFY(!gavrinModelConfigApplied());
    }

    // A model list is stored but no token (init removed it). Apply fails and the trace count does
    // not change, so no model config is sent.
    void applyWithoutTokenSendsNothing()
    {
        QVERIFY(startEngine());
        storeModels(R"([{"id":"a"}])");
        const qsizetype before = modelConfigCalls().size();
        QVERIFY(!await(applyGavrinModelConfig(GavrinClient::instance())));
        QCOMPARE(modelConfigCalls().size(), before);
    }

    // The list has a duplicate id, an empty id, an input with a number in it, a fractional context
    // window and an unknown extra member. Two models are sent: a, built from its first entry, and
    // b, without extra.
    void applySendsOneModelPerId()
    {
        QVERIFY(startEngine());
        storeUsableConfig();
        storeModels(R"([{"id":"a","name":"第一","input":["text",1],"contextWindow":32768.9,"temperature":0.5},)"
                    R"({"id":""},{"id":"a","name":"第二"},{"id":"b","extra":{"x":1}}])");
        QVERIFY(await(applyGavrinModelConfig(GavrinClient::instance())));
        QVERIFY(gavrinModelConfigApplied());

        const Json sent = lastSentProvider();
        QStringList keys;
        for (auto it = sent.begin(); it != sent.end(); ++it)
            keys << QString::fromStdString(it.key());
        // Keys are compared in order, so the member order of the provider record is part of what
        // is checked.
        QCOMPARE(keys, (QStringList{"id", "baseUrl", "apiKey", "api", "rsaPublicKey", "timeout", "models"}));
        QCOMPARE(sent["id"], "openai-compatible");
        // The ORVANTA_API_BASE value from initTestCase with orvanta/v1 appended; its trailing
        // slash is not doubled.
        QCOMPARE(sent["baseUrl"], "http://127.0.0.1:18999/orvanta/v1");
        QCOMPARE(sent["api"], "");
        QCOMPARE(sent["timeout"], 30);
        QCOMPARE(sent["rsaPublicKey"], QString::fromLatin1(kUsableKey).trimmed().toStdString());
        QCOMPARE(sent["models"].size(), 2u);
        const Json &first = sent["models"][0];
        QCOMPARE(first["id"], "a");
        // The name 第一 shows that the first entry for a repeated id is the one kept.
        QCOMPARE(first["name"], "第一");
        QCOMPARE(first["input"], Json::array({"text"}));
        QCOMPARE(first["contextWindow"], 32768);
        QCOMPARE(first["temperature"], 0.5);
        QCOMPARE(first["thinking"], "off");
        QCOMPARE(sent["models"][1]["id"], "b");
        QVERIFY(!json::dump(sent).contains("\"extra\""));
    }

    // One entry with a text maxTokens makes the whole list unreadable, so apply fails before
    // sending anything and logs the parse failure.
    void applyWithTextMaxTokensSendsNothing()
    {
        QVERIFY(startEngine());
        storeUsableConfig();
        storeModels(R"([{"id":"a"},{"id":"b","maxTokens":"8192"}])");
        const qsizetype before = modelConfigCalls().size();
        const qsizetype logStart = logText().size();
        QVERIFY(!await(applyGavrinModelConfig(GavrinClient::instance())));
        QCOMPARE(modelConfigCalls().size(), before);
        QVERIFY(logText().mid(logStart).contains("[GavrinProvider] 解析模型列表失败: "));
    }

    // A markers-only public key is sent as an empty rsaPublicKey, and the apply still counts as a
    // success.
    void markerOnlyPublicKeyIsSentEmpty()
    {
        QVERIFY(startEngine());
        storeUsableConfig();
        Preferences::set(prefs::vantryPublicKey, QString::fromLatin1(kMarkersOnly));
        QVERIFY(await(applyGavrinModelConfig(GavrinClient::instance())));
        QCOMPARE(lastSentProvider()["rsaPublicKey"], "");
    }

    void providersApplyAndStartTheScheduler()
    {
        QVERIFY(startEngine());
        // The client provider hands out the same object as GavrinClient::instance().
        QCOMPARE(gavrinClientProvider().value(), &GavrinClient::instance());

        // No token yet: the first application fails, and the scheduler is not started.
        QVERIFY(!await(gavrinModelConfigProvider().future()));
        // The automation start count is taken first. With the first model config having failed for
        // lack of a token, calling the start function must not start the scheduler.
        const qsizetype startsBefore = gavrintest::tracedCalls(QStringLiteral("gavrin_automation_start")).size();
        await(gavrinAutomationStartProvider().value()());
        QCOMPARE(gavrintest::tracedCalls(QStringLiteral("gavrin_automation_start")).size(), startsBefore);

        // The refresh function applies afresh at each call; the first result stays.
        storeUsableConfig();
        const qsizetype sentBefore = modelConfigCalls().size();
        // Each refresh call applies again and sends one config, so two calls add two traced calls.
        QVERIFY(await(refreshGavrinConfigProvider().value()()));
        QVERIFY(await(refreshGavrinConfigProvider().value()()));
        QCOMPARE(modelConfigCalls().size(), sentBefore + 2);
        // The model-config provider still holds its first result, the failure; refreshing does not
        // replace it.
        QVERIFY(!await(gavrinModelConfigProvider().future()));

        // A run whose first application succeeded starts the scheduler.
        ProviderScope::current().reset();
        // After the scope reset, the start function's new first application finds the stored
        // token. It sends a third config and starts the scheduler exactly once.
        await(gavrinAutomationStartProvider().value()());
        QCOMPARE(modelConfigCalls().size(), sentBefore + 3);
        QCOMPARE(gavrintest::tracedCalls(QStringLiteral("gavrin_automation_start")).size(), startsBefore + 1);
    }
};

ORVANTA_TEST_MAIN(TestGavrinModelConfig)
#include "test_gavrin_model_config.moc"
