// The case search and provision search bodies and their dialogs against the
// stand-in service: polling, filters, paging, a card switch, locating the
// cited article and the full-text search.
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "features/result_cards/public/result_card_detail_panel.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/search/case_search_detail_dialog.h"
#include "features/result_cards/ui/search/case_search_detail_panel.h"
#include "features/result_cards/ui/search/legal_content_search.h"
#include "features/result_cards/ui/search/legal_provision_content_dialog.h"
#include "features/result_cards/ui/search/legal_provision_detail_panel.h"
#include "features/result_cards/ui/search/result_card_filter_section.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/scroll_bar_shown.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "ui/lists/recycling_list_view.h"
#include "ui/look/motion.h"
#include "ui/widgets/chip.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Collects an object's keys in the order its iteration yields them; the caller compares against an
// exact list, so the order counts as well as the set.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

void clickChip(QWidget *panel, const QString &key)
{
    // Expands the filter section when it is collapsed, then clicks the first filterChip whose
    // filterKey property equals key, as in Y__2023.
    auto *section = panel->findChild<ResultCardFilterSection *>();
    QVERIFY(section);
    if (!section->isExpanded())
        section->setExpanded(true);
    for (auto *chip : section->findChildren<ui::Chip *>(QStringLiteral("filterChip")))
        if (chip->property("filterKey").toString() == key) {
            QTest::mouseClick(chip, Qt::LeftButton);
            return;
        }
    // When no chip matches, the test fails and the message names the key.
    QFAIL(qPrintable(QStringLiteral("no chip ") + key));
}

QString footerText(QWidget *panel)
{
    // Returns the text of the first footerText label shown within the panel, or an empty string
    // when none is shown.
    for (auto *label : panel->findChildren<QLabel *>(QStringLiteral("footerText")))
        if (label->isVisibleTo(panel))
            return label->text();
    return QString();
}

// A case_search card whose detail holds only the given fetch_id, which is enough for the detail
// panel to start polling it.
ResultCardData searchCard(const QString &id, const QString &fetchId)
{
    ResultCardData c;
    c.id = id;
    c.cardType = QStringLiteral("case_search");
    c.detail = ResultCardDetail::of(Json::parse(json::toStd(QStringLiteral("{\"fetch_id\":\"%1\"}").arg(fetchId))));
    return c;
}

// The message of the empty view a panel shows, if any.
QString shownEmptyMessage(const QWidget &panel)
{
    // Only views visible within the panel count, so a hidden one left in the tree gives no
    // message.
    for (ResultCardDetailEmpty *empty : panel.findChildren<ResultCardDetailEmpty *>())
        if (empty->isVisibleTo(&panel))
            return empty->message();
    return QString();
}

// The colour a label's text is drawn in: the most frequent of the colours
// clearly apart from the backdrop (the pixels a glyph's stroke covers whole).
QColor drawnInk(QWidget *label)
{
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The top-left pixel is taken as the backdrop.
    const QColor backdrop = image.pixelColor(0, 0);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as ink only when it is at least 60 lightness darker than the
            // backdrop, which leaves out most anti-aliased edge pixels blended with it.
            if (c.lightness() < backdrop.lightness() - 60)
                ++counts[c.rgb()];
        }
    // With no dark pixel at all, the backdrop colour comes back.
    QRgb ink = backdrop.rgb();
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ink = it.key();
        }
    return QColor(ink);
}

// Compares red, green and blue each within the tolerance, ignoring alpha. With a tolerance of 6,
// (100,100,100) matches (106,94,100) but not (107,100,100).
bool sameColour(const QColor &a, theme::Color b, int tolerance = 6)
{
    const QColor e = b;
    return qAbs(a.red() - e.red()) <= tolerance && qAbs(a.green() - e.green()) <= tolerance &&
           qAbs(a.blue() - e.blue()) <= tolerance;
}

} // namespace

