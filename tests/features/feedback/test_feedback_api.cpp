// The feedback API against the stand-in service: uploads, the submit body's
// members, the list in pages of 10, and lenient reading of list records.
#include "core/network/request_errors.h"
#include "features/feedback/services/feedback_api.h"
#include "feedback_test_support.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <memory>

using testsupport::await;

// Each case runs against one service process started in initTestCase. init resets it and records
// where its request log stands, so checks only see requests from the current case.
class TestFeedbackApi : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    QTemporaryDir m_files;
    size_t m_logStart = 0; // the service's request log outlives a test case

    // Returns only the requests to the given path that were logged since m_logStart, so traffic
    // from earlier cases still kept in the log is not counted.
    std::vector<Json> requestsTo(const char *path) const
    {
        return m_service->requestsTo(QString::fromLatin1(path), m_logStart);
    }
    // A sent body without the client's own time stamp.
    static QString sentBody(Json request)
    {
        // The service records the sent body under "json". Erasing timeStamp removes the one member
        // that changes from run to run, so the dump can be compared with fixed text.
        Json body = request["json"];
        body.erase("timeStamp");
        return json::dumpString(body);
    }
    QString writeFile(const char *name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(QString::fromLatin1(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", name);
        return path;
    }
    // Runs the task to its end and returns the message of a RequestException it throws. An empty
    // string means it finished without one, so comparing with an expected message fails visibly.
    // Other exception types are not caught.
    template <typename T>
    static QString failureOf(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
        } catch (const RequestException &e) {
            return e.message;
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A null result means the process did not start; every case would fail, so the run stops
        // here.
        m_service = feedbacktest::startSignedInService();
        QVERIFY(m_service);
    }

    void init()
    {
        m_service->reset();
        // reset does not clear the request log, so its current length marks where this case's
        // requests begin.
        m_logStart = m_service->requests().size();
    }

    void uploadsAFileUnderItsNameAndFolder()
    {
        const QString path = writeFile("shot.png", "PNG-BYTES");
        // The key starts with the given folder and a slash and keeps the file's extension:
        // "shot.png" under "orvanta/feedback/logs" gives "orvanta/feedback/logs/…png".
        const QString key = await(FeedbackApi::instance().uploadFile(path, QStringLiteral("orvanta/feedback/logs")));
        QVERIFY(key.startsWith(QLatin1String("orvanta/feedback/logs/")));
        QVERIFY(key.endsWith(QLatin1String(".png")));
        QCOMPARE(requestsTo("/orvanta/v1/file/upload").size(), size_t(1));
    }

    void uploadFailures()
    {
        const QString missing = m_files.filePath(QStringLiteral("gone.png"));
        QCOMPARE(failureOf(FeedbackApi::instance().uploadFile(missing)), QStringLiteral("文件不存在：") + missing);
        // A folder path fails with the same not-found text as a missing file, followed by the
        // path.
        QCOMPARE(failureOf(FeedbackApi::instance().uploadFile(m_files.path())),
                 QStringLiteral("文件不存在：") + m_files.path());
        // Neither failure sent a request, so the file check happens before any upload.
        QVERIFY(requestsTo("/orvanta/v1/file/upload").empty());

        // A reply without a key: the service's message, else the fixed text.
        const QString path = writeFile("a.png", "A");
        // A reply with code "10000" but no data member: the service's msg text itself becomes the
        // failure message.
        m_service->script({{"path", "/orvanta/v1/file/upload"}, {"body", {{"code", "10000"}, {"msg", "存储已满"}}}});
        QCOMPARE(failureOf(FeedbackApi::instance().uploadFile(path)), QStringLiteral("存储已满"));
        // An empty-string data counts as no key, and with no msg the fixed text is used.
        m_service->script({{"path", "/orvanta/v1/file/upload"}, {"body", {{"code", "10000"}, {"data", ""}}}});
        QCOMPARE(failureOf(FeedbackApi::instance().uploadFile(path)), QStringLiteral("文件上传失败：未返回文件 key"));
    }

    // Contact and version are trimmed and left out when blank, materials are left out when empty,
    // and log keys are sent only when given. Content keeps its spaces and platform is always
    // present. Expected strings follow the member order of the dump.
    void submitBodyLeavesEmptyMembersOut_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QStringList>("materials");
        QTest::addColumn<QString>("sdkLogKey");
        QTest::addColumn<QString>("clientLogKey");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all members")
            << QStringLiteral(" a@b.c ") << QStringList{QStringLiteral("k1"), QStringLiteral("k2")}
            << QStringLiteral("s") << QStringLiteral("c") << QStringLiteral(" 2.0 ")
            << R"({"content":" c ","contact":"a@b.c","materials":["k1","k2"],"sdkLogKey":"s","clientLogKey":"c","version":"2.0","platform":"linux"})";
        QTest::newRow("blank contact, nothing else")
            << QStringLiteral("   ") << QStringList() << QString() << QString() << QStringLiteral("  ")
            << R"({"content":" c ","platform":"linux"})";
        // A null QString in the table becomes nullopt below, so only clientLogKey is given here.
        QTest::newRow("client log only") << QString() << QStringList() << QString() << QStringLiteral("c") << QString()
                                         << R"({"content":" c ","clientLogKey":"c","platform":"linux"})";
    }
    void submitBodyLeavesEmptyMembersOut()
    {
        QFETCH(QString, contact);
        QFETCH(QStringList, materials);
        QFETCH(QString, sdkLogKey);
        QFETCH(QString, clientLogKey);
        QFETCH(QString, version);
        QFETCH(QString, expected);
        // Only a null QString maps to nullopt. An empty but non-null string would be sent as a
        // value.
        const auto optional = [](const QString &s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); };
        await(FeedbackApi::instance().submitFeedback(QStringLiteral(" c "), contact, materials, optional(sdkLogKey),
                                                     optional(clientLogKey), version));
        const auto sent = requestsTo("/orvanta/feedback/submit");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sentBody(sent[0]), expected);
        // The token type and token stored by the shared setup arrive as the authorization header.
        QCOMPARE(json::textAt(sent[0]["headers"], "authorization"), QStringLiteral("Bearer tok-feedback"));
    }

    void refusedSubmitFailsWithTheServiceMessage()
    {
        // Code "50000" is a refusal, and the failure text is the msg unchanged, with no prefix.
        m_service->script(
            {{"path", "/orvanta/feedback/submit"}, {"body", {{"code", "50000"}, {"msg", "反馈服务繁忙"}}}});
        QCOMPARE(failureOf(FeedbackApi::instance().submitFeedback(QStringLiteral("x"), {}, {}, {}, {}, {})),
                 QStringLiteral("反馈服务繁忙"));
    }

    void listOf25RecordsInPagesOf10()
    {
        // 25 generated records; pages of 10 hold 10, 10 and 5.
        m_service->setState({{"feedbackRecordCount", 25}});
        std::vector<FeedbackItem> all;
        int total = -1;
        for (int page = 1; page <= 3; ++page) {
            const FeedbackPage p = await(FeedbackApi::instance().getMyFeedback(page));
            total = p.totalCount;
            all.insert(all.end(), p.items.begin(), p.items.end());
        }
        QCOMPARE(total, 25);
        QCOMPARE(all.size(), size_t(25));
        QCOMPARE(all.front().content, QStringLiteral("第 1 条反馈"));
        QCOMPARE(all[1].materials,
                 (QStringList{QStringLiteral("orvanta/feedback/a.png"), QStringLiteral("orvanta/feedback/b.png")}));
        const auto sent = requestsTo("/orvanta/feedback/list");
        QCOMPARE(sent.size(), size_t(3));
        // The third request carries pageNum 3 and the fixed pageSize 10, and nothing else once
        // timeStamp is erased.
        QCOMPARE(sentBody(sent[2]), QStringLiteral(R"({"pageNum":3,"pageSize":10})"));
    }

    void pageFromReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("total");
        QTest::newRow("data not an object") << R"({"data":[1,2]})" << 0 << 0;
        QTest::newRow("no data") << R"({"code":"10000"})" << 0 << 0;
        // The non-object entries 3 and null are dropped. Without totalCount the total is the kept
        // count: 2 of 4 entries.
        QTest::newRow("no totalCount counts the kept items")
            << R"({"data":{"list":[{"content":"a"},3,null,{"content":"b"}]}})" << 2 << 2;
        // A fractional total is truncated: 41.9 gives 41.
        QTest::newRow("fractional totalCount is cut")
            << R"({"data":{"list":[{"content":"a"}],"totalCount":41.9}})" << 1 << 41;
        // A text totalCount is ignored and the kept count is used. An empty object still counts as
        // an item.
        QTest::newRow("totalCount as text is not a number") << R"({"data":{"list":[{}],"totalCount":"41"}})" << 1 << 1;
        // A list that is not an array yields no items, but a numeric totalCount is still read: 0
        // items, total 7.
        QTest::newRow("list not an array") << R"({"data":{"list":{"content":"a"},"totalCount":7}})" << 0 << 7;
    }
    void pageFromReply()
    {
        QFETCH(QString, reply);
        QFETCH(int, items);
        QFETCH(int, total);
        const FeedbackPage page = FeedbackPage::fromReply(*json::parse(reply));
        QCOMPARE(int(page.items.size()), items);
        QCOMPARE(page.totalCount, total);
    }

    // Content keeps its surrounding spaces, while contact, createTime and each material are
    // trimmed.
    void itemReadsLeniently_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("materials");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("createTime");
        // The materials text is split on ';', each piece is trimmed and empty pieces are dropped:
        // " k1 ; ;k2;  " gives k1, k2.
        QTest::newRow("materials text with blanks and empty pieces")
            << R"({"content":" 原文 ","contact":" 138 ","materials":" k1 ; ;k2;  ","createTime":" 2026-03-01 09:00 "})"
            << QStringList{QStringLiteral("k1"), QStringLiteral("k2")} << QStringLiteral(" 原文 ")
            << QStringLiteral("138") << QStringLiteral("2026-03-01 09:00");
        // When materialsList is present the materials text is not read. Null and empty entries are
        // dropped and the number 7 becomes "7".
        QTest::newRow("materialsList wins, nulls and blanks dropped, numbers as text")
            << R"({"materialsList":[" a ",null,"",7],"materials":"ignored"})"
            << QStringList{QStringLiteral("a"), QStringLiteral("7")} << QString() << QString() << QString();
        QTest::newRow("nothing") << R"({})" << QStringList() << QString() << QString() << QString();
    }
    void itemReadsLeniently()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, materials);
        QFETCH(QString, content);
        QFETCH(QString, contact);
        QFETCH(QString, createTime);
        const std::optional<FeedbackItem> item = FeedbackItem::tryParse(*json::parse(value));
        QVERIFY(item);
        QCOMPARE(item->materials, materials);
        QCOMPARE(item->content, content);
        QCOMPARE(item->contact, contact);
        QCOMPARE(item->createTime, createTime);
        // Only JSON objects parse; an array or a string gives nullopt. This holds on every row,
        // whatever its data.
        QVERIFY(!FeedbackItem::tryParse(Json::array()));
        QVERIFY(!FeedbackItem::tryParse(Json("text")));
    }
};

ORVANTA_TEST_MAIN(TestFeedbackApi)
#include "test_feedback_api.moc"
