// The four local tools, called through the local tool server over HTTP,
// against the stand-in service and the stand-in knowledge index.
#include "lumeo_sdk/lumeo_types.h"
#include "mcp_test_client.h"
#include "services/lumeo_workspace/lumeo_workspace_manager.h"
#include "services/mcp/mcp_service.h"
#include "services/mcp/tools/get_workspace_knowledge_status_service.h"
#include "services/mcp/tools/upload_file_service.h"
#include "support/slow_upload_sink.h"
#include "support/standin_service_process.h"
#include "support/test_files.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

// Upper bound for polling the workspace status until indexing has finished.
constexpr int kWaitMs = 20000;
// Service paths whose requests arrived() filters. They are compared as std::string against the
// recorded "path".
const QString kSearchPath = QStringLiteral("/orvanta/v1/search/unified");
const QString kUploadPath = QStringLiteral("/orvanta/v1/file/upload");

// Two items of the stand-in's search as the agent reads them (one came with "publishTime" only).
const char *const kTwoItemsCompact =
    R"({"success":true,"status":200,"msg":"success","data":{"pageItems":[{"title":"结果 1：租赁","link":"https://search.standin.invalid/r/1","snippet":"关于“租赁”的第 1 条摘要","publishedTime":"2026-11-02","rerankScore":0.95},{"title":"结果 2：租赁","link":"https://search.standin.invalid/r/2","snippet":"关于“租赁”的第 2 条摘要","publishedTime":"2026-12-03","rerankScore":0.9}]}})";

// Invalid text gives a default Json instead of throwing or dereferencing an empty optional.
Json parsed(const char *text) { return json::parse(QByteArray(text)).value_or(Json()); }

// Returns the one text item of a tools/call result. Anything else returns a message that embeds
// the whole envelope, so a failing QCOMPARE shows what actually came back.
QString resultText(const Json &envelope)
{
    const Json &content = envelope["result"]["content"];
    if (!content.is_array() || content.size() != 1 || content[0]["type"] != "text")
        return QStringLiteral("<malformed result: %1>").arg(json::dumpString(envelope));
    return json::toQString(content[0]["text"].get<std::string>());
}

} // namespace

class TestMcpTools : public QObject {
    Q_OBJECT
private:
    // Held by pointer so it is created in initTestCase, where its URL can be put into
    // ORVANTA_API_BASE before the MCP service starts.
    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    QString m_uri;
    // Scratch folder for the files that upload tests write; it is removed with the test object.
    QTemporaryDir m_files;

    Json call(const QString &name, const Json &arguments) { return mcptest::callTool(m_uri, name, arguments); }
    // Index into the service's request log where the current test function began. init sets it
    // after reset(), so arrived() skips earlier entries whether or not reset clears the log.
    size_t m_logStart = 0;

    // What reached the stand-in at `path` since this test function began.
    std::vector<Json> arrived(const QString &path) const
    {
        // Keeps entries from m_logStart on whose recorded path equals path exactly, in arrival
        // order.
        std::vector<Json> out;
        const std::vector<Json> all = m_service->requests();
        for (size_t i = m_logStart; i < all.size(); ++i)
            if (all[i]["path"] == path.toStdString())
                out.push_back(all[i]);
        return out;
    }

