// The detail panel of the right sidebar: its header, the body chosen by card
// type and kept per card, the state views, the dialog frame, the filter
// section and the markdown with highlights.
#include "features/result_cards/models/result_card_parser.h"
#include "features/result_cards/public/result_card_detail_panel.h"
#include "features/result_cards/public/result_card_display_config.h"
#include "features/result_cards/result_card_fixture.h"
#include "features/result_cards/ui/documents/contract_review_detail_panel.h"
#include "features/result_cards/ui/documents/written_records_detail_panel.h"
#include "features/result_cards/ui/legal_consult_detail_panel.h"
#include "features/result_cards/ui/result_card_detail_dialog_shell.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_markdown.h"
#include "features/result_cards/ui/search/case_search_detail_panel.h"
#include "features/result_cards/ui/search/legal_provision_detail_panel.h"
#include "features/result_cards/ui/search/result_card_filter_section.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/markdown/link_opener.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/elided_label.h"

#include <QPointer>
#include <QSignalSpy>

using chattest::resultCard;

namespace {

// Finds the header label by its object name, so renaming "detailTitle" breaks these lookups.
QString titleOf(const ResultCardDetailPanel &panel)
{
    return panel.findChild<ui::ElidedLabel *>(QStringLiteral("detailTitle"))->text();
}

// Three categories: the year one with three values (one with count 0), the court one with four,
// and one with no values. That makes seven values in all, which filterSection counts as chips.
ResultCardFilter sampleFilter()
{
    return legaldata::parseFilter(Json::parse(
        R"({"裁判年份":{"2023":12,"2022":8,"2021":0},"法院层级":{"最高人民法院":1,"高级人民法院":4,"中级人民法院":9,"基层人民法院":15},"空类":{}})"));
}

} // namespace

class TestResultCardDetailPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Type matching trims and ignores case. Any other type, including an empty one, gets the empty
    // view with a fixed message.
    void bodyByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("bodyClass");
        QTest::newRow("case search, any case") << " Case_Search "
                                               << "CaseSearchDetailPanel";
        QTest::newRow("capitals") << "CASE_SEARCH"
                                  << "CaseSearchDetailPanel";
        QTest::newRow("provisions") << "fact_search"
                                    << "LegalProvisionDetailPanel";
        QTest::newRow("consultation") << "legal_consult"
                                      << "LegalConsultDetailPanel";
        QTest::newRow("contract") << "contract_review"
                                  << "ContractReviewDetailPanel";
        QTest::newRow("records") << "written_records"
                                 << "WrittenRecordsDetailPanel";
        QTest::newRow("other") << "other"
                               << "ResultCardDetailEmpty";
        QTest::newRow("empty") << ""
                               << "ResultCardDetailEmpty";
    }

    // isSupportedResultCardDetailType must agree with the body the panel builds. Unsupported types
    // also fall back to a generic header title.
    void bodyByType()
    {
        QFETCH(QString, type);
        QFETCH(QString, bodyClass);
        ResultCardDetailPanel panel(resultCard("c1", type));
        QCOMPARE(QString::fromLatin1(panel.body()->metaObject()->className()), bodyClass);
        QCOMPARE(isSupportedResultCardDetailType(type), bodyClass != QLatin1String("ResultCardDetailEmpty"));
        if (bodyClass == QLatin1String("ResultCardDetailEmpty")) {
            QCOMPARE(static_cast<ResultCardDetailEmpty *>(panel.body())->message(),
                     QStringLiteral("暂不支持该类型的结果详情"));
            QCOMPARE(titleOf(panel), QStringLiteral("技能结果"));
        }
    }

    // detailString reads the field only when the detail is an object. A number becomes text and a
    // string is trimmed. Null, a missing field, a non-object detail or no detail at all give empty
    // text.
    void taskIdsFromTheDetail()
    {
        QCOMPARE(ResultCardDetailPanel::detailString(
                     resultCard("a", "case_search", {}, {}, Json::parse(R"({"fetch_id":123})")), "fetch_id"),
                 QStringLiteral("123"));
        QCOMPARE(ResultCardDetailPanel::detailString(
                     resultCard("a", "case_search", {}, {}, Json::parse(R"({"fetch_id":" f "})")), "fetch_id"),
                 QStringLiteral("f"));
        QCOMPARE(ResultCardDetailPanel::detailString(resultCard("a", "case_search", {}, {}, Json("f")), "fetch_id"),
                 QString());
        QCOMPARE(ResultCardDetailPanel::detailString(
                     resultCard("a", "case_search", {}, {}, Json::parse(R"({"fetch_id":null})")), "fetch_id"),
                 QString());
        QCOMPARE(ResultCardDetailPanel::detailString(resultCard("a", "case_search"), "fetch_id"), QString());

        ResultCardDetailPanel search(resultCard("a", "case_search", {}, {}, Json::parse(R"({"fetch_id":123})")));
        // The case search body takes its task id from fetch_id, and the provision body takes it
        // from task_id.
        QCOMPARE(qobject_cast<CaseSearchDetailPanel *>(search.body())->taskId(), QStringLiteral("123"));
        ResultCardDetailPanel provisions(resultCard("b", "fact_search", {}, {}, Json::parse(R"({"task_id":"T-1"})")));
        QCOMPARE(qobject_cast<LegalProvisionDetailPanel *>(provisions.body())->taskId(), QStringLiteral("T-1"));
    }

    // A card held as the head of a huge detail shows what it showed whole:
    // the id of its search, and every risk of a review, read again.
    void hugeCardsShowWhatTheyShowedWhole()
    {
        // There are 2 × (kValuesPerMember/2 + 1) values, at least one more than kValuesPerMember.
        // This is what makes the parsed detail stop being whole, as the isWhole checks below
        // require.
        const int risks = int(ResultCardDetail::kValuesPerMember) / 2 + 1; // two values each
        QByteArray list = "[";
        // risks - 1 repeated entries, then one distinct final entry, so reading that last question
        // proves the panel read past the head.
        for (int i = 1; i < risks; ++i)
            list += "{\"question\":\"违约金过高 " + QByteArray::number(i) + "\"},";
        list += "{\"question\":\"管辖约定不明\"}]";
        // Builds the tool call text of a ShowCard call for the given card type and detail, and
        // returns the parser's result.
        const auto cardOf = [](const QByteArray &type, const QByteArray &detail) {
            return ResultCardParser::tryBuildFromToolCallText(
                "{\"id\":\"call_" + type + "\",\"toolName\":\"ShowCard\",\"input\":{\"card_type\":\"" + type +
                "\",\"detail\":" + detail + "}}");
        };
        const auto review = cardOf("contract_review", "{\"files\":[\"合同.docx\"],\"data\":" + list + "}");
        QVERIFY(review && review->detail && !review->detail->isWhole());
        ResultCardDetailPanel reviewPanel(*review);
        const auto *body = qobject_cast<ContractReviewDetailPanel *>(reviewPanel.body());
        QVERIFY(body);
        // The panel reads the full detail again, so it sees every risk and the files list, not
        // just what the head held.
        QCOMPARE(body->data().items.size(), risks);
        QCOMPARE(body->data().items.last().question, QStringLiteral("管辖约定不明"));
        QCOMPARE(body->data().files, QStringList{QStringLiteral("合同.docx")});

        // fetch_id sits after the long list, so it is found only if the detail is read beyond its
        // head.
        const auto search = cardOf("case_search", "{\"cases\":" + list + ",\"fetch_id\":\"fetch_7\"}");
        QVERIFY(search && search->detail && !search->detail->isWhole());
        ResultCardDetailPanel searchPanel(*search);
        QCOMPARE(qobject_cast<CaseSearchDetailPanel *>(searchPanel.body())->taskId(), QStringLiteral("fetch_7"));
    }

    // An empty title falls back to the type's default, and a summary of only blanks hides the
    // summary label. A later setCard for the same card updates both, using trimmed text.
    void headerFallbacks()
    {
        ResultCardDetailPanel panel(resultCard("c1", "legal_consult", QString(), QStringLiteral("   ")));
        QCOMPARE(titleOf(panel), QStringLiteral("法律咨询已生成"));
        QVERIFY(!panel.findChild<ui::ElidedLabel *>(QStringLiteral("detailSummary"))->isVisibleTo(&panel));
        panel.setCard(resultCard("c1", "legal_consult", QStringLiteral(" 劳动合同咨询 "), QStringLiteral("要点")));
        QCOMPARE(titleOf(panel), QStringLiteral("劳动合同咨询"));
        QVERIFY(panel.findChild<ui::ElidedLabel *>(QStringLiteral("detailSummary"))->isVisibleTo(&panel));
    }

    // setCard with the same id keeps the existing body widget. A different id deletes it, which
    // the QPointer shows by going null, and builds a new one. The file path joins the workspace
    // directory with the detail's name, and setWorkspaceDir updates the body already shown.
    void bodyBelongsToOneCard()
    {
        ResultCardDetailPanel panel(resultCard("A", "written_records", {}, {}, Json("a.docx")), QStringLiteral("/w"));
        QPointer<QWidget> first = panel.body();
        panel.setCard(resultCard("A", "written_records", QStringLiteral("新标题"), {}, Json("a.docx")));
        QCOMPARE(panel.body(), first.data());
        panel.setCard(resultCard("B", "written_records", {}, {}, Json("b.docx")));
        QVERIFY(first.isNull());
        auto *records = qobject_cast<WrittenRecordsDetailPanel *>(panel.body());
        QVERIFY(records);
        QCOMPARE(records->resolvedPath(), QStringLiteral("/w/b.docx"));
        panel.setWorkspaceDir(QStringLiteral("/v"));
        QCOMPARE(records->resolvedPath(), QStringLiteral("/v/b.docx"));
    }

    // content turns a number into text, gives empty for null, and trims a plain string. A detail
    // that is a list shows the empty view with its message.
    void consultationText()
    {
        QCOMPARE(LegalConsultDetailPanel::content(Json::parse(R"({"content":42})")), QStringLiteral("42"));
        QCOMPARE(LegalConsultDetailPanel::content(Json::parse(R"({"content":null})")), QString());
        QCOMPARE(LegalConsultDetailPanel::content(Json(" 文本 ")), QStringLiteral("文本"));
        LegalConsultDetailPanel list(Json::parse("[1]"));
        QCOMPARE(list.findChild<ResultCardDetailEmpty *>()->message(), QStringLiteral("暂无咨询内容"));
    }

    void stateViews()
    {
        int retries = 0;
        ResultCardDetailError error(QStringLiteral("类案检索结果加载失败"), [&] { ++retries; });
        error.resize(360, 240);
        error.show();
        QTest::mouseClick(error.findChild<ui::Button *>(QStringLiteral("retryButton")), Qt::LeftButton);
        QCOMPARE(retries, 1);
        // Focus is cleared after the click, so the screenshot does not depend on focus drawing.
        error.findChild<ui::Button *>(QStringLiteral("retryButton"))->clearFocus();
        ORVANTA_VERIFY_SCREENSHOT(error, QSize(360, 240), "result_card_states", "error");
        ResultCardDetailLoading loading(QStringLiteral("类案检索中..."));
        ORVANTA_VERIFY_SCREENSHOT(loading, QSize(360, 200), "result_card_states", "loading");
        ResultCardDetailEmpty empty(QStringLiteral("暂无案例数据"));
        ORVANTA_VERIFY_SCREENSHOT(empty, QSize(360, 200), "result_card_states", "empty");
    }

    void dialogWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("dialogWidth");
        QTest::newRow("narrow window") << 600 << 552;
        QTest::newRow("wide window") << 1400 << 760;
    }

    // At 600 the dialog comes out at 552 pixels. At 1400 it is 760 wide, well short of the window.
    void dialogWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, dialogWidth);
        QWidget window;
        window.resize(windowWidth, 900);
        window.show();
        auto *dialog =
            new ResultCardDetailDialogShell(QStringLiteral("张某与李某买卖合同纠纷案"), "gavel_outlined"_icon);
        auto *body = new QWidget;
        // A body taller than the window forces the height limit: at most 900 × 0.82 = 738 pixels.
        body->setMinimumHeight(2000);
        dialog->setBody(body);
        auto shown = ui::showDialog(&window, dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->width(), dialogWidth);
        QVERIFY(dialog->height() <= int(900 * 0.82));
        // reject resolves the task returned by showDialog with the closed status.
        dialog->reject();
        QVERIFY(testsupport::await(std::move(shown)) == ui::DialogStatus::closed);
    }

    // An empty filter hides the section. The badge counts every selected key given, 3 here,
    // including gone__x, which matches no value. The section starts collapsed.
    void filterSection()
    {
        ResultCardFilterSection section;
        section.setFilter({}, {});
        QVERIFY(section.isHidden());
        section.setFilter(sampleFilter(), {QStringLiteral("裁判年份__2023"), QStringLiteral("法院层级__中级人民法院"),
                                           QStringLiteral("gone__x")});
        QVERIFY(!section.isHidden());
        QCOMPARE(section.badgeText(), QStringLiteral("3"));
        QVERIFY(!section.isExpanded());
        section.resize(400, section.sizeHint().height());
        section.show();
        ORVANTA_VERIFY_SCREENSHOT(section, QSize(400, 40), "result_card_filter", "collapsed");

        // A click on the header expands the section. The 3 + 4 values give seven chips, and the
        // empty category adds none. The chip for a selected key shows as selected.
        QTest::mouseClick(section.findChild<QWidget *>(QStringLiteral("filterHeader")), Qt::LeftButton);
        QVERIFY(section.isExpanded());
        const auto chips = section.findChildren<ui::Chip *>(QStringLiteral("filterChip"));
        QCOMPARE(chips.size(), 7);
        QCOMPARE(chips[0]->text(), QStringLiteral("2023"));
        QVERIFY(chips[0]->isSelected());
        QVERIFY(!chips[1]->isSelected());
        QSignalSpy toggled(&section, &ResultCardFilterSection::chipToggled);
        // A click emits the chip's category__value key.
        QTest::mouseClick(chips[1], Qt::LeftButton);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled[0][0].toString(), QStringLiteral("裁判年份__2022"));
        QVERIFY(!chips[1]->isSelected()); // the panel decides
        ORVANTA_VERIFY_SCREENSHOT(section, QSize(400, 180), "result_card_filter", "expanded");

        // Categories without values keep the header and show nothing.
        ResultCardFilterSection bare;
        // Categories with no values still keep the section visible.
        bare.setFilter(legaldata::parseFilter(Json::parse(R"({"A":{},"B":{}})")), {});
        QVERIFY(!bare.isHidden());
        bare.setExpanded(true);
        QVERIFY(bare.findChildren<ui::Chip *>().isEmpty());
    }

    void markdownView()
    {
        QList<QUrl> opened;
        // The test opener records each URL and reports success, so no real link is opened.
        link_opener::setOpenerForTesting([&](const QUrl &url) {
            opened << url;
            return true;
        });
        const QString text = QStringLiteral(
            "## 咨询意见\n\n根据《民法典》第五百七十七条，当事人一方不履行合同义务的，应当承担<mark>**违约责任**</mark>。"
            "本案中，被告<mark>逾期付款</mark>已构成违约。\n\n"
            "> 提示：以上意见仅供参考。\n\n"
            "1. 保留书面证据\n2. 及时发出催告函\n\n详见 [裁判文书网](https://example.org/case)，或 `合同法` 相关条款。");
        Json detail = Json::object();
        detail["content"] = json::toStd(text);
        LegalConsultDetailPanel panel(detail);
        ORVANTA_VERIFY_SCREENSHOT(panel, QSize(420, 460), "legal_consult_panel", "markdown_with_marks");

        // A standalone view renders mark highlights at size 12.5. heightForWidth must give a
        // positive height for the wrapped text.
        ResultCardMarkdown hit(
            QStringLiteral(
                "本院认为，双方签订的<mark>买卖合同</mark>系真实意思表示，被告应当承担<mark>违约责任</mark>。"),
            theme::palette::textBody, 12.5);
        ORVANTA_VERIFY_SCREENSHOT(hit, QSize(360, 60), "result_card_markdown", "hit_paragraph");
        QVERIFY(hit.heightForWidth(360) > 0);

        // A click on the link reaches the opener.
        auto *view = panel.findChild<ResultCardMarkdown *>();
        QVERIFY(view);
        panel.resize(420, 460);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Steps over a grid until the cursor turns into a pointing hand, since the link's position
        // depends on the layout. The search stops at the first hit.
        QPoint link;
        for (int y = 4; y < view->height() && link.isNull(); y += 6)
            for (int x = 4; x < view->width() && link.isNull(); x += 8) {
                QTest::mouseMove(view, QPoint(x, y));
                if (view->cursor().shape() == Qt::PointingHandCursor)
                    link = QPoint(x, y);
            }
        QVERIFY(!link.isNull());
        QTest::mouseClick(view, Qt::LeftButton, {}, link);
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/case"))});
        // Clears the opener, so later cases do not record into a list that has gone out of scope.
        link_opener::setOpenerForTesting({});
    }

    void panelScreens()
    {
        ResultCardDetailPanel consult(resultCard(
            "c1", "legal_consult", QStringLiteral("劳动合同解除咨询"),
            QStringLiteral("用人单位单方解除劳动合同的法律风险分析"),
            Json::parse(R"({"content":"用人单位解除劳动合同应当具备<mark>法定事由</mark>，并依法支付经济补偿。"})")));
        ORVANTA_VERIFY_SCREENSHOT(consult, QSize(420, 320), "result_card_detail_panel", "legal_consult");
        ResultCardDetailPanel unknown(resultCard("c2", "other"));
        ORVANTA_VERIFY_SCREENSHOT(unknown, QSize(420, 320), "result_card_detail_panel", "unsupported_type");
        // An empty fetch_id still builds a case search body. Its screenshot shows the state with
        // no task.
        ResultCardDetailPanel search(
            resultCard("c3", "case_search", QString(), QString(), Json::parse(R"({"fetch_id":""})")));
        ORVANTA_VERIFY_SCREENSHOT(search, QSize(420, 320), "result_card_detail_panel", "case_search_without_task");
        ResultCardDetailPanel review(resultCard(
            "c4", "contract_review", QStringLiteral("采购合同审查"), QString(),
            Json::parse(
                R"([{"question":"付款期限","type":"modify","locate_content":"30日","modify_content":"15日"}])")));
        ORVANTA_VERIFY_SCREENSHOT(review, QSize(420, 400), "result_card_detail_panel", "contract_review");
        // Content of blanks only counts as none and shows the empty consultation message.
        ResultCardDetailPanel noConsult(resultCard("c5", "legal_consult", QStringLiteral("劳动合同解除咨询"), QString(),
                                                   Json::parse(R"({"content":"  "})")));
        QCOMPARE(noConsult.findChild<ResultCardDetailEmpty *>()->message(), QStringLiteral("暂无咨询内容"));
        ORVANTA_VERIFY_SCREENSHOT(noConsult, QSize(420, 320), "result_card_detail_panel", "legal_consult_empty");
        // An empty task_id for a provision search shows the missing task id message instead of a
        // search.
        ResultCardDetailPanel provisions(
            resultCard("c6", "fact_search", QString(), QString(), Json::parse(R"({"task_id":""})")));
        QCOMPARE(provisions.findChild<ResultCardDetailEmpty *>()->message(), QStringLiteral("缺少法条检索任务标识"));
        ORVANTA_VERIFY_SCREENSHOT(provisions, QSize(420, 320), "result_card_detail_panel", "fact_search_without_task");
    }
};

ORVANTA_TEST_MAIN(TestResultCardDetailPanel)
#include "test_result_card_detail_panel.moc"
