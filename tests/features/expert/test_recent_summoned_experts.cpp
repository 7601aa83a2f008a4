// The recently summoned experts: order, cap and the stored preference.
#include "core/storage/preferences.h"
#include "core/util/json.h"
#include "features/expert/providers/expert_providers.h"
#include "support/async_wait.h"
#include "support/test_main.h"

using testsupport::await;

namespace {
// The raw preference text, read directly to check the exact JSON written.
QString stored() { return Preferences::string(RecentSummonedExpertsNotifier::preferenceKey()); }
} // namespace

class TestRecentSummonedExperts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Both the providers and the stored preference are cleared, so every test starts with no
        // recent list and loads it afresh.
        ProviderScope::current().reset();
        Preferences::remove(RecentSummonedExpertsNotifier::preferenceKey());
    }

    void addingMovesToTheFrontAndCaps()
    {
        auto &recent = recentSummonedExpertIdsProvider();
        // Surrounding spaces are trimmed before the id is kept.
        await(recent.addRecent(QStringLiteral(" e1 ")));
        await(recent.addRecent(QStringLiteral("e2")));
        // e1 again moves to the front instead of appearing twice.
        await(recent.addRecent(QStringLiteral("e1")));
        // A blank id is ignored.
        await(recent.addRecent(QStringLiteral("  ")));
        QCOMPARE(recent.value(), (QStringList{"e1", "e2"}));
        // Stored as a compact JSON array, most recent first.
        QCOMPARE(stored(), QStringLiteral("[\"e1\",\"e2\"]"));

        // 19 more ids make 21 distinct; the cap of 20 drops the oldest, e2, leaving e21 first and
        // e1 last.
        for (int i = 3; i <= 21; ++i)
            await(recent.addRecent(QStringLiteral("e%1").arg(i)));
        QCOMPARE(recent.value().size(), 20);
        QCOMPARE(recent.value().first(), QStringLiteral("e21"));
        QCOMPARE(recent.value().last(), QStringLiteral("e1"));
        QVERIFY(!recent.value().contains(QStringLiteral("e2"))); // summoned longest ago: pushed out
    }

    void loading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The blank string is dropped, and the number 5 is kept as the text "5".
        QTest::newRow("mixed elements") << R"(["a", " ", 5])" << QStringList{"a", "5"};
        // Text that does not parse, JSON that is not an array and an empty value each give an
        // empty list.
        QTest::newRow("not JSON") << "e1,e2" << QStringList{};
        QTest::newRow("not an array") << R"({"a": 1})" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void loading()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // Set before the provider is first read in this test, so the list is loaded from it.
        Preferences::setValue(RecentSummonedExpertsNotifier::preferenceKey(), text);
        QCOMPARE(recentSummonedExpertIdsProvider().value(), expected);
    }

    // The first summon after start keeps what earlier runs stored.
    void anEarlyAddKeepsTheStoredList()
    {
        Preferences::setValue(RecentSummonedExpertsNotifier::preferenceKey(), QStringLiteral("[\"old1\",\"old2\"]"));
        // The add comes before any read of the value, yet the stored entries are kept behind the
        // new one.
        await(recentSummonedExpertIdsProvider().addRecent(QStringLiteral("new")));
        QCOMPARE(stored(), QStringLiteral("[\"new\",\"old1\",\"old2\"]"));
    }
};

ORVANTA_TEST_MAIN(TestRecentSummonedExperts)
#include "test_recent_summoned_experts.moc"
