/*
 * Checks the request-body cipher against fixed AES-128-ECB vectors in Base64. It also covers the
 * failures decryptBody raises on text it cannot open, the key-length check, where bodyAesEncrypt
 * puts the timeStamp field, and which base and URL pairs needEncrypt picks for sealing. The key
 * comes from the environment: init sets it before each test function and cleanup removes it and
 * the API base afterwards, so a test that changes either leaves nothing behind for the next one.
 */
#include "core/network/body_encryption.h"
#include "support/test_main.h"

#include <QDateTime>

namespace {
// Vectors made with `openssl enc -aes-128-ecb -K <hex of the key text> -base64`.
constexpr char kKey[] = "0123456789abcdef";
// The expected ciphertext of the exact compact JSON below, so any change in spacing, key order or
// escaping of non-ASCII text changes the output and fails the comparison.
constexpr char kNameVector[] = "TKGywGIVhcLjKil4muBh7fCdHgrp1H/iTxKaAvgYZdSq/By0t/ocqjSeLv5r8MyA";
// Opens to bare text rather than JSON, which shows decryptBody returns the opened text without
// parsing it.
constexpr char kHelloVector[] = "Z0x+8454yr2c7JwSWCOmOQ==";
constexpr char kOtherKeyVector[] = "inY6q3mqemPPUffAO94bqQ=="; // {"a":1} under "fedcba9876543210"
} // namespace

class TestBodyEncryption : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The key is read from the environment when a call is made, as keyOfTheWrongLengthFails shows
    // by changing it mid-test; setting it here resets any such change.
    void init() { qputenv("ORVANTA_AES_KEY", kKey); }
    void cleanup()
    {
        qunsetenv("ORVANTA_AES_KEY");
        // needEncrypt reads the API base from this variable, which encryptedPathsOnlyInProduction
        // sets for each row.
        qunsetenv("ORVANTA_API_BASE");
    }

    void encryptsLikeTheStandardCipher()
    {
        // Compact JSON, key order kept, non-ASCII written as itself.
        const Json body = Json::parse(R"({"name":"张三","timeStamp":1700000000000})");
        // Equality with a fixed vector needs deterministic output: ECB under a fixed key uses no
        // IV, so the same body always seals to the same text.
        QCOMPARE(encryptBody(body), QString::fromLatin1(kNameVector));
        QCOMPARE(decryptBody(QString::fromLatin1(kNameVector)),
                 QStringLiteral(R"({"name":"张三","timeStamp":1700000000000})"));
        QCOMPARE(decryptBody(QString::fromLatin1(kHelloVector)), QStringLiteral("hello"));
        // Empty input gives empty output instead of an exception, unlike "AAAA" below, which also
        // holds no whole block.
        QCOMPARE(decryptBody(QString()), QString());
    }

    void unopenableTextFails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not Base64") << "not base64 at all!";
        // Valid Base64 that decodes to three bytes, less than one 16-byte AES block.
        QTest::newRow("not a whole block") << "AAAA";
        // Well-formed Base64 of one whole block; only the key differs, so opening it under kKey
        // must throw rather than return garbage.
        QTest::newRow("sealed under another key") << kOtherKeyVector;
    }
    void unopenableTextFails()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(BodyCipherException, decryptBody(text));
    }

    void keyOfTheWrongLengthFails()
    {
        // Five bytes where AES-128 needs exactly sixteen, so even sealing an empty object throws.
        qputenv("ORVANTA_AES_KEY", "short");
        QVERIFY_THROWS_EXCEPTION(BodyCipherException, encryptBody(Json::object()));
    }

    void timeStampIsSetInPlaceOrAppended()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // With false the result stays a plain object, so its fields can be inspected directly.
        const Json appended = bodyAesEncrypt(Json::parse(R"({"b":1,"a":2})"), false);
        QCOMPARE(appended.size(), 3u);
        // A missing timeStamp is appended after the existing keys, and those keys keep their given
        // order (b before a, checked below) rather than being sorted.
        QCOMPARE(std::prev(appended.end()).key(), std::string("timeStamp"));
        QVERIFY(appended["timeStamp"].is_number_integer());
        QVERIFY(appended["timeStamp"].get<qint64>() >= before);
        QCOMPARE(appended.begin().key(), std::string("b"));

        const Json inPlace = bodyAesEncrypt(Json::parse(R"({"timeStamp":1,"x":"y"})"), false);
        // An existing timeStamp keeps its first position; only its value is replaced by the
        // current time.
        QCOMPARE(inPlace.begin().key(), std::string("timeStamp"));
        QVERIFY(inPlace["timeStamp"].get<qint64>() >= before);

        const Json sealed = bodyAesEncrypt(Json::parse(R"({"userPhone":"13800000000"})"), true);
        // With true the whole stamped object is sealed into a single requestData string, which is
        // opened below to check the stamp sits last.
        QCOMPARE(sealed.size(), 1u);
        const Json opened =
            Json::parse(decryptBody(QString::fromStdString(sealed["requestData"].get<std::string>())).toStdString());
        QCOMPARE(opened.begin().key(), std::string("userPhone"));
        QCOMPARE(std::prev(opened.end()).key(), std::string("timeStamp"));
    }

    void encryptedPathsOnlyInProduction_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("sealed");
        QTest::newRow("listed path, production") << "http://127.0.0.1:1/"
                                                 << "http://127.0.0.1:1/orvanta/digitalUser/sendSms" << true;
        // The listed path still matches with a prefix before it and a suffix after it, so the
        // match is by containment, not by exact path.
        QTest::newRow("inside a longer path")
            << "https://api.example.test/"
            << "https://api.example.test/v2/legalSearch/getAllLegalContent/extra" << true;
        QTest::newRow("unlisted path") << "https://api.example.test/"
                                       << "https://api.example.test/orvanta/skills/list" << false;
        // localhost and a -dev host count as non-production, so even listed paths go plain there.
        QTest::newRow("localhost") << "http://localhost:1/"
                                   << "http://localhost:1/digitalUser/getUserInfo" << false;
        QTest::newRow("-dev") << "https://api-dev.example.test/"
                              << "https://api-dev.example.test/digitalUser/checkLogin" << false;
    }
    void encryptedPathsOnlyInProduction()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QFETCH(bool, sealed);
        qputenv("ORVANTA_API_BASE", base.toUtf8());
        QCOMPARE(needEncrypt(url), sealed);
    }
};

ORVANTA_TEST_MAIN(TestBodyEncryption)
#include "test_body_encryption.moc"
