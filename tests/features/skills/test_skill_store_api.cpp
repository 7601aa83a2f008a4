// The skill store's list and markdown downloads against the stand-in
// service, the reading of list elements, and the card rules (badge letter and
// colour, grid columns).
#include "core/network/request_errors.h"
#include "features/expert/expert_test_support.h"
#include "features/skills/models/skill_store_rules.h"
#include "features/skills/models/store_skill_item.h"
#include "features/skills/services/skills_api.h"
#include "features/skills/skill_store_fixture.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

using testsupport::await;

// Lets Json values serve as QTest data columns and be fetched with QFETCH.
Q_DECLARE_METATYPE(Json)

namespace {

// Collects the ids in list order, so one comparison checks both which items were kept and their
// order.
QStringList idsOf(const QList<StoreSkillItem> &items)
{
    QStringList ids;
    for (const StoreSkillItem &item : items)
        ids << item.skillId;
    return ids;
}

// Returns the text of any std::exception the download throws, or an empty string when it succeeds,
// so rows can search that text for an expected part.
QString downloadFailure(const QString &url)
{
    try {
        await(SkillsApi::instance().downloadMarkdownFromUrl(url));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestSkillStoreApi : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;

    QString hosted(const QString &path) const
    {
        return m_service->baseUrl(QStringLiteral("localhost")) + QStringLiteral("skills/") + path;
    }

private Q_SLOTS:
    void initTestCase() { experttest::startService(m_service); }
    void init()
    {
        // Resetting and then loading the odd catalogue gives every test the same list, whatever an
        // earlier test scripted or set.
        m_service->reset();
        skilltest::useOddCatalogue(*m_service);
    }

    void elementsAreReadLeniently_data()
    {
        QTest::addColumn<Json>("element");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("downloadUrl");

        // Blanks around id, name and addresses are trimmed, and when both addresses are given the
        // description address is the download.
        const Json full = {{"skillId", " s1 "},
                           {"skillName", " 起草 "},
                           {"skillFileUrl", "http://f/a.zip"},
                           {"skillDescUrl", " http://d/a.md "}};
        QTest::newRow("both addresses: the description one") << full << true << "起草"
                                                             << "http://d/a.md";
        // With only a file address that address is the download, and the missing name falls back
        // to the id.
        QTest::newRow("only the file address")
            << Json{{"skillId", "s2"}, {"skillFileUrl", " http://f/b.md "}} << true << "s2"
            << "http://f/b.md";
        QTest::newRow("empty name shows the id")
            << Json{{"skillId", "s3"}, {"skillName", "  "}, {"skillDescUrl", "http://d"}} << true << "s3"
            << "http://d";
        // A numeric id is read as its text.
        QTest::newRow("numeric id") << Json{{"skillId", 42}, {"skillDescUrl", "http://d"}} << true << "42"
                                    << "http://d";
        // An element with no id, a null id, only blank or missing addresses, or no object form is
        // not listed at all.
        QTest::newRow("no id") << Json{{"skillName", "x"}, {"skillDescUrl", "http://d"}} << false << ""
                               << "";
        QTest::newRow("null id") << Json{{"skillId", nullptr}, {"skillDescUrl", "http://d"}} << false << ""
                                 << "";
        QTest::newRow("blank addresses") << Json{{"skillId", "s4"}, {"skillFileUrl", " "}, {"skillDescUrl", ""}}
                                         << false << ""
                                         << "";
        QTest::newRow("no addresses") << Json{{"skillId", "s5"}} << false << ""
                                      << "";
        QTest::newRow("not an object") << Json::array({"skillId", "s6"}) << false << ""
                                       << "";
    }

    void elementsAreReadLeniently()
    {
        QFETCH(Json, element);
        QFETCH(bool, listed);
        const std::optional<StoreSkillItem> item = StoreSkillItem::tryParse(element);
        QCOMPARE(item.has_value(), listed);
        if (!item)
            return;
        QTEST(item->skillName, "name");
        QTEST(item->markdownDownloadUrl(), "downloadUrl");
        // When the element carries no isDeleted, the item reads it as lower-case n.
        QCOMPARE(item->isDeleted, QStringLiteral("n"));
    }

    void deletionFlags_data()
    {
        QTest::addColumn<Json>("flag");
        QTest::addColumn<bool>("deleted");
        // Y or TRUE in any case and padding, the boolean true, and 1 as number or text mark an
        // item deleted; yes, 0, n, false and null do not.
        QTest::newRow("Y") << Json("Y") << true;
        QTest::newRow("y padded") << Json(" y ") << true;
        QTest::newRow("TRUE") << Json("TRUE") << true;
        QTest::newRow("true as boolean") << Json(true) << true;
        QTest::newRow("1 as number") << Json(1) << true;
        QTest::newRow("1 as text") << Json("1") << true;
        QTest::newRow("0") << Json(0) << false;
        QTest::newRow("n") << Json("n") << false;
        QTest::newRow("false") << Json(false) << false;
        QTest::newRow("yes") << Json("yes") << false;
        QTest::newRow("null") << Json(nullptr) << false;
    }

    void deletionFlags()
    {
        QFETCH(Json, flag);
        const Json element = {{"skillId", "s"}, {"skillDescUrl", "http://d"}, {"isDeleted", flag}};
        // tryParse is dereferenced without a check because this element always has an id and an
        // address.
        QTEST(StoreSkillItem::tryParse(element)->deleted(), "deleted");
    }

    void listComesInServiceOrderWithoutDeletedOrBrokenItems()
    {
        // Of the fixture's ten elements, the two deleted ones and the three without an id, an
        // address or object form are dropped; local-file and missing-doc stay, as the list checks
        // neither scheme nor markdown, and isDeleted 0 keeps case-timeline.
        const QList<StoreSkillItem> items = await(SkillsApi::instance().fetchStoreSkillsList());
        QCOMPARE(idsOf(items),
                 (QStringList{"contract-drafting", "evidence-list", "case-timeline", "local-file", "missing-doc"}));
        // evidence-list has an empty name, so its id is shown instead.
        QCOMPARE(items[1].skillName, QStringLiteral("evidence-list"));
        QCOMPARE(items[0].skillDesc, QStringLiteral("按交易结构起草合同初稿，标注关键条款。"));
        // One fetch makes exactly one request to the list path.
        const std::vector<Json> posted = m_service->requestsTo(SkillsApi::listPath());
        QCOMPARE(posted.size(), size_t(1));
    }

    void aDataThatIsNoArrayGivesAnEmptyList_data()
    {
        QTest::addColumn<Json>("data");
        // A data that is an object, null or even the text "[]" gives an empty list rather than a
        // failure.
        QTest::newRow("object") << Json{{"skillId", "s"}, {"skillDescUrl", "http://d"}};
        QTest::newRow("null") << Json(nullptr);
        QTest::newRow("text") << Json("[]");
    }

    void aDataThatIsNoArrayGivesAnEmptyList()
    {
        QFETCH(Json, data);
        m_service->setState({{"skills", data}});
        QVERIFY(await(SkillsApi::instance().fetchStoreSkillsList()).isEmpty());
    }

    void aFailedListFailsTheCall()
    {
        // With code 50000 in the scripted body the call throws RequestException whose message is
        // the body's msg.
        m_service->script({{"path", "/orvanta/skills/list"}, {"body", {{"code", "50000"}, {"msg", "技能服务维护中"}}}});
        try {
            await(SkillsApi::instance().fetchStoreSkillsList());
            QFAIL("the list should have failed");
        } catch (const RequestException &e) {
            QCOMPARE(e.message, QStringLiteral("技能服务维护中"));
        }
    }

    void downloads_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("failure"); // a part of the failure's text; empty: it succeeds
        QTest::newRow("hosted") << "md/evidence-list.md"
                                << "";
        QTest::newRow("padded address") << " md/evidence-list.md "
                                        << "";
        // A blank or empty address fails with its own message, and schemes other than http(s),
        // such as file and ftp, with another.
        QTest::newRow("blank") << "!   "
                               << "下载地址为空";
        QTest::newRow("empty") << "!"
                               << "下载地址为空";
        // A 404 answer fails with a text holding the status, and a hosted empty body fails too.
        QTest::newRow("404") << "md/missing-doc.md"
                             << "404";
        QTest::newRow("empty body") << "md/empty.md"
                                    << "下载内容为空";
        QTest::newRow("file address") << "!file:///etc/passwd"
                                      << "不支持的下载地址";
        QTest::newRow("other scheme") << "!ftp://127.0.0.1/skill.md"
                                      << "不支持的下载地址";
    }

    // Addresses starting with "!" are used as they are; others are hosted by the stand-in.
    void downloads()
    {
        QFETCH(QString, url);
        QFETCH(QString, failure);
        // md/empty.md is hosted with an empty body for the empty-body row.
        m_service->setState({{"skillFiles", {{"md/empty.md", ""}}}});
        // Hosted rows are trimmed and then padded with one blank on each side, so each also checks
        // that the download trims the address.
        const QString address = url.startsWith(QLatin1Char('!'))
                                    ? url.mid(1)
                                    : (QStringLiteral(" ") + hosted(url.trimmed()) + QStringLiteral(" "));
        if (failure.isEmpty()) {
            const QString text = await(SkillsApi::instance().downloadMarkdownFromUrl(address));
            // Both succeeding rows fetch evidence-list's markdown, which begins with its heading
            // line.
            QVERIFY(text.startsWith(QStringLiteral("# 证据清单整理\n")));
            return;
        }
        const QString got = downloadFailure(address);
        QVERIFY2(got.contains(failure), qPrintable(got));
    }

    void aMarkdownOverTheCapIsRefused()
    {
        // One byte over kMaxMarkdownBytes is enough for the download to be refused with a
        // size-limit message.
        m_service->setState(
            {{"skillFiles", {{"md/huge.md", std::string(size_t(SkillsApi::kMaxMarkdownBytes) + 1, 'x')}}}});
        QVERIFY(downloadFailure(hosted(QStringLiteral("md/huge.md"))).contains(QStringLiteral("大小上限")));
    }

    void badges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("colour");
        // The letter is the first character after trimming, upper-cased; the colour of " contract"
        // must equal that of "contract", so blanks are trimmed before the colour is computed.
        QTest::newRow("latin") << " contract"
                               << "x"
                               << "C" << skillstore::badgeColorIndex(QStringLiteral("contract"));
        QTest::newRow("a") << "a"
                           << "S"
                           << "A" << 7;
        QTest::newRow("ab") << "ab"
                            << "S"
                            << "A" << 9;
        // A long text of Latin and Chinese characters must give index 14, and only its first
        // letter becomes the badge.
        QTest::newRow("chinese, hash past 31 bits") << "contract-drafting|合同起草"
                                                    << "S"
                                                    << "C" << 14;
        // A character outside the basic plane is two UTF-16 units, and the badge keeps both as one
        // letter.
        QTest::newRow("outside the basic plane") << "😀x"
                                                 << "S"
                                                 << "😀" << 16;
        // A blank text shows the fallback whole, as given, with colour 0.
        QTest::newRow("blank: the fallback") << "  "
                                             << "folder"
                                             << "folder" << 0;
        QTest::newRow("blank, default fallback") << ""
                                                 << "S"
                                                 << "S" << 0;
    }

