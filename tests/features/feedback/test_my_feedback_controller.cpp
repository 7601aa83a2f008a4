// The feedback list's paging against the stand-in service: pages as the list
// nears its end, the footer, a failed first page and its retry, a failed
// further page, and the time text.
#include "features/feedback/controllers/my_feedback_controller.h"
#include "feedback_test_support.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QTimeZone>
#include <memory>

using testsupport::await;

class TestMyFeedbackController : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    size_t m_logStart = 0;

    // Returns the pageNum sent by each feedback list request since m_logStart, in the order they
    // were made; a request body without pageNum reads as 0.
    std::vector<int> pagesRequested() const
    {
        std::vector<int> pages;
        for (const Json &r : m_service->requestsTo(QStringLiteral("/orvanta/feedback/list"), m_logStart))
            pages.push_back(r["json"].value("pageNum", 0));
        return pages;
    }
    // A scroll to the list's end; the next page (if any) runs until it is in.
    static void scrollToEnd(MyFeedbackController &list)
    {
        // Equal position and maximum leave 0 px to the end, which is inside the load threshold
        // whatever page is showing.
        list.onScroll(1000, 1000);
        QTRY_VERIFY(!list.isLoadingMore());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One service serves the whole case; if it fails to start the pointer is null and the
        // QVERIFY stops the case before any test uses it.
        m_service = feedbacktest::startSignedInService();
        QVERIFY(m_service);
    }

    void init()
    {
        // The log start is read after the reset, so pagesRequested sees only this test's requests.
        m_service->reset();
        m_logStart = m_service->requests().size();
    }

    void pagesFollowTheScrollUntilAllAreLoaded()
    {
        m_service->setState({{"feedbackRecordCount", 25}});
        MyFeedbackController list;
        QVERIFY(list.isLoading());
        // The first page holds 10 of the 25 records, so total is 25 and more remain.
        await(list.loadPage(1, true));
        QCOMPARE(int(list.items().size()), 10);
        QCOMPARE(list.total(), 25);
        QVERIFY(list.hasMore());
        QCOMPARE(list.footerText(), QStringLiteral("上拉加载更多"));

        // Further than 120 px from the end: nothing; exactly 120 px: the next page.
        list.onScroll(379, 500);
        // 500 - 379 = 121 px left, one past the 120 px threshold, so the log still holds only page
        // 1.
        QCOMPARE(pagesRequested(), std::vector<int>{1});
        // 500 - 380 = 120 px left, exactly at the threshold, so page 2 starts.
        list.onScroll(380, 500);
        QVERIFY(list.isLoadingMore());
        QCOMPARE(list.footerText(), QString()); // the spinner shows
        list.onScroll(500, 500);                // no second load while one runs
        QTRY_VERIFY(!list.isLoadingMore());
        // 10 + 10 = 20 records after page 2.
        QCOMPARE(int(list.items().size()), 20);
        QCOMPARE(list.page(), 2);

        // Page 3 brings the last 5 records: 20 + 5 = 25 reaches the total, so hasMore turns false.
        scrollToEnd(list);
        QCOMPARE(int(list.items().size()), 25);
        QVERIFY(!list.hasMore());
        QCOMPARE(list.footerText(), QStringLiteral("已加载全部"));
        list.onScroll(1000, 1000);
        // The scroll after everything is loaded sends no request, so the log stays at pages 1, 2
        // and 3.
        QCOMPARE(pagesRequested(), (std::vector<int>{1, 2, 3}));
        // Records keep their service order across pages, first to last.
        QCOMPARE(list.items().front().content, QStringLiteral("第 1 条反馈"));
        QCOMPARE(list.items().back().content, QStringLiteral("第 25 条反馈"));
    }

    void replyWithoutTotalCountsItsRecords()
    {
        m_service->setState({{"feedbackRecordCount", 25}, {"feedbackOmitTotal", true}});
        MyFeedbackController list;
        await(list.loadPage(1, true));
        // With no total in the reply, the 10 records received become the total, so the list counts
        // as complete and the scroll below requests nothing.
        QCOMPARE(list.total(), 10);
        QCOMPARE(list.footerText(), QStringLiteral("已加载全部"));
        list.onScroll(1000, 1000);
        QCOMPARE(pagesRequested(), std::vector<int>{1});
    }

    void emptyAndUnreadableRepliesShowNoRecords()
    {
        MyFeedbackController list;
        await(list.loadPage(1, true));
        QVERIFY(list.items().empty());
        QVERIFY(!list.error());

        // A reply whose code gives no error but whose data is a string instead of a list is shown
        // as no records and no error.
        m_service->script({{"path", "/orvanta/feedback/list"}, {"body", {{"code", "10000"}, {"data", "none"}}}});
        await(list.loadPage(1, true));
        QVERIFY(list.items().empty());
        QCOMPARE(list.total(), 0);
        QVERIFY(!list.error());
    }

    void failedFirstPageShowsTheErrorUntilRetried()
    {
        m_service->setState({{"feedbackRecordCount", 3}});
        // Only one request gets this scripted failure: the retry below gets the three records. The
        // reply's msg becomes the error text.
        m_service->script({{"path", "/orvanta/feedback/list"}, {"body", {{"code", "50000"}, {"msg", "服务繁忙"}}}});
        MyFeedbackController list;
        await(list.loadPage(1, true));
        QVERIFY(!list.isLoading());
        QCOMPARE(list.error().value_or(QString()), QStringLiteral("服务繁忙"));
        QVERIFY(list.items().empty());

        await(list.loadPage(1, true)); // "重试"
        QVERIFY(!list.error());
        QCOMPARE(int(list.items().size()), 3);
    }

    void failedFurtherPageIsTriedAgainOnTheNextScroll()
    {
        m_service->setState({{"feedbackRecordCount", 15}});
        MyFeedbackController list;
        await(list.loadPage(1, true));
        // A 502 answers the next list request, which is the page 2 load started by the scroll.
        m_service->script({{"path", "/orvanta/feedback/list"}, {"status", 502}, {"body", Json::object()}});
        scrollToEnd(list);
        QCOMPARE(int(list.items().size()), 10);
        // A failed further page leaves the page number, the records and hasMore as they were and
        // shows no error, only the normal footer.
        QCOMPARE(list.page(), 1);
        QVERIFY(list.hasMore());
        QVERIFY(!list.error());
        QCOMPARE(list.footerText(), QStringLiteral("上拉加载更多"));

        scrollToEnd(list);
        QCOMPARE(int(list.items().size()), 15);
        // The scroll after the failure asks for page 2 again: pages 1, 2, 2, and 10 + 5 = 15
        // records.
        QCOMPARE(pagesRequested(), (std::vector<int>{1, 2, 2}));
    }

    void formatTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Expected local text is computed from a UTC instant, so the rows hold in whatever time
        // zone the test runs.
        const auto localOf = [](const QDateTime &utc) {
            return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
        QTest::newRow("empty") << QString() << QStringLiteral("-");
        QTest::newRow("no zone keeps the digits")
            << QStringLiteral("2026-03-01 09:05:07") << QStringLiteral("2026-03-01 09:05:07");
        QTest::newRow("T and fraction") << QStringLiteral("2026-03-01T09:05:07.250")
                                        << QStringLiteral("2026-03-01 09:05:07");
        QTest::newRow("date alone is midnight")
            << QStringLiteral("2026-03-01") << QStringLiteral("2026-03-01 00:00:00");
        QTest::newRow("Z converted to local")
            << QStringLiteral("2026-03-01T09:05:07Z")
            << localOf(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), QTimeZone::utc()));
        // 09:05:07 at +08:00 is 01:05:07 UTC, which is then shown in local time.
        QTest::newRow("offset converted to local")
            << QStringLiteral("2026-03-01T09:05:07+08:00")
            << localOf(QDateTime(QDate(2026, 3, 1), QTime(1, 5, 7), QTimeZone::utc()));
        QTest::newRow("no date stays as it is") << QStringLiteral("昨天 下午") << QStringLiteral("昨天 下午");
        // Digits that form no real date are returned unchanged, like text with no date.
        QTest::newRow("impossible date stays") << QStringLiteral("2026-13-45") << QStringLiteral("2026-13-45");
    }
    void formatTime()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(MyFeedbackController::formatTime(text), shown);
    }
};

ORVANTA_TEST_MAIN(TestMyFeedbackController)
#include "test_my_feedback_controller.moc"
