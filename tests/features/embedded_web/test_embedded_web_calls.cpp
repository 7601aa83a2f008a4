/*
 * Tests the helpers that prepare embedded web pages and read their calls, all without a web view.
 * The helpers covered are jsString escaping, webOrigin, default local-storage items built from
 * stored login data, and the script that writes those items for one origin only. The tests also
 * cover reading download and context-menu arguments, and writing a downloaded file to disk. Each
 * data-driven slot compares the helper's result with the expected column of each row.
 */
#include "features/embedded_web/services/embedded_web_calls.h"
#include "features/embedded_web/services/embedded_web_local_storage.h"
#include "features/embedded_web/services/embedded_web_scripts.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QUrl>

// Lets Json serve as a QTest data column type in the download and context-menu rows.
Q_DECLARE_METATYPE(Json)

// What the embedded pages are given (local storage, script literals) and
// how their calls are read, without a web view.
class TestEmbeddedWebCalls : public QObject {
    Q_OBJECT

    static Json parse(const char *text) { return Json::parse(text); }

private Q_SLOTS:
    // Whatever the text, the literal reads back as the same text and cannot
    // end the string it stands in.
    void jsStringIsAJsonLiteral_data()
    {
        // literal is the expected JSON string literal, quotes included.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "Bearer abc"
                               << "\"Bearer abc\"";
        // Quotes and backslashes are escaped, so the text cannot close the literal it sits in.
        QTest::newRow("quote and code") << "\"); alert(1); (\""
                                        << "\"\\\"); alert(1); (\\\"\"";
        QTest::newRow("backslash and newline") << "a\\b\nc"
                                               << R"("a\\b\nc")";
        QTest::newRow("script end") << "</script>"
                                    << "\"</script>\"";
        QTest::newRow("chinese") << "张三"
                                 << R"("\u5f20\u4e09")";
        QTest::newRow("line separator") << QString(QChar(0x2028)) << R"("\u2028")";
        QTest::newRow("empty") << ""
                               << "\"\"";
    }
    void jsStringIsAJsonLiteral()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(embedded_web::jsString(text), literal);
        // Round trip: parsing the literal with the JSON library gives back the original text, the
        // empty string included.
        QCOMPARE(json::toQString(Json::parse(json::toStd(literal)).get<std::string>()), text);
    }

    void originOfAnAddress_data()
    {
        // webOrigin lower-cases scheme and host, drops the scheme's default port and any user
        // info, and keeps other ports and IPv6 brackets.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin");
        QTest::newRow("port and path") << "http://127.0.0.1:18480/web/ai-law"
                                       << "http://127.0.0.1:18480";
        QTest::newRow("default port left out") << "https://web.example.test:443/ai-law"
                                               << "https://web.example.test";
        QTest::newRow("other port kept") << "https://web.example.test:8443/"
                                         << "https://web.example.test:8443";
        QTest::newRow("case folded") << "HTTP://Web.Example.TEST/x"
                                     << "http://web.example.test";
        QTest::newRow("ipv6") << "http://[::1]:8080/web"
                              << "http://[::1]:8080";
        QTest::newRow("user info dropped") << "http://user:pw@host.test/"
                                           << "http://host.test";
        // blob, file and about addresses, and the empty one, have no origin, so an empty string is
        // returned.
        QTest::newRow("blob") << "blob:http://127.0.0.1/4f1c"
                              << "";
        QTest::newRow("file") << "file:///tmp/x.html"
                              << "";
        QTest::newRow("about") << "about:blank"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void originOfAnAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, origin);
        QCOMPARE(embedded_web::webOrigin(QUrl(url)), origin);
    }

    // Default items: which are present, their order and the user object's fields.
    void defaultLocalStorageItems_data()
    {
        QTest::addColumn<QString>("tokenType");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<QStringList>("expected"); // key=value, in order
        // data.userId is a number here (42), while the user item writes it as the text "42". extra
        // is not copied.
        const QString info =
            R"({"code":"10000","data":{"account":"13800000000","userName":"张三","userId":42,"extra":1}})";
        // The token item is "<type> <token>" and appears only when both parts are non-empty. The
        // user object's fields come in a fixed order, and the source item is always last.
        QTest::newRow("signed in")
            << "Bearer"
            << "abc" << info
            << QStringList{
                   "token=Bearer abc",
                   R"(user={"accessToken":"Bearer abc","userId":"42","userName":"张三","account":"13800000000"})",
                   "source=orvanta"};
        QTest::newRow("no login stored") << ""
                                         << ""
                                         << "" << QStringList{"source=orvanta"};
        QTest::newRow("token without type") << ""
                                            << "abc"
                                            << "" << QStringList{"source=orvanta"};
        // Without a login, accessToken is written as "" but the user item is still built from the
        // user info.
        QTest::newRow("user info without login")
            << ""
            << "" << info
            << QStringList{R"(user={"accessToken":"","userId":"42","userName":"张三","account":"13800000000"})",
                           "source=orvanta"};
        // Missing or null userName and account become null in the user object.
        QTest::newRow("missing and null names")
            << "Bearer"
            << "abc"
            << R"({"data":{"userId":"u-1","account":null}})"
            << QStringList{"token=Bearer abc",
                           R"(user={"accessToken":"Bearer abc","userId":"u-1","userName":null,"account":null})",
                           "source=orvanta"};
        // When data is not an object, or the user info is not JSON or is an array, no user item is
        // made.
        QTest::newRow("data not an object") << "Bearer"
                                            << "abc"
                                            << R"({"data":"x"})" << QStringList{"token=Bearer abc", "source=orvanta"};
        QTest::newRow("user info not json") << "Bearer"
                                            << "abc"
                                            << "{broken" << QStringList{"token=Bearer abc", "source=orvanta"};
        QTest::newRow("user info an array") << "Bearer"
                                            << "abc"
                                            << "[1]" << QStringList{"token=Bearer abc", "source=orvanta"};
    }
    void defaultLocalStorageItems()
    {
        QFETCH(QString, tokenType);
        QFETCH(QString, token);
        QFETCH(QString, userInfo);
        QFETCH(QStringList, expected);
        QStringList items;
        // Items are flattened to key=value text so that order and content are compared together.
        for (const auto &[key, value] : embedded_web::defaultLocalStorageItems(tokenType, token, userInfo))
            items << key + QLatin1Char('=') + value;
        QCOMPARE(items, expected);
    }

    // The statements as the pages run them, on the host only; a login item
    // that is not set is removed (storage outlives the page).
    void localStorageScriptSetsItemsAndClearsAStaleLogin()
    {
        // The items are set in the order given, and each login key absent from the items ("user"
        // here) is removed. The quote inside the token value is escaped through jsString.
        const QString script = embedded_web::localStorageScript(
            {{QStringLiteral("token"), QStringLiteral("Bearer a\"b")},
             {QStringLiteral("source"), QStringLiteral("orvanta")}},
            {QStringLiteral("token"), QStringLiteral("user")}, QStringLiteral("http://127.0.0.1:1234"));
        // Every statement sits inside a check on window.location.origin, so other pages never
        // receive the items.
        QCOMPARE(script, QStringLiteral(R"(if (window.location.origin === "http://127.0.0.1:1234") {)"
                                        "localStorage.setItem(\"token\", \"Bearer a\\\"b\");"
                                        R"(localStorage.setItem("source", "orvanta");)"
                                        R"(localStorage.removeItem("user");})"));
    }

    void downloadArguments_data()
    {
        QTest::addColumn<Json>("argument");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QByteArray>("bytes"); // empty: not Base64
        // 5L2g5aW9 decodes to the six UTF-8 bytes of 你好, and AA== to one zero byte.
        QTest::newRow("plain") << parse(R"({"filename":"报告.txt","mimeType":"text/plain","data":"5L2g5aW9"})") << true
                               << "报告.txt" << QByteArray("你好");
        QTest::newRow("folders dropped") << parse(R"({"filename":"../../etc/a b.pdf","data":"AA=="})") << true
                                         << "a b.pdf" << QByteArray(1, '\0');
        QTest::newRow("backslash folders dropped")
            << parse(R"({"filename":"C:\\tmp\\x.docx","data":"AA=="})") << true << "x.docx" << QByteArray(1, '\0');
        QTest::newRow("name trimmed") << parse(R"({"filename":"  合同.docx \n","data":"AA=="})") << true << "合同.docx"
                                      << QByteArray(1, '\0');
        // Invalid Base64 still gives a request; it is bytes() that then returns no value.
        QTest::newRow("not base64") << parse(R"({"filename":"a.txt","data":"@@@"})") << true << "a.txt" << QByteArray();
        QTest::newRow("blank name") << parse(R"({"filename":"   ","data":"AA=="})") << false << "" << QByteArray();
        QTest::newRow("no data") << parse(R"({"filename":"a.txt"})") << false << "" << QByteArray();
        QTest::newRow("empty data") << parse(R"({"filename":"a.txt","data":""})") << false << "" << QByteArray();
        QTest::newRow("not an object") << parse(R"(["a.txt","AA=="])") << false << "" << QByteArray();
        QTest::newRow("null") << Json() << false << "" << QByteArray();
    }
    // A request is built only when the argument is accepted. Decoding is checked separately,
    // because a request can exist whose data does not decode.
    void downloadArguments()
    {
        QFETCH(Json, argument);
        QFETCH(bool, taken);
        QFETCH(QString, suggested);
        QFETCH(QByteArray, bytes);
        const auto request = embedded_web::DownloadRequest::fromArgument(argument);
        QCOMPARE(request.has_value(), taken);
        if (!request)
            return;
        QCOMPARE(request->suggestedName(), suggested);
        const auto decoded = request->bytes();
        QCOMPARE(decoded.has_value(), !bytes.isEmpty());
        if (decoded)
            QCOMPARE(*decoded, bytes);
    }

    void contextMenuArguments_data()
    {
        // x and y take numbers, or numeric text (trimmed). Anything else becomes 0. selectedText
        // defaults to empty, and editable is set only by a JSON true, not by the text "true".
        QTest::addColumn<Json>("argument");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("editable");
        QTest::newRow("numbers") << parse(R"({"x":12.5,"y":40,"selectedText":"条款","isEditable":true})") << true
                                 << 12.5 << 40.0 << "条款" << true;
        QTest::newRow("texts as numbers")
            << parse(R"({"x":" 7 ","y":"8.25","isEditable":false})") << true << 7.0 << 8.25 << "" << false;
        QTest::newRow("anything else is 0")
            << parse(R"({"x":"left","y":[1],"selectedText":null})") << true << 0.0 << 0.0 << "" << false;
        QTest::newRow("editable only when true")
            << parse(R"({"x":1,"y":2,"isEditable":"true"})") << true << 1.0 << 2.0 << "" << false;
        QTest::newRow("not an object") << parse("\"x\"") << false << 0.0 << 0.0 << "" << false;
    }
    void contextMenuArguments()
    {
        QFETCH(Json, argument);
        QFETCH(bool, taken);
        const auto request = embedded_web::ContextMenuRequest::fromArgument(argument);
        QCOMPARE(request.has_value(), taken);
        if (!request)
            return;
        // QTEST compares against the named column of the current row, so these names must match
        // the declared columns.
        QTEST(request->x, "x");
        QTEST(request->y, "y");
        QTEST(request->selectedText, "selected");
        QTEST(request->editable, "editable");
    }

    // QTemporaryDir deletes the folder and its files when it goes out of scope.
    void downloadedFileWritten()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("报告.txt"));
        QString error;
        QVERIFY(embedded_web::writeDownloadedFile(path, QByteArray("old"), &error));
        // A second write replaces the file's whole content, so "new bytes" leaves no trace of
        // "old".
        QVERIFY(embedded_web::writeDownloadedFile(path, QByteArray("new bytes"), &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new bytes"));
        // The parent folder is not created, so writing into a missing folder fails and fills the
        // error text.
        QVERIFY(!embedded_web::writeDownloadedFile(dir.filePath(QStringLiteral("missing/报告.txt")), "x", &error));
        QVERIFY(!error.isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestEmbeddedWebCalls)
#include "test_embedded_web_calls.moc"