    void badges()
    {
        QFETCH(QString, text);
        QFETCH(QString, fallback);
        QTEST(skillstore::badgeText(text, fallback), "letter");
        QTEST(skillstore::badgeColorIndex(text), "colour");
    }

    void gridColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        // The rows fit cards of at least 280 with gaps of 10: two columns need 2·280+10 = 570,
        // three need 3·280+20 = 860, and at 859 each of two cards gets (859−10)/2 = 424.5.
        QTest::newRow("narrow") << 200.0 << 1 << 200.0;
        QTest::newRow("289") << 289.0 << 1 << 289.0;
        QTest::newRow("569") << 569.0 << 1 << 569.0;
        QTest::newRow("570") << 570.0 << 2 << 280.0;
        QTest::newRow("859") << 859.0 << 2 << 424.5;
        QTest::newRow("860") << 860.0 << 3 << 280.0;
    }

    void gridColumns()
    {
        QFETCH(double, width);
        // Below 570 there is one column and the card takes the whole width, even at 200, under the
        // 280 minimum.
        const skillstore::GridLayout layout = skillstore::gridLayout(width);
        QTEST(layout.columns, "columns");
        QTEST(layout.cardWidth, "cardWidth");
    }
};

ORVANTA_TEST_MAIN(TestSkillStoreApi)
#include "test_skill_store_api.moc"