    // A tools/call that must be a result; checks the envelope members and their order.
    Json callForResult(const QString &name, const Json &arguments)
    {
        const Json envelope = call(name, arguments);
        // QVERIFY2 returns from the function it sits in, and this function returns Json, so the
        // check is wrapped in a void lambda. A failure is recorded, yet the envelope is still
        // returned, and the caller's own comparisons then fail too.
        [&] { QVERIFY2(envelope.contains("result"), json::dump(envelope).constData()); }();
        return envelope;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The poll interval and the base URL are set before the service process, the login and the
        // MCP service start.
        qputenv("LUMEO_POLL_INTERVAL_MS", "50");
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl(QStringLiteral("localhost")).toUtf8());
        mcptest::logIn();
        m_uri = testsupport::await(McpService::instance().start());
    }

    // Runs before every test function: resets the service and marks where that function's requests
    // begin.
    void init()
    {
        m_service->reset();
        m_logStart = m_service->requests().size();
    }

    void cleanupTestCase() { testsupport::await(McpService::instance().stop()); }

    // Compares the dumped texts, so the order of the tools and of their members must match as well
    // as their content.
    void listsTheFourToolsExactly()
    {
        const Json expected = mcptest::expectedToolList();
        QVERIFY(expected.is_array() && expected.size() == 4);
        const Json answer = mcptest::rpc(m_uri, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
        QCOMPARE(json::dump(answer["result"]["tools"]), json::dump(expected));
    }

    // Each alias is called with an empty argument object. It must answer -32602 with its tool's
    // required-argument message; an unknown name would get "Unknown tool" instead.
    void aliasesFindTheirTools_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("queryMessage"); // the argument check that proves which tool answered
        for (const char *n : {"webSearch", "web_search", "search"})
            QTest::newRow(n) << QString::fromLatin1(n) << QStringLiteral("query is required");
        for (const char *n : {"uploadFile", "upload_file", "file_upload"})
            QTest::newRow(n) << QString::fromLatin1(n)
                             << QStringLiteral("filePaths is required and must be a non-empty list");
        for (const char *n : {"searchWorkspace", "search_workspace", "workspace_search", "lumeo_search"})
            QTest::newRow(n) << QString::fromLatin1(n) << QStringLiteral("query is required");
    }
    void aliasesFindTheirTools()
    {
        QFETCH(QString, name);
        QFETCH(QString, queryMessage);
        const Json answer = call(name, Json::object());
        QCOMPARE(json::dumpString(answer["error"]),
                 QStringLiteral(R"({"code":-32602,"message":"%1"})").arg(queryMessage));
    }

    // Shows how arguments are cleaned before sending. The query and engineType are trimmed, and a
    // blank or null engine becomes LiteAdvanced. numResults defaults to 5, is cut toward zero and
    // then clamped to 1..10: 3.9 → 3, -7.5 → 1, 0 → 1, 25 → 10, 1e300 → 10.
    void webSearchSendsCheckedArguments_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("defaults") << QByteArray(R"({"query":"  违约金  "})")
                                  << QByteArray(R"({"query":"违约金","engineType":"LiteAdvanced","numResults":5})");
        QTest::newRow("nulls take defaults")
            << QByteArray(R"({"query":"q","engineType":null,"numResults":null})")
            << QByteArray(R"({"query":"q","engineType":"LiteAdvanced","numResults":5})");
        QTest::newRow("0 sends 1") << QByteArray(R"({"query":"q","numResults":0})")
                                   << QByteArray(R"({"query":"q","engineType":"LiteAdvanced","numResults":1})");
        QTest::newRow("25 sends 10") << QByteArray(R"({"query":"q","numResults":25})")
                                     << QByteArray(R"({"query":"q","engineType":"LiteAdvanced","numResults":10})");
        QTest::newRow("3.9 sends 3") << QByteArray(R"({"query":"q","numResults":3.9})")
                                     << QByteArray(R"({"query":"q","engineType":"LiteAdvanced","numResults":3})");
        QTest::newRow("huge real") << QByteArray(R"({"query":"q","numResults":1e300})")
                                   << QByteArray(R"({"query":"q","engineType":"LiteAdvanced","numResults":10})");
        QTest::newRow("negative") << QByteArray(R"({"query":"q","numResults":-7.5})")
                                  << QByteArray(R"({"query":"q","engineType":"LiteAdvanced","numResults":1})");
        QTest::newRow("blank engine") << QByteArray(R"({"query":"q","engineType":"   "})")
                                      << QByteArray(R"({"query":"q","engineType":"LiteAdvanced","numResults":5})");
        QTest::newRow("engine trimmed") << QByteArray(R"({"query":"q","engineType":" Pro "})")
                                        << QByteArray(R"({"query":"q","engineType":"Pro","numResults":5})");
    }
    void webSearchSendsCheckedArguments()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, sent);
        // Parses the row's arguments and fails the test unless the answer is a result with isError
        // false.
        const Json answer = callForResult(QStringLiteral("webSearch"), *json::parse(arguments));
        QCOMPARE(answer["result"]["isError"], Json(false));
        const auto requests = arrived(kSearchPath);
        QCOMPARE(requests.size(), size_t(1));
        Json body = requests.back()["json"];
        QVERIFY(body["timeStamp"].is_number_integer()); // every service body is stamped
        // timeStamp differs on every call, so after its type check it is removed. The rest is
        // compared as dumped text, which also fixes member order.
        body.erase("timeStamp");
        QCOMPARE(json::dump(body), sent);
        // The search carries the stored login as a bearer token.
        QCOMPARE(QByteArray::fromStdString(requests.back()["headers"]["authorization"].get<std::string>()),
                 QByteArray("Bearer tool-test-token"));
    }

    // Uses the "search" alias with numResults 2. The two service items are reduced to the
    // kTwoItemsCompact shape. The whole result is compared as text, which pins member order:
    // content, structuredContent, isError.
    void webSearchCompactsTheAnswer()
    {
        const Json answer = callForResult(QStringLiteral("search"), {{"query", "租赁"}, {"numResults", 2}});
        const Json expected = parsed(kTwoItemsCompact);
        const Json &result = answer["result"];
        QCOMPARE(json::dump(result["structuredContent"]), json::dump(expected));
        QCOMPARE(resultText(answer), json::dumpString(expected, 2));
        const Json text = json::toStd(json::dumpString(expected, 2));
        const QByteArray head = R"({"content":[{"type":"text","text":)";
        const QByteArray middle = R"(}],"structuredContent":)";
        QCOMPARE(json::dump(result), head + json::dump(text) + middle + json::dump(expected) + R"(,"isError":false})");
    }

    // Whatever the service returns, the compact form keeps success, status, msg and
    // data.pageItems, with missing members as null. A pageItems that is not a list becomes [], and
    // non-object items are dropped. Each kept item gets all five members, and publishTime stands
    // in when publishedTime is missing or null.
    void webSearchOddAnswers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("compact");
        QTest::newRow("no data") << QByteArray(R"({"code":"10000","msg":"ok"})")
                                 << QByteArray(R"({"success":null,"status":null,"msg":"ok","data":{"pageItems":[]}})");
        QTest::newRow("items not a list")
            << QByteArray(R"({"code":"10000","success":true,"data":{"pageItems":{"a":1}}})")
            << QByteArray(R"({"success":true,"status":null,"msg":null,"data":{"pageItems":[]}})");
        QTest::newRow("non-objects dropped, members filled")
            << QByteArray(
                   R"({"code":"10000","data":{"pageItems":[1,"x",{"publishTime":"2026-01-01","extra":1},null,{"publishedTime":null,"publishTime":7}]}})")
            << QByteArray(
                   R"({"success":null,"status":null,"msg":null,"data":{"pageItems":[{"title":null,"link":null,"snippet":null,"publishedTime":"2026-01-01","rerankScore":null},{"title":null,"link":null,"snippet":null,"publishedTime":7,"rerankScore":null}]}})");
        QTest::newRow("not an object") << QByteArray(R"([1,2])")
                                       << QByteArray(
                                              R"({"success":null,"status":null,"msg":null,"data":{"pageItems":[]}})");
    }
    void webSearchOddAnswers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, compact);
        // Scripts the raw body of the next search reply, so the tool compacts exactly this text.
        m_service->script({{"path", kSearchPath.toStdString()}, {"body", *json::parse(reply)}});
        const Json answer = callForResult(QStringLiteral("webSearch"), {{"query", "q"}});
        QCOMPARE(json::dump(answer["result"]["structuredContent"]), compact);
        // A success of null still counts as no error; only an explicit false sets isError, as the
        // next test shows.
        QCOMPARE(answer["result"]["isError"], Json(false));
    }

    // A service answer with success false stays a result rather than a JSON-RPC error. isError
    // becomes true, and status and msg are carried over into the compact form.
    void webSearchReportsTheServiceFailureFlag()
    {
        m_service->setState({{"searchSuccess", false}, {"searchMsg", "额度不足"}});
        const Json answer = callForResult(QStringLiteral("webSearch"), {{"query", "q"}});
        QCOMPARE(answer["result"]["isError"], Json(true));
        QCOMPARE(json::dump(answer["result"]["structuredContent"]),
                 QByteArray(R"({"success":false,"status":503,"msg":"额度不足","data":{"pageItems":[]}})"));
    }

    // A missing or blank query is -32602 and a wrongly typed argument is -32000. A bool is not
    // accepted as a number.
    void webSearchFailures_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("missing query") << QByteArray(R"({})")
                                       << QByteArray(R"({"code":-32602,"message":"query is required"})");
        QTest::newRow("blank query") << QByteArray(R"({"query":" \t "})")
                                     << QByteArray(R"({"code":-32602,"message":"query is required"})");
        QTest::newRow("query not a text")
            << QByteArray(R"({"query":5})")
            << QByteArray(R"({"code":-32000,"message":"Argument query must be a string"})");
        QTest::newRow("count not a number")
            << QByteArray(R"({"query":"q","numResults":"3"})")
            << QByteArray(R"({"code":-32000,"message":"Argument numResults must be a number"})");
        QTest::newRow("count a bool") << QByteArray(R"({"query":"q","numResults":true})")
                                      << QByteArray(
                                             R"({"code":-32000,"message":"Argument numResults must be a number"})");
    }
    void webSearchFailures()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, error);
        const Json answer = call(QStringLiteral("webSearch"), *json::parse(arguments));
        QCOMPARE(json::dump(answer["error"]), error);
        // Argument checks run before any request, so no search reaches the service.
        QVERIFY(arrived(kSearchPath).empty());
    }

    // A reply carrying the non-success code 50001 becomes a JSON-RPC -32000 error that carries the
    // service's msg, and is logged as a failed tools/call.
    void webSearchServiceErrorFailsTheCall()
    {
        m_service->script(
            {{"path", kSearchPath.toStdString()}, {"body", {{"code", "50001"}, {"msg", "搜索服务异常"}}}});
        const Json answer = call(QStringLiteral("webSearch"), {{"query", "q"}});
        QCOMPARE(json::dump(answer["error"]), QByteArray(R"({"code":-32000,"message":"搜索服务异常"})"));
        QVERIFY(QString::fromUtf8(mcptest::logText())
                    .contains(QStringLiteral("[MCP] method tools/call failed: 搜索服务异常")));
    }

    // Uploads one 3 MiB + 17 byte file next to a missing one. Paths are trimmed, and null or empty
    // entries are dropped. The missing file gets its own failed entry while the real one still
    // uploads, so allSuccess is false and isError is true.
    void uploadsFilesOneByOne()
    {
        const QString contract = m_files.filePath(QStringLiteral("合同 甲.pdf"));
        QByteArray content(3 * 1024 * 1024 + 17, '\0');
        // The byte at offset i is (i × 31) mod 251, so the content varies across the whole file
        // and any lost or changed byte alters the digest.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 31 % 251);
        testsupport::writeFile(contract, content);
        const QString missing = m_files.filePath(QStringLiteral("gone.docx"));

        const Json answer =
            callForResult(QStringLiteral("uploadFile"),
                          {{"filePaths", {" " + contract.toStdString() + " ", nullptr, "", missing.toStdString()}},
                           {"businessType", " contract "}});
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        Json expected = Json::object();
        expected["businessType"] = "contract";
        expected["allSuccess"] = false;
        // The key is "orvanta/" + businessType + "/" + the first 16 hex digits of the content's
        // SHA-256 + the original suffix.
        expected["files"] = Json::array({Json{{"filePath", contract.toStdString()},
                                              {"fileName", "合同 甲.pdf"},
                                              {"fileSuffix", "pdf"},
                                              {"key", ("orvanta/contract/" + digest.left(16) + ".pdf").toStdString()},
                                              {"success", true},
                                              {"error", nullptr}},
                                         Json{{"filePath", missing.toStdString()},
                                              {"fileName", "gone.docx"},
                                              {"fileSuffix", "docx"},
                                              {"key", nullptr},
                                              {"success", false},
                                              {"error", ("File not found: " + missing).toStdString()}}});
        QCOMPARE(json::dump(answer["result"]["structuredContent"]), json::dump(expected));
        QCOMPARE(resultText(answer), json::dumpString(expected, 2));
        QCOMPARE(answer["result"]["isError"], Json(true));

        const auto uploads = arrived(kUploadPath);
        // Only one upload reaches the service: the missing file fails before any request is sent.
        QCOMPARE(uploads.size(), size_t(1));
        // The form parts come in the order businessType, folderName ("orvanta/<businessType>"),
        // then the file part. The service records the file part's size and SHA-256, so the content
        // is checked without storing it.
        const Json &form = uploads[0]["form"];
        QCOMPARE(json::dump(form[0]), QByteArray(R"({"name":"businessType","value":"contract"})"));
        QCOMPARE(json::dump(form[1]), QByteArray(R"({"name":"folderName","value":"orvanta/contract"})"));
        QCOMPARE(form[2]["name"], Json("file"));
        QCOMPARE(form[2]["fileName"], Json("合同 甲.pdf"));
        QCOMPARE(form[2]["size"], Json(content.size()));
        QCOMPARE(form[2]["sha256"], Json(digest.toStdString()));
    }

    // /dev/zero, a FIFO, a folder and a sparse file one byte over kMaxFileBytes each fail only
    // their own entry, and nothing is sent. fileName is still the last path part, for example
    // "zero".
    void uploadRefusesWhatIsNoRegularFile()
    {
        const QString fifo = m_files.filePath(QStringLiteral("pipe"));
        // mkfifo returns 0 on success; any other value stops the test here.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString big = m_files.filePath(QStringLiteral("big.bin"));
        {
            QFile f(big); // sparse: costs no disk
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(UploadFileService::kMaxFileBytes + 1));
        }
        const QString folder = m_files.path();
        // A device or a FIFO would never end (or never open); each returns at once with its entry.
        const Json answer =
            callForResult(QStringLiteral("upload_file"),
                          {{"filePaths", {"/dev/zero", fifo.toStdString(), folder.toStdString(), big.toStdString()}},
                           {"businessType", "aidocu"}});
        const Json &files = answer["result"]["structuredContent"]["files"];
        QCOMPARE(files.size(), size_t(4));
        QCOMPARE(files[0]["error"], Json("Not a regular file: /dev/zero"));
        QCOMPARE(files[0]["fileName"], Json("zero"));
        QCOMPARE(files[1]["error"], Json(("Not a regular file: " + fifo).toStdString()));
        QCOMPARE(files[2]["error"], Json(("Not a regular file: " + folder).toStdString()));
        // The size error gives both the actual size and the limit in bytes.
        QCOMPARE(files[3]["error"], Json(QStringLiteral("File too large: %1 (%2 bytes, limit %3 bytes)")
                                             .arg(big)
                                             .arg(UploadFileService::kMaxFileBytes + 1)
                                             .arg(UploadFileService::kMaxFileBytes)
                                             .toStdString()));
        for (const Json &entry : files) {
            QCOMPARE(entry["success"], Json(false));
            QCOMPARE(entry["key"], Json(nullptr));
        }
        QCOMPARE(answer["result"]["isError"], Json(true));
        QVERIFY(arrived(kUploadPath).empty());
    }

    // Files that do not keep their size: a file under /proc (no size, yet
    // content), one cut short and one grown while a slow service takes the
    // body. Each fails its entry with a clear error, and what reached the
    // service is only bytes of the file itself, never more than it announced.
    void uploadOfFilesThatChangeSize_data()
    {
        // Sizes are shifts of 20, so 3 << 20 is 3 MiB and 8 << 20 is 8 MiB. changeAtBodyBytes is
        // the body offset at which the sink runs the change, and newSize is the file's size after
        // it.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("changeAtBodyBytes"); // -1: left alone
        QTest::addColumn<qint64>("newSize");
        QTest::newRow("left alone") << qint64(3 << 20) << qint64(-1) << qint64(0);
        // Changed files are larger than what the loopback connection holds in
        // flight, so the change lands while the file is still being read (a
        // file read whole before it changed was sent as it was, and succeeds).
        QTest::newRow("cut short behind what was sent") << qint64(8 << 20) << qint64(2 << 20) << qint64(1 << 20);
        // After 1 MiB of body the file shrinks to 5 MiB, which is less than its original size but
        // more than what has been sent so far.
        QTest::newRow("cut short ahead of what was sent") << qint64(8 << 20) << qint64(1 << 20) << qint64(5 << 20);
        QTest::newRow("emptied") << qint64(8 << 20) << qint64(1 << 20) << qint64(0);
        QTest::newRow("grown") << qint64(8 << 20) << qint64(1 << 20) << qint64(9 << 20);
    }
    void uploadOfFilesThatChangeSize()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, changeAtBodyBytes);
        QFETCH(qint64, newSize);
        // Byte i is (i × 131 + i / 4096) mod 251. The i >> 12 term shifts the values once per
        // 4096-byte block; for example, byte 4096 is (536576 + 1) mod 251 = 190.
        const auto pattern = [](qint64 n) {
            QByteArray bytes(n, '\0');
            for (qint64 i = 0; i < n; ++i)
                bytes[i] = static_cast<char>((i * 131 + (i >> 12)) % 251);
            return bytes;
        };
        const QString path = m_files.filePath(QStringLiteral("changing.bin"));
        testsupport::writeFile(path, pattern(size));
        // SlowUploadSink stands in as the upload target while ORVANTA_API_BASE points at it.
        testsupport::SlowUploadSink sink(64 * 1024);
        if (changeAtBodyBytes >= 0) {
            sink.whenBodyReaches(changeAtBodyBytes, [&] {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                // Growing appends the tail of the larger pattern, so the file's first size bytes
                // are unchanged. Shrinking is done by truncation.
                if (newSize > size) {
                    f.seek(size);
                    f.write(pattern(newSize).mid(size));
                } else {
                    QVERIFY(f.resize(newSize));
                }
            });
        }
        const QByteArray serviceBase = qgetenv("ORVANTA_API_BASE");
        qputenv("ORVANTA_API_BASE", sink.baseUrl().toUtf8());
        const Json answer = callForResult(QStringLiteral("uploadFile"),
                                          {{"filePaths", {path.toStdString()}}, {"businessType", "contract"}});
        // callForResult never returns early, so the service URL is restored even when the call
        // fails.
        qputenv("ORVANTA_API_BASE", serviceBase);

        const Json &entry = answer["result"]["structuredContent"]["files"][0];
        const QByteArray sent = sink.filePart();
        // These checks hold in every row. The file part never exceeds the original size, every
        // byte sent equals the original pattern at its offset, and the body never outgrows the
        // Content-Length the upload announced.
        QVERIFY(sent.size() <= size);
        QVERIFY2(sent == pattern(size).left(sent.size()), "bytes that are not the file's reached the service");
        qint64 announced = -1;
        for (const QByteArray &line : sink.head().toLower().split('\n'))
            if (line.startsWith("content-length:"))
                announced = line.mid(15).trimmed().toLongLong();
        QVERIFY(announced >= 0);
        QVERIFY(sink.body().size() <= announced);
        // A file that was left alone is sent whole, and its key comes from the sink's reply. A
        // file that changed fails its entry, and the sink never receives a complete body.
        if (changeAtBodyBytes < 0) {
            QCOMPARE(entry["success"], Json(true));
            QCOMPARE(entry["key"], Json("orvanta/test/uploaded"));
            QVERIFY(sink.complete());
            QCOMPARE(sent.size(), size);
        } else {
            QCOMPARE(entry["success"], Json(false));
            QCOMPARE(entry["error"], Json(("File changed while uploading: " + path).toStdString()));
            QVERIFY(!sink.complete());
        }
    }

    // Files under /proc report size 0 yet have content. The tool refuses them before uploading,
    // because the length has to be announced in advance.
    void uploadRefusesFilesWithoutAKnownSize()
    {
        const QString path = QStringLiteral("/proc/self/status");
        // Checks that this platform does report size 0, since the test depends on it.
        QVERIFY(QFileInfo(path).size() == 0);
        const Json answer = callForResult(QStringLiteral("uploadFile"),
                                          {{"filePaths", {path.toStdString()}}, {"businessType", "contract"}});
        const Json &entry = answer["result"]["structuredContent"]["files"][0];
        QCOMPARE(entry["error"], Json(("File size is not known in advance: " + path).toStdString()));
        QCOMPARE(answer["result"]["isError"], Json(true));
        QVERIFY(arrived(kUploadPath).empty());
    }

    // fileName is the last path part. The suffix is the text after the last dot of the name: it is
    // empty when the only dot starts the name or the name ends with a dot, and a dot in a folder
    // name is ignored. None of these paths exist, so each entry also carries "File not found".
    void uploadNamesAndSuffixes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("double extension") << "/none/a.tar.gz"
                                          << "a.tar.gz"
                                          << "gz";
        QTest::newRow("no extension") << "/none/README"
                                      << "README"
                                      << "";
        QTest::newRow("dot file") << "/none/.bashrc"
                                  << ".bashrc"
                                  << "";
        QTest::newRow("dot file with extension") << "/none/.config.json"
                                                 << ".config.json"
                                                 << "json";
        QTest::newRow("trailing dot") << "/none/draft."
                                      << "draft."
                                      << "";
        QTest::newRow("relative") << "notes.md"
                                  << "notes.md"
                                  << "md";
        QTest::newRow("folder dot") << "/none/v1.2/file"
                                    << "file"
                                    << "";
    }
    void uploadNamesAndSuffixes()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, suffix);
        const Json answer = callForResult(QStringLiteral("uploadFile"),
                                          {{"filePaths", {path.toStdString()}}, {"businessType", "contract"}});
        const Json &entry = answer["result"]["structuredContent"]["files"][0];
        QCOMPARE(entry["fileName"], Json(fileName.toStdString()));
        QCOMPARE(entry["fileSuffix"], Json(suffix.toStdString()));
        QCOMPARE(entry["error"], Json(("File not found: " + path).toStdString()));
    }

    // A filePaths that is missing, not a list, empty, or made only of blanks and nulls gets one
    // shared -32602 message. businessType must be present and non-blank, and a non-string type is
    // -32000.
    void uploadArgumentChecks_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("error");
        const QByteArray noPaths = R"({"code":-32602,"message":"filePaths is required and must be a non-empty list"})";
        QTest::newRow("missing paths") << QByteArray(R"({"businessType":"contract"})") << noPaths;
        QTest::newRow("paths not a list")
            << QByteArray(R"({"filePaths":"/tmp/a","businessType":"contract"})") << noPaths;
        QTest::newRow("empty list") << QByteArray(R"({"filePaths":[],"businessType":"contract"})") << noPaths;
        QTest::newRow("all blank") << QByteArray(R"({"filePaths":[" ",null,""],"businessType":"contract"})") << noPaths;
        QTest::newRow("missing type") << QByteArray(R"({"filePaths":["/tmp/a"]})")
                                      << QByteArray(R"({"code":-32602,"message":"businessType is required"})");
        QTest::newRow("blank type") << QByteArray(R"({"filePaths":["/tmp/a"],"businessType":"  "})")
                                    << QByteArray(R"({"code":-32602,"message":"businessType is required"})");
        QTest::newRow("type not a text")
            << QByteArray(R"({"filePaths":["/tmp/a"],"businessType":3})")
            << QByteArray(R"({"code":-32000,"message":"Argument businessType must be a string"})");
    }
    void uploadArgumentChecks()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, error);
        QCOMPARE(json::dump(call(QStringLiteral("uploadFile"), *json::parse(arguments))["error"]), error);
    }

    // reply is the scripted body of the upload reply; an empty reply removes the stored token
    // instead. The first two rows get a success code but no usable data, so the tool reports the
    // service's msg or, without one, its own fallback message.
    void uploadWithoutKeyOrLoginIsAnEntryError_data()
    {
        QTest::addColumn<QByteArray>("reply"); // empty: no login stored
        QTest::addColumn<QString>("error");
        QTest::newRow("no key, message") << QByteArray(R"({"code":"10000","msg":"存储不可用","data":""})")
                                         << QStringLiteral("存储不可用");
        QTest::newRow("no key, no message")
            << QByteArray(R"({"code":"10000","data":null})") << QStringLiteral("上传失败：未返回文件 key");
        QTest::newRow("service error") << QByteArray(R"({"code":"40010","msg":"文件类型不支持"})")
                                       << QStringLiteral("文件类型不支持");
        QTest::newRow("not logged in") << QByteArray() << QStringLiteral("登录失效");
    }
    void uploadWithoutKeyOrLoginIsAnEntryError()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        const QString a = m_files.filePath(QStringLiteral("a.txt"));
        const QString b = m_files.filePath(QStringLiteral("b.txt"));
        testsupport::writeFile(a, "alpha");
        testsupport::writeFile(b, "beta");
        // Without a token, the login error lands in each file's entry rather than failing the
        // whole call.
        if (reply.isEmpty())
            testsupport::await(SecretStore::remove(secrets::token));
        else
            m_service->script({{"path", kUploadPath.toStdString()}, {"body", *json::parse(reply)}});
        const Json answer =
            callForResult(QStringLiteral("uploadFile"),
                          {{"filePaths", {a.toStdString(), b.toStdString()}}, {"businessType", "contract"}});
        // The login is restored straight after the call, so later tests have a token again.
        if (reply.isEmpty())
            mcptest::logIn();
        const Json &files = answer["result"]["structuredContent"]["files"];
        QCOMPARE(files[0]["error"], Json(error.toStdString()));
        QCOMPARE(files[0]["key"], Json(nullptr));
        // The next file is still tried.
        QCOMPARE(files[1]["success"], Json(!reply.isEmpty()));
        QCOMPARE(answer["result"]["structuredContent"]["allSuccess"], Json(false));
        QCOMPARE(answer["result"]["isError"], Json(true));
    }

    // A workspaceDir present in the status takes precedence over the folder argument, even when it
    // is blank. It is trimmed, and an empty result means the text has no workspaceDir line.
    void statusText_data()
    {
        QTest::addColumn<bool>("statusHasDir");
        QTest::addColumn<QString>("statusDir");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("dirLine"); // empty: no line
        QTest::newRow("status names no folder: the open one") << false << ""
                                                              << "/cases/甲"
                                                              << "workspaceDir=/cases/甲";
        QTest::newRow("status folder trimmed") << true << "  /cases/乙 "
                                               << "/cases/乙"
                                               << "workspaceDir=/cases/乙";
        QTest::newRow("empty status folder: no line") << true << ""
                                                      << ""
                                                      << "";
        QTest::newRow("blank status folder wins over the open one") << true << "  "
                                                                    << "/cases/甲"
                                                                    << "";
    }
    void statusText()
    {
        QFETCH(bool, statusHasDir);
        QFETCH(QString, statusDir);
        QFETCH(QString, folder);
        QFETCH(QString, dirLine);
        // updating and scanning are left at their defaults, which the expected text shows as
        // false.
        LumeoIndexStatus status;
        status.running = true;
        status.processing = true;
        status.pendingCount = 3;
        status.indexedFileCount = 4;
        status.indexedChunkCount = 5;
        status.indexedEmbeddingCount = 6;
        status.failedFileCount = 2;
        if (statusHasDir)
            status.workspaceDir = statusDir;
        // Only the end of the whole text is trimmed, not the label's own blank.
        QString expected =
            QStringLiteral("标签 \nflags: running=true, updating=false, scanning=false, processing=true\n"
                           "pendingCount=3\nindexed: files=4, chunks=5, embeddings=6\nfailedFileCount=2");
        if (!dirLine.isEmpty())
            expected += QLatin1Char('\n') + dirLine;
        // formatText is static, so it is called directly, without the server.
        QCOMPARE(GetWorkspaceKnowledgeStatusService::formatText(status, QStringLiteral("标签 "), folder), expected);
    }

    // The search and status answers are tools/call results with isError true, not JSON-RPC errors.
    // Before initializeLumeoRuntime they report that nothing is ready; after it, with no workspace
    // open, both ask for an open case.
    void workspaceToolsWithoutIndex()
    {
        // Runs before the runtime is started (slots run in declaration order).
        QCOMPARE(
            json::dump(callForResult(QStringLiteral("searchWorkspace"), {{"query", "q"}})["result"]),
            QByteArray(
                R"({"content":[{"type":"text","text":"Workspace knowledge base is not ready yet."}],"isError":true})"));
        // The status tool under its name and each alias.
        for (const char *name : {"getWorkspaceKnowledgeStatus", "get_workspace_knowledge_status",
                                 "workspace_knowledge_status", "lumeo_status"})
            QCOMPARE(
                json::dump(callForResult(QString::fromLatin1(name), Json::object())["result"]),
                QByteArray(
                    R"({"content":[{"type":"text","text":"Workspace knowledge base runtime is not ready yet."}],"isError":true})"));

        QVERIFY(testsupport::await(initializeLumeoRuntime(QStringLiteral("tool-test-model-token"))));
        QVERIFY(LumeoWorkspaceManager::instance().isReady());
        QCOMPARE(
            json::dump(callForResult(QStringLiteral("searchWorkspace"), {{"query", "q"}})["result"]),
            QByteArray(
                R"({"content":[{"type":"text","text":"No active case workspace. Open a case before searching the local knowledge base."}],"isError":true})"));
        QCOMPARE(
            json::dump(callForResult(QStringLiteral("getWorkspaceKnowledgeStatus"), Json::object())["result"]),
            QByteArray(
                R"({"content":[{"type":"text","text":"No active case workspace. Open a case before querying knowledge base status."}],"isError":true})"));
    }

    // Opens a temporary workspace with two files and polls the status tool, for up to kWaitMs,
    // until its phase matches the text expected below and it reports 2 indexed files. It then
    // checks the status text, searches with and without a match, and closes the workspace.
    void workspaceSearchAndStatus()
    {
        QTemporaryDir workspace;
        testsupport::writeFile(workspace.filePath(QStringLiteral("contracts/租赁合同.md")),
                               "# 租赁合同\n\n出租方与承租方约定 zephyrquartz 违约条款。\n");
        testsupport::writeFile(workspace.filePath(QStringLiteral("notes.txt")),
                               "Meeting notes about the harbour lease.\n");
        LumeoWorkspaceManager &manager = LumeoWorkspaceManager::instance();
        testsupport::await(manager.switchTo(workspace.path()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const Json s = callForResult(QStringLiteral("getWorkspaceKnowledgeStatus"),
                                             Json::object())["result"]["structuredContent"];
                return s.is_object() && s["phase"] == "知识库已就绪" && s["indexedFileCount"] == 2;
            },
            kWaitMs));

        const Json status = callForResult(QStringLiteral("getWorkspaceKnowledgeStatus"), Json::object());
        const Json &structured = status["result"]["structuredContent"];
        QCOMPARE(status["result"]["isError"], Json(false));
        QStringList keys;
        for (auto it = structured.begin(); it != structured.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The structured members must come in this exact order, ending with workspaceDir and raw.
        QCOMPARE(keys.join(QLatin1Char(',')),
                 QStringLiteral("phase,busy,running,updating,scanning,processing,pendingCount,indexedFileCount,"
                                "indexedChunkCount,indexedEmbeddingCount,failedFileCount,workspaceDir,raw"));
        QCOMPARE(structured["busy"], Json(false));
        QCOMPARE(structured["workspaceDir"], Json(workspace.path().toStdString()));
        // The chunk and embedding counts depend on the index, so they are taken from the
        // structured answer rather than fixed here.
        const QString expectedText =
            QStringLiteral(
                "知识库已就绪\nflags: running=true, updating=false, scanning=false, processing=false\n"
                "pendingCount=0\nindexed: files=2, chunks=%1, embeddings=%2\nfailedFileCount=0\nworkspaceDir=%3")
                .arg(structured["indexedChunkCount"].get<qint64>())
                .arg(structured["indexedEmbeddingCount"].get<qint64>())
                .arg(workspace.path());
        QCOMPARE(resultText(status), expectedText);

        // The alias of the workspace search, with clamped limits and a blank prefix.
        const Json found = callForResult(QStringLiteral("lumeo_search"), {{"query", " zephyrquartz "},
                                                                          {"limit", 50},
                                                                          {"rerankLimit", 0},
                                                                          {"pathPrefix", "   "},
                                                                          {"exactLimit", 12.7}});
        // The arguments are cleaned: limit 50 → 10, rerankLimit 0 → 1, exactLimit 12.7 → 12, a
        // blank pathPrefix → "", and the query is trimmed. vectorLimit and the enable/include
        // flags were not sent and take their defaults.
        const Json &result = found["result"];
        QCOMPARE(result["isError"], Json(false));
        const QString text = resultText(found);
        QVERIFY2(text.startsWith(QStringLiteral("Query: zephyrquartz\nRelevant workspace context:\n[1] ")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("租赁合同")), qPrintable(text));
        QCOMPARE(
            json::dump(result["structuredContent"]["options"]),
            QByteArray(
                R"({"limit":10,"exactLimit":12,"vectorLimit":80,"rerankLimit":1,"enableTextSearch":true,"enableVectorSearch":true,)"
                R"("enableRerank":true,"includeText":true,"includeScores":true,"filters":{"pathPrefix":""}})"));
        QCOMPARE(result["structuredContent"]["query"], Json("zephyrquartz"));
        // Only the file that contains the query word matches.
        QCOMPARE(result["structuredContent"]["results"].size(), size_t(1));
        QStringList resultKeys;
        for (auto it = result["structuredContent"].begin(); it != result["structuredContent"].end(); ++it)
            resultKeys << QString::fromStdString(it.key());
        QCOMPARE(resultKeys.join(QLatin1Char(',')),
                 QStringLiteral("status,query,results,indexedFileCount,indexedChunkCount,pendingCount,options"));

        // A query with no match gives the "No matching" text, and a non-blank pathPrefix is passed
        // through unchanged.
        const Json none = callForResult(QStringLiteral("searchWorkspace"),
                                        {{"query", "xylophoneabsent"}, {"pathPrefix", "contracts/"}});
        QCOMPARE(resultText(none), QStringLiteral("Query: xylophoneabsent\nNo matching workspace context found."));
        QCOMPARE(none["result"]["structuredContent"]["options"]["filters"]["pathPrefix"], Json("contracts/"));

        // Switching to an empty path closes the workspace, and the search then asks for an open
        // case again.
        testsupport::await(manager.switchTo(QString()));
        QCOMPARE(resultText(callForResult(QStringLiteral("searchWorkspace"), {{"query", "q"}})),
                 QStringLiteral("No active case workspace. Open a case before searching the local knowledge base."));
    }
};

ORVANTA_TEST_MAIN(TestMcpTools)
#include "test_mcp_tools.moc"