// The service process lives for the whole run; each test reads only the requests made since its
// own init.
class TestResultCardSearchPanels : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    size_t m_since = 0; // requests of earlier tests are left out

    // Returns the JSON bodies of the requests to path made since m_since.
    std::vector<Json> sent(const QString &path) const
    {
        std::vector<Json> bodies;
        for (const Json &line : m_service->requestsTo(path, m_since))
            bodies.push_back(line["json"]);
        return bodies;
    }
    size_t countFor(const QString &path, const char *key, const std::string &id) const
    {
        // Counts the bodies whose key equals id. A missing key reads as an empty string, so an
        // empty id also counts bodies without the key.
        size_t n = 0;
        for (const Json &body : sent(path))
            if (body.value(key, std::string()) == id)
                ++n;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The service is started and the API base pointed at it through the environment before any
        // panel exists. A token and its type are stored ahead of the first request.
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl().toUtf8());
        testsupport::await(SecretStore::write(QStringLiteral("token"), QStringLiteral("search-test-token")));
        Preferences::setValue(QStringLiteral("token_type"), QStringLiteral("Bearer"));
        // Scrolls jump instead of animating, so pictures do not depend on timing.
        ui::setAnimationsFrozen(true);
        // A 20 ms poll interval keeps the polling tests short; the 150 ms wait below spans several
        // intervals.
        CaseSearchDetailPanel::setPollIntervalForTesting(20ms);
        LegalProvisionDetailPanel::setPollIntervalForTesting(20ms);
    }

    void init()
    {
        // Resets the service state and moves m_since past every request so far, so sent() and
        // countFor() see only this test's requests.
        m_service->reset();
        m_since = m_service->requests().size();
    }

    void articleLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("article");
        // Digit labels, with or without 第, 条 or blanks, find 第12条 at index 11. The Chinese numeral
        // label matches 第十二条 at index 20 as written, rather than being read as 12. An unknown or
        // empty label gives -1.
        QTest::newRow("digits") << "12" << 11;
        QTest::newRow("prefixed") << "第12" << 11;
        QTest::newRow("suffixed") << "12条" << 11;
        QTest::newRow("blanks") << "  12 " << 11;
        QTest::newRow("chinese numerals exact") << "第十二条" << 20;
        QTest::newRow("no such article") << "第99条" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void articleLabels()
    {
        QFETCH(QString, label);
        QFETCH(int, article);
        QList<LegalArticle> articles;
        // Articles 第1条 to 第20条 sit at indices 0 to 19, and 第十二条 sits at index 20.
        for (int k = 1; k <= 20; ++k)
            articles << LegalArticle{QStringLiteral("第%1条").arg(k), QString()};
        articles << LegalArticle{QStringLiteral("第十二条"), QString()};
        QCOMPARE(LegalContentSearch::locate(articles, label), article);
    }

    void validityBadges()
    {
        // Each validity text maps to a pair of colours, and each check ties one member of the pair
        // to a theme colour; 现行有效 and 有效 share the same first colour.
        QVERIFY(LegalProvisionDetailPanel::validityColors(QStringLiteral("现行有效")).first ==
                theme::palette::greenCheck);
        QVERIFY(LegalProvisionDetailPanel::validityColors(QStringLiteral("有效")).first == theme::palette::greenCheck);
        QVERIFY(LegalProvisionDetailPanel::validityColors(QStringLiteral("已废止")).second == theme::Color{0xFFFCEBEC});
        QVERIFY(LegalProvisionDetailPanel::validityColors(QStringLiteral("已修改")).first == theme::palette::blue);
        QVERIFY(LegalProvisionDetailPanel::validityColors(QStringLiteral("失效")).first == theme::palette::orange);
    }

    void searchMovesThroughHits()
    {
        LegalContentSearch search;
        // 合同 occurs three times in the text of article index 1 and once in the label of article
        // index 4, so there are four hits, the first in article 1.
        search.setContent(
            {{"第1条", "无"}, {"第2条", "合同 合同 合同"}, {"第3条", ""}, {"第4条", "x"}, {"合同条", "y"}});
        search.setQuery(QStringLiteral("合同"));
        QCOMPARE(search.counter(), QStringLiteral("1/4"));
        QCOMPARE(search.currentArticle(), 1);
        search.next();
        search.next();
        search.next();
        // After three steps the counter reaches the last hit, the one in article 4's label.
        QCOMPARE(search.counter(), QStringLiteral("4/4"));
        QCOMPARE(search.currentArticle(), 4);
        QCOMPARE(search.matches().last().field, LegalContentMatch::Field::order);
        // Stepping past the last hit wraps to the first, and stepping back from the first wraps to
        // the last.
        search.next();
        QCOMPARE(search.counter(), QStringLiteral("1/4"));
        search.previous();
        QCOMPARE(search.counter(), QStringLiteral("4/4"));

        search.setContent({{"", "aaaa AAAA"}});
        search.setQuery(QStringLiteral("AA"));
        // Matching ignores case and does not overlap: aaaa holds two AA hits and AAAA two more,
        // four in all.
        QCOMPARE(search.matches().size(), 4);
        // The text is cut into one span per hit; the first is marked as the current hit and the
        // second as a plain hit.
        const auto spans = search.spans(QStringLiteral("aaaa"), 0, LegalContentMatch::Field::content);
        QCOMPARE(spans.size(), 2);
        QCOMPARE(spans[0].kind, LegalTextSpan::Kind::current);
        QCOMPARE(spans[1].kind, LegalTextSpan::Kind::hit);
        // A query of blanks clears the hits: the counter reads 0/0 and the text stays one span.
        search.setQuery(QStringLiteral("   "));
        QCOMPARE(search.counter(), QStringLiteral("0/0"));
        QCOMPARE(search.spans(QStringLiteral("aaaa"), 0, LegalContentMatch::Field::content).size(), 1);
    }

    void caseSearchPollsThenPages()
    {
        // Three running answers come before the results, with two filters and 40 cases in all.
        m_service->setState({{"legalRunningPolls", 3},
                             {"legalCaseFilter", {{"Y", {"2023", "2022", "2021"}}, {"C", {"top", "mid"}}}},
                             {"legalCaseTotal", 40}});
        const QString path = ResultCardDetailApi::caseContentSearchPath();
        CaseSearchDetailPanel panel(QStringLiteral("F-1"));
        panel.resize(420, 700);
        panel.show();
        QVERIFY(panel.findChild<ResultCardDetailLoading *>());
        // Ten items on show means the first page of results has arrived.
        QTRY_COMPARE(panel.pages().items().size(), 10);
        const auto bodies = sent(path);
        // Three running polls plus the one that returned results make four requests. Each is for
        // page 1, has no conditions and carries exactly these keys.
        QCOMPARE(bodies.size(), size_t(4));
        for (const Json &body : bodies) {
            QCOMPARE(keysOf(body), (QStringList{"fetch_id", "page_num", "page_size", "conditions", "timeStamp"}));
            QCOMPARE(body["page_num"], Json(1));
            QCOMPARE(body["conditions"], Json::array());
        }

        // Chips in the order tapped, each reload finished before the next tap.
        clickChip(&panel, QStringLiteral("Y__2023"));
        QTRY_VERIFY(!panel.pages().isLoading());
        clickChip(&panel, QStringLiteral("C__top"));
        QTRY_VERIFY(!panel.pages().isLoading());
        clickChip(&panel, QStringLiteral("Y__2022"));
        QTRY_VERIFY(!panel.pages().isLoading());
        // The conditions group values by filter, in the order each filter was first tapped: 2023
        // and 2022 under Y, then top under C.
        QCOMPARE(json::dumpString(sent(path).back()["conditions"]),
                 QStringLiteral(R"([{"Y":["2023","2022"]},{"C":["top"]}])"));
        // The badge counts the chosen chips: three.
        QCOMPARE(panel.findChild<ResultCardFilterSection *>()->badgeText(), QStringLiteral("3"));

        // Clearing the choice brings back all pages; scrolling to the end asks for page 2.
        clickChip(&panel, QStringLiteral("Y__2023"));
        QTRY_VERIFY(!panel.pages().isLoading());
        clickChip(&panel, QStringLiteral("C__top"));
        QTRY_VERIFY(!panel.pages().isLoading());
        clickChip(&panel, QStringLiteral("Y__2022"));
        QTRY_VERIFY(!panel.pages().isLoading());
        // With every chip cleared, the total is 40 again.
        QCOMPARE(panel.pages().total(), qint64(40));
        auto *list = panel.listView();
        // Waits until the list can scroll, then asks for more, as scrolling near the end would.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        Q_EMIT list->scrolledNearEnd();
        // Pages hold ten items, so page 2 brings the list to 20.
        QTRY_COMPARE(panel.pages().items().size(), 20);
        QCOMPARE(sent(path).back()["page_num"], Json(2));
    }

    void anotherCardStopsThePolling()
    {
        // The search does not finish within the test, so card A keeps polling until the card
        // switch.
        m_service->setState({{"legalRunningPolls", 100000}});
        const QString path = ResultCardDetailApi::caseContentSearchPath();
        ResultCardDetailPanel panel(searchCard(QStringLiteral("A"), QStringLiteral("task-A")));
        panel.resize(420, 600);
        panel.show();
        QTRY_VERIFY(countFor(path, "fetch_id", "task-A") >= 3);
        panel.setCard(searchCard(QStringLiteral("B"), QStringLiteral("task-B")));
        QTRY_VERIFY(countFor(path, "fetch_id", "task-B") >= 3);
        // Once B has polled three times, A's count is read; it must stay the same through 150 ms,
        // over seven 20 ms intervals.
        const size_t stopped = countFor(path, "fetch_id", "task-A");
        QTest::qWait(150);
        QCOMPARE(countFor(path, "fetch_id", "task-A"), stopped);
        const Json first = [&] {
            for (const Json &b : sent(path))
                if (b["fetch_id"] == "task-B")
                    return b;
            return Json();
        }();
        // B's first request asks for page 1.
        QCOMPARE(first["page_num"], Json(1));
    }

    void caseSearchFailureAndRetry()
    {
        // The service answers this fetch id with a failure, and the panel shows the error view
        // with its message.
        CaseSearchDetailPanel failed(QStringLiteral("failed-x"));
        failed.show();
        QTRY_VERIFY(failed.findChild<ResultCardDetailError *>());
        QCOMPARE(failed.findChild<ResultCardDetailError *>()->message(), QStringLiteral("类案检索结果加载失败"));
        CaseSearchDetailPanel blank{QString()};
        // A blank fetch id shows the empty view right away.
        QCOMPARE(blank.findChild<ResultCardDetailEmpty *>()->message(), QStringLiteral("缺少类案检索任务标识"));
        // Only the failed task was asked for (an earlier test's last poll may still arrive).
        QCOMPARE(countFor(ResultCardDetailApi::caseContentSearchPath(), "fetch_id", "failed-x"), size_t(1));
        // No request went out with an empty or missing fetch_id.
        QCOMPARE(countFor(ResultCardDetailApi::caseContentSearchPath(), "fetch_id", ""), size_t(0));
    }

    void provisionPagesUpToTheTotal()
    {
        // The provision search is expected to hold 23 items, so pages of 10 bring the list to 10,
        // 20 and 23.
        const QString path = ResultCardDetailApi::provisionSearchPath();
        LegalProvisionDetailPanel panel(QStringLiteral("T-23"));
        panel.resize(420, 500);
        panel.show();
        QTRY_COMPARE(panel.pages().items().size(), 10);
        auto *list = panel.listView();
        // Three near-end signals, for pages 2 to 4, each sent once the previous load has ended.
        for (int page = 2; page <= 4; ++page) {
            QTRY_VERIFY(!panel.pages().isLoadingMore());
            Q_EMIT list->scrolledNearEnd();
            QTest::qWait(50);
        }
        QTRY_COMPARE(panel.pages().items().size(), 23);
        // A further signal once all 23 items are shown must not ask for more.
        Q_EMIT list->scrolledNearEnd();
        QTest::qWait(100);
        QStringList pages;
        for (const Json &body : sent(path))
            pages << QString::number(body["pageNum"].get<int>());
        // Only pages 1 to 3 were asked for, so no request went past the total; note the key here
        // is pageNum, not page_num.
        QCOMPARE(pages, (QStringList{"1", "2", "3"}));
        list->scrollToBottom();
        // The footer reports all 23 items once the list is scrolled to the bottom.
        QTRY_COMPARE(footerText(&panel), QStringLiteral("已加载全部 23 条数据"));
    }

    void contentDialogLocatesAndSearches()
    {
        QWidget window;
        window.resize(1000, 800);
        window.show();
        // As the provision panel opens it: the law of LAW-1 at the article it cites.
        auto *dialog = new LegalProvisionContentDialog(QStringLiteral("LAW-1"), QStringLiteral("民法典"),
                                                       QStringLiteral("第五百七十七条"));
        auto shown = ui::showDialog(&window, dialog);
        QTRY_VERIFY(dialog->content().has_value());
        // A long law: the dialog takes its share of the window, the search bar
        // stays put and the articles scroll below it.
        QTRY_COMPARE(dialog->height(), int(800 * 0.82));
        // The dialog's own scroll area has nothing to scroll; only the article area below the
        // search bar does.
        QCOMPARE(dialog->findChild<QScrollArea *>(QStringLiteral("dialogScroll"))->verticalScrollBar()->maximum(), 0);
        QVERIFY(dialog->articleScroll()->verticalScrollBar()->maximum() > 0);
        // The cited 第五百七十七条 is located at article index 11 and scrolled to, so the article scroll
        // moves off the top.
        QCOMPARE(dialog->locatedArticle(), 11);
        QTRY_VERIFY(dialog->articleScroll()->verticalScrollBar()->value() > 0);
        auto *block = dialog->articleBlock(11);
        QVERIFY(block->findChild<QLabel *>(QStringLiteral("articleLabel"))
                    ->text()
                    .contains(QStringLiteral("第五百七十七条")));

        dialog->searchField()->setText(QStringLiteral("第二条"));
        // The counter updates as soon as the text is set, with no further step.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("searchCounter"))->text(), QStringLiteral("1/1"));
        dialog->reject();
        testsupport::await(std::move(shown));

        // The next content request gets this one-article law instead of the default.
        m_service->script(
            {{"path", json::toStd(ResultCardDetailApi::legalContentPath())},
             {"body",
              {{"code", "10000"},
               {"data", {{"factName", "测试法"}, {"data", {{{"factOrder", "第1条"}, {"content", "aaaa"}}}}}}}}});
        auto *second = new LegalProvisionContentDialog(QStringLiteral("LAW-2"), QString(), QString());
        auto shownAgain = ui::showDialog(&window, second);
        QTRY_VERIFY(second->content().has_value());
        // A one-article law: as high as its content, nothing to scroll.
        QTRY_COMPARE(second->height(), second->preferredHeight(second->width()));
        // Its height sits between 240 and the 656 cap.
        QVERIFY(second->height() > 240 && second->height() < int(800 * 0.82));
        QCOMPARE(second->articleScroll()->verticalScrollBar()->maximum(), 0);
        second->searchField()->setText(QStringLiteral("aa"));
        auto *counter = second->findChild<QLabel *>(QStringLiteral("searchCounter"));
        // aa occurs twice in aaaa without overlapping; goNext and goPrevious wrap at both ends.
        QCOMPARE(counter->text(), QStringLiteral("1/2"));
        second->goNext();
        QCOMPARE(counter->text(), QStringLiteral("2/2"));
        second->goNext();
        QCOMPARE(counter->text(), QStringLiteral("1/2"));
        second->goPrevious();
        QCOMPARE(counter->text(), QStringLiteral("2/2"));
        second->reject();
        testsupport::await(std::move(shownAgain));

        // A blank law id fails at once without a request.
        const size_t before = sent(ResultCardDetailApi::legalContentPath()).size();
        LegalProvisionContentDialog blank(QStringLiteral("  "), QString(), QString());
        QVERIFY(blank.hasError());
        QCOMPARE(sent(ResultCardDetailApi::legalContentPath()).size(), before);
    }

    void caseDialogWalksToSimilarCases()
    {
        QWidget window;
        window.resize(1000, 800);
        window.show();
        auto *dialog = new CaseSearchDetailDialog(QStringLiteral("C-1"), QStringLiteral("给定名称"));
        auto shown = ui::showDialog(&window, dialog);
        // The loading area first, then the detail, longer than the room.
        QTRY_COMPARE(dialog->height(), dialog->preferredHeight(dialog->width()));
        QVERIFY(dialog->height() > 320);
        QTRY_VERIFY(!dialog->isSimilarLoading());
        // Once the similar cases are in, the body is taller than the room and the dialog stops at
        // 656.
        QTRY_COMPARE(dialog->height(), int(800 * 0.82));
        QCOMPARE(dialog->detail()->sections.size(), 4);
        QCOMPARE(dialog->similarCases().size(), 3);
        // Opening a similar case switches the current id at once and starts loading it.
        dialog->openSimilar(dialog->similarCases()[0]);
        QCOMPARE(dialog->currentCaseId(), QStringLiteral("C-1-S1"));
        QVERIFY(dialog->isLoading());
        QTRY_VERIFY(!dialog->isSimilarLoading());
        QCOMPARE(dialog->detail()->caseId, QStringLiteral("C-1-S1"));
        const size_t requests = sent(ResultCardDetailApi::caseDetailSearchPath()).size();
        // Opening the case already shown sends no new detail request.
        dialog->openSimilar(SimilarCaseItem{QStringLiteral("C-1-S1"), {}, {}, {}, {}});
        QCOMPARE(sent(ResultCardDetailApi::caseDetailSearchPath()).size(), requests);
        dialog->reject();
        testsupport::await(std::move(shown));

        CaseSearchDetailDialog blank{QString(), QString()};
        // Without a case id, the dialog is in error from the start.
        QVERIFY(blank.hasError());
    }

    // Each text of a result card is drawn in its own colour, not in the
    // colour a surrounding style sheet or palette gives every label.
    void resultCardTextColours()
    {
        m_service->setState({{"legalCaseTotal", 12}});
        CaseSearchDetailPanel cases(QStringLiteral("F-colours"));
        cases.resize(420, 760);
        cases.show();
        QTRY_COMPARE(cases.pages().items().size(), 10);
        LegalProvisionDetailPanel provisions(QStringLiteral("T-colours"));
        provisions.resize(420, 760);
        provisions.show();
        QTRY_COMPARE(provisions.pages().items().size(), 10);
        // Each entry names a panel, the object name of a label in it, and the theme colour its
        // text should be drawn in.
        const struct {
            QWidget *panel;
            const char *label;
            theme::Color colour;
        } cases_[] = {
            {&cases, "caseProgram", theme::resultCard::caseSearch},
            {&cases, "caseName", theme::palette::textDark},
            {&cases, "caseMeta", theme::palette::textTertiary},
            {&provisions, "lawName", theme::palette::textDark},
            {&provisions, "provisionMeta", theme::palette::textTertiary},
            {&provisions, "provisionExcerpt", theme::palette::textSecondary},
        };
        for (const auto &c : cases_) {
            QWidget *label = nullptr;
            // Only a visible widget with the name is checked, and the first one found is used.
            for (auto *candidate : c.panel->findChildren<QWidget *>(QString::fromLatin1(c.label)))
                if (candidate->isVisible()) {
                    label = candidate;
                    break;
                }
            QVERIFY2(label, c.label);
            const QColor ink = drawnInk(label);
            QVERIFY2(sameColour(ink, c.colour),
                     qPrintable(QStringLiteral("%1 drawn in %2, not %3")
                                    .arg(QString::fromLatin1(c.label), ink.name(), QColor(c.colour).name())));
        }
    }

    void screens()
    {
        m_service->setState({{"legalCaseTotal", 12}});
        // These panels are not shown; processEvents before each shot lets pending events reach the
        // widget first.
        CaseSearchDetailPanel cases(QStringLiteral("F-shot"));
        cases.resize(420, 760);
        QTRY_COMPARE(cases.pages().items().size(), 10);
        QCoreApplication::processEvents();
        ORVANTA_VERIFY_SCREENSHOT(cases, QSize(420, 760), "case_search_panel", "first_page");
        LegalProvisionDetailPanel provisions(QStringLiteral("T-shot"));
        provisions.resize(420, 760);
        QTRY_COMPARE(provisions.pages().items().size(), 10);
        QCoreApplication::processEvents();
        ORVANTA_VERIFY_SCREENSHOT(provisions, QSize(420, 760), "legal_provision_panel", "first_page");

        QWidget window;
        window.resize(900, 760);
        window.show();
        // A case id with no name given.
        auto *caseDialog = new CaseSearchDetailDialog(QStringLiteral("(2023)京0105民初8821号"), QString());
        auto shownCase = ui::showDialog(&window, caseDialog);
        QTRY_VERIFY(!caseDialog->isSimilarLoading());
        // The body is taller than the dialog: its bar shows, at the top.
        auto *caseScroll = caseDialog->findChild<QScrollArea *>(QStringLiteral("dialogScroll"));
        QTRY_VERIFY(testsupport::shownVerticalBar(caseScroll));
        QCOMPARE(caseScroll->verticalScrollBar()->value(), 0);
        ORVANTA_VERIFY_SCREENSHOT(window, QSize(900, 760), "case_search_dialog", "detail");
        // Scrolled to its end, the whole body has been seen: the last similar
        // case ends inside the viewport, under the bar's thumb at the bottom.
        caseScroll->verticalScrollBar()->setValue(caseScroll->verticalScrollBar()->maximum());
        const QList<QWidget *> similarCards = caseDialog->findChildren<QWidget *>(QStringLiteral("similarCaseCard"));
        QCOMPARE(similarCards.size(), 3);
        // The last card's rectangle in viewport coordinates.
        const QRect lastCard(similarCards.last()->mapTo(caseScroll->viewport(), QPoint(0, 0)),
                             similarCards.last()->size());
        QVERIFY2(caseScroll->viewport()->rect().contains(lastCard),
                 qPrintable(QStringLiteral("last similar case at y %1..%2 in a viewport %3 high")
                                .arg(lastCard.top())
                                .arg(lastCard.bottom())
                                .arg(caseScroll->viewport()->height())));
        // The bar on screen must stand at its maximum as well.
        QCOMPARE(testsupport::shownVerticalBar(caseScroll)->value(), caseScroll->verticalScrollBar()->maximum());
        ORVANTA_VERIFY_SCREENSHOT(window, QSize(900, 760), "case_search_dialog", "detail_end");
        caseDialog->reject();
        testsupport::await(std::move(shownCase));

        auto *lawDialog =
            new LegalProvisionContentDialog(QStringLiteral("LAW-3"), QString(), QStringLiteral("第四十条"));
        auto shownLaw = ui::showDialog(&window, lawDialog);
        QTRY_VERIFY(lawDialog->content().has_value());
        lawDialog->searchField()->setText(QStringLiteral("合同"));
        // A short wait after setting the text, before the article area is checked for a shown bar.
        QTest::qWait(50);
        QVERIFY(testsupport::shownVerticalBar(lawDialog->findChild<QScrollArea *>(QStringLiteral("articleScroll"))));
        ORVANTA_VERIFY_SCREENSHOT(window, QSize(900, 760), "legal_provision_dialog", "search");
        {
            // Both bottom corners are round: outside the outline the barrier
            // shows, as dark as beside the dialog.
            const QImage shot = testsupport::renderWidget(window, QSize(900, 760));
            const QRect card(lawDialog->mapTo(&window, QPoint(0, 0)), lawDialog->size());
            // A pixel 3 to the left of the dialog's bottom-left corner, outside the dialog, gives
            // the barrier's shade.
            const int beside = qGray(shot.pixel(card.left() - 3, card.bottom() - 1));
            // Each bottom corner pixel, one in from the edges, must be within 16 grey levels of
            // that shade, which holds only if the rounded corner leaves it uncovered.
            for (const QPoint corner :
                 {QPoint(card.left() + 1, card.bottom() - 1), QPoint(card.right() - 1, card.bottom() - 1)})
                QVERIFY2(qAbs(qGray(shot.pixel(corner)) - beside) < 16,
                         qPrintable(QStringLiteral("corner at %1,%2 is %3")
                                        .arg(corner.x())
                                        .arg(corner.y())
                                        .arg(QColor(shot.pixel(corner)).name())));
        }
        lawDialog->reject();
        testsupport::await(std::move(shownLaw));

        // The panel while the search still runs, after it failed, and without a task.
        m_service->setState({{"legalRunningPolls", 100000}});
        CaseSearchDetailPanel running(QStringLiteral("F-running"));
        running.resize(420, 760);
        QVERIFY(running.findChild<ResultCardDetailLoading *>());
        ORVANTA_VERIFY_SCREENSHOT(running, QSize(420, 760), "case_search_panel", "loading");
        // failed-x gets the error view, and a blank id gets the empty view.
        CaseSearchDetailPanel failed(QStringLiteral("failed-x"));
        failed.resize(420, 760);
        QTRY_VERIFY(failed.findChild<ResultCardDetailError *>());
        ORVANTA_VERIFY_SCREENSHOT(failed, QSize(420, 760), "case_search_panel", "error");
        CaseSearchDetailPanel blank{QString()};
        blank.resize(420, 760);
        QVERIFY(blank.findChild<ResultCardDetailEmpty *>());
        ORVANTA_VERIFY_SCREENSHOT(blank, QSize(420, 760), "case_search_panel", "empty");

        // The provision panel the same ways: still searching, and without a task.
        LegalProvisionDetailPanel provisionsRunning(QStringLiteral("T-running"));
        provisionsRunning.resize(420, 760);
        // The provision panel's loading and empty views carry their own messages.
        QCOMPARE(provisionsRunning.findChild<ResultCardDetailLoading *>()->message(), QStringLiteral("法条检索中..."));
        ORVANTA_VERIFY_SCREENSHOT(provisionsRunning, QSize(420, 760), "legal_provision_panel", "loading");
        LegalProvisionDetailPanel provisionsBlank{QString()};
        provisionsBlank.resize(420, 760);
        QCOMPARE(provisionsBlank.findChild<ResultCardDetailEmpty *>()->message(),
                 QStringLiteral("缺少法条检索任务标识"));
        ORVANTA_VERIFY_SCREENSHOT(provisionsBlank, QSize(420, 760), "legal_provision_panel", "empty");

        // A finished search that found nothing.
        m_service->setState({{"legalRunningPolls", 0}, {"legalCaseTotal", 0}, {"legalProvisionTotal", 0}});
        CaseSearchDetailPanel noCases(QStringLiteral("F-none"));
        noCases.resize(420, 760);
        QTRY_COMPARE(shownEmptyMessage(noCases), QStringLiteral("暂无案例数据"));
        ORVANTA_VERIFY_SCREENSHOT(noCases, QSize(420, 760), "case_search_panel", "no_items");
        LegalProvisionDetailPanel noProvisions(QStringLiteral("T-none"));
        noProvisions.resize(420, 760);
        QTRY_COMPARE(shownEmptyMessage(noProvisions), QStringLiteral("暂无法条数据"));
        ORVANTA_VERIFY_SCREENSHOT(noProvisions, QSize(420, 760), "legal_provision_panel", "no_items");
    }
};

ORVANTA_TEST_MAIN(TestResultCardSearchPanels)
#include "test_result_card_search_panels.moc"
