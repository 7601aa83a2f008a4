// The timeline as data (order, merging, row flags, action bars, round copy)
// and the input bar's rules (attachments, model label, folder names, which
// pickers show their names).
#include "features/chat/models/chat_input_bar_rules.h"
#include "features/chat/ui/timeline/chat_timeline.h"
#include "support/test_main.h"

namespace {

// Fixed base time plus an offset in seconds, so tests can order items with small integers; the
// multiply uses 64-bit values, since seconds times 1000 in int could overflow for larger offsets.
LocalDateTime at(int seconds) { return LocalDateTime::fromMSecsSinceEpoch(1741000000000LL + seconds * 1000LL); }

// A message stamped t seconds after the base time.
Message msg(const QString &id, const QString &role, const QString &content, int t)
{
    Message m;
    m.id = id;
    m.role = role;
    m.content = content;
    m.timestamp = at(t);
    return m;
}

// A bubble with a single entry whose call id is the bubble id followed by -call.
ToolCallBubbleData bubble(const QString &id, const QString &tool, int t)
{
    ToolCallEntry e;
    e.toolCallId = id + QStringLiteral("-call");
    e.toolName = tool;
    return ToolCallBubbleData{id, tool, {e}, at(t)};
}

// A case_search result card stamped t seconds after the base time.
ResultCardData card(const QString &id, int t)
{
    ResultCardData c;
    c.id = id;
    c.cardType = QStringLiteral("case_search");
    c.timestamp = at(t);
    return c;
}

// "u:<id>", "a:<id>", "t:<id>[n]" (a bubble with n entries), "c:<id>".
QString describe(const ChatTimeline &items)
{
    QStringList out;
    for (const ChatTimelineItem &i : items) {
        // Any item that is neither a message nor a tool bubble is read as a result card here.
        if (const Message *m = i.message())
            out << (m->role == QLatin1String("user") ? QStringLiteral("u:") : QStringLiteral("a:")) + m->id;
        else if (const ToolCallBubbleData *b = i.toolCallBubble())
            out << QStringLiteral("t:%1[%2]").arg(b->id).arg(b->entries.size());
        else
            out << QStringLiteral("c:") + i.resultCard()->id;
    }
    return out.join(u' ');
}

} // namespace

class TestChatTimelineRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ordersAndMerges()
    {
        // Sorted by time, b1 at 2 and b2 at 3 sit side by side between u1 and a1, so they merge
        // into one bubble of two entries; b3 at 11 stands alone, and a2 and c1, both at 12, keep
        // the message first.
        const ChatTimeline items = ChatTimelineBuilder::merge(
            {msg("u1", "user", "q", 0), msg("a1", "assistant", "reply", 5), msg("u2", "user", "q2", 10),
             msg("a2", "assistant", "same time as the card", 12)},
            {bubble("b1", "bash", 2), bubble("b2", "Read", 3), bubble("b3", "grep", 11)}, {card("c1", 12)});
        // Same time: messages before cards (list order breaks ties).
        QCOMPARE(describe(items), QStringLiteral("u:u1 t:b1[2] a:a1 u:u2 t:b3[1] a:a2 c:c1"));
        // The merged bubble keeps the first one's id and time, its name lower-cased.
        QCOMPARE(items[1].toolCallBubble()->toolName, QStringLiteral("bash"));
        // The merged entry keeps its own tool name and letter case; only the bubble's name is
        // taken from the first.
        QCOMPARE(items[1].toolCallBubble()->entries[1].toolName, QStringLiteral("Read"));
        QCOMPARE(items[1].timestamp, at(2));
    }

    void buildReusesTheTimelineWhileNothingChanged()
    {
        // The builder keeps its last result and hands it back while the inputs share data with the
        // previous call.
        ChatTimelineBuilder builder;
        const QList<Message> messages{msg("u1", "user", "q", 0)};
        const auto first = builder.build(messages, {}, {});
        const QList<Message> sameList = messages; // shares the data
        // A QList copy shares its data with the original, so the first timeline comes back.
        QCOMPARE(builder.build(sameList, {}, {}), first);
        const auto withBubble = builder.build(messages, {bubble("b", "bash", 1)}, {});
        // Adding a bubble changes the inputs, so a new timeline is built.
        QVERIFY(withBubble != first);
        // A replaced list (new data, same content) builds again.
        QList<Message> replaced = messages;
        replaced.detach();
        // Equal content in freshly detached storage is enough to build again, and the result must
        // not compare equal to the earlier timeline.
        QVERIFY(builder.build(replaced, {bubble("b", "bash", 1)}, {}) != withBubble);
    }

    void rowFlags()
    {
        // Order a0 u1 b1 a1 c1; each expected pair is showAssistantHeader then
        // followsAssistantItem for that row.
        const ChatTimeline items = ChatTimelineBuilder::merge(
            {msg("a0", "assistant", "hello", 0), msg("u1", "user", "q", 1), msg("a1", "assistant", "x", 3)},
            {bubble("b1", "bash", 2)}, {card("c1", 4)});
        QCOMPARE(describe(items), QStringLiteral("a:a0 u:u1 t:b1[1] a:a1 c:c1"));
        // The user's message follows the reply before it, so no gap is left above it either.
        const QList<std::pair<bool, bool>> expected{
            {true, false}, {false, true}, {true, false}, {false, true}, {false, true}};
        // a0 opens with a header, u1 follows a0, b1 comes after a user message and so starts a new
        // header, and a1 and c1 follow b1 and a1.
        for (int i = 0; i < items.size(); ++i) {
            const auto flags = chat_timeline::rowFlags(items, i);
            QCOMPARE(std::make_pair(flags.showAssistantHeader, flags.followsAssistantItem), expected[i]);
        }
    }

    void roundActionBars()
    {
        const ChatTimeline items = ChatTimelineBuilder::merge(
            {msg("u1", "user", "q", 0), msg("a1", "assistant", "first", 1), msg("a2", "assistant", "second", 3),
             msg("u2", "user", "q2", 4), msg("a3", "assistant", "latest", 5)},
            {bubble("b1", "bash", 2)}, {});
        // u1 a1 b1 a2 | u2 a3
        auto bars = [&](chat_timeline::RoundBarState state) {
            QList<int> at;
            for (int i = 0; i < items.size(); ++i)
                if (chat_timeline::showsRoundActionBar(items, i, state))
                    at << i;
            return at;
        };
        // With no flags set, each round's bar sits on its last item: index 3 for a2 and index 5
        // for a3.
        QCOMPARE(bars({}), (QList<int>{3, 5}));
        QCOMPARE(bars({true, false, false, std::nullopt}), QList<int>{});  // a live reply hides every bar
        QCOMPARE(bars({false, true, false, std::nullopt}), QList<int>{3}); // a send locks only the latest round
        // A round's text joins its assistant messages with a blank line and leaves out the tool
        // bubble between them.
        QCOMPARE(chat_timeline::roundContent(items, 3), QStringLiteral("first\n\nsecond"));
        QCOMPARE(chat_timeline::roundContent(items, 5), QStringLiteral("latest"));

        // The last bubble holding the approval has no bar.
        const ChatTimeline withTool =
            ChatTimelineBuilder::merge({msg("u1", "user", "q", 0)}, {bubble("b1", "bash", 1)}, {});
        // withTool is u1 followed by b1; with the third flag set the bubble at index 1 shows no
        // bar, and with it clear the bar shows.
        QVERIFY(!chat_timeline::showsRoundActionBar(withTool, 1, {false, false, true, std::nullopt}));
        QVERIFY(chat_timeline::showsRoundActionBar(withTool, 1, {false, false, false, std::nullopt}));
        // As these three cases show, the approval has its own row after a user message or with no
        // items, but not when the timeline ends on a tool bubble.
        QVERIFY(!chat_timeline::approvalIsOwnRow(withTool));
        QVERIFY(chat_timeline::approvalIsOwnRow(ChatTimelineBuilder::merge({msg("u1", "user", "q", 0)}, {}, {})));
        QVERIFY(chat_timeline::approvalIsOwnRow({}));
    }

    void roundWithoutUserMessageStartsAtItsItem()
    {
        // With no user message, each assistant message is its own round: a2 holds only spaces, so
        // its text trims to empty, and a1 trims to only.
        const ChatTimeline items =
            ChatTimelineBuilder::merge({msg("a1", "assistant", " only ", 0), msg("a2", "assistant", "  ", 1)}, {}, {});
        QCOMPARE(chat_timeline::roundContent(items, 1), QString());
        QCOMPARE(chat_timeline::roundContent(items, 0), QStringLiteral("only"));
    }

    // The remaining count is placed into the text unchanged.
    void showMoreText() { QCOMPARE(chat_timeline::showMoreText(35), QStringLiteral("加载更早消息（剩余 35 条）")); }

    void appendingAttachments_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("duplicates");
        QTest::addColumn<bool>("full");
        // Each row starts from pending paths /p0, /p1 and so on, then appends the dropped paths;
        // the limit is ten, so 9 plus 3 keeps only /n1 and reports full.
        QTest::newRow("9 + 3 keeps 10") << 9 << QStringList{"/n1", "/n2", "/n3"} << 10 << true << false << true;
        // Both dropped paths are already pending, the padded one after trimming, so the count
        // stays at 3 and changed is false.
        QTest::newRow("only duplicates change nothing")
            << 3 << QStringList{"/p0", " /p1 "} << 3 << false << false << false;
        QTest::newRow("one new, one duplicate") << 3 << QStringList{"/new", "/p2"} << 4 << true << true << false;
        // Blank and empty paths are skipped.
        QTest::newRow("blank paths") << 2 << QStringList{"", "   "} << 2 << false << false << false;
        // Repeats inside one drop count as duplicates too, so /a is added only once.
        QTest::newRow("duplicates inside the drop") << 0 << QStringList{"/a", "/a", "/b"} << 2 << true << true << false;
        // An already full list takes no more paths.
        QTest::newRow("already full") << 10 << QStringList{"/x"} << 10 << false << false << false;
    }
    void appendingAttachments()
    {
        QFETCH(int, pending);
        QFETCH(QStringList, added);
        QFETCH(int, count);
        QFETCH(bool, changed);
        QFETCH(bool, duplicates);
        QFETCH(bool, full);
        QStringList list;
        for (int i = 0; i < pending; ++i)
            list << QStringLiteral("/p%1").arg(i);
        const auto result = chat_input_bar::appendAttachments(list, added);
        QCOMPARE(result.attachments.size(), count);
        QCOMPARE(result.changed, changed);
        QCOMPARE(result.duplicates, duplicates);
        QCOMPARE(result.full, full);
        // The pending paths keep their places at the front of the result.
        QCOMPARE(result.attachments.mid(0, pending), list.mid(0, qMin(pending, count)));
    }

    void modelLabel()
    {
        // m1 has an empty label and m2 a padded one.
        const QList<std::pair<QString, QString>> options{{"m1", ""}, {"m2", " 模型二 "}};
        // No selection gives the placeholder; an empty label falls back to the id, a padded label
        // is trimmed, and an id not among the options is shown as it is.
        QCOMPARE(chat_input_bar::modelLabel(options, QString()), QStringLiteral("未选择模型"));
        QCOMPARE(chat_input_bar::modelLabel(options, QStringLiteral("m1")), QStringLiteral("m1"));
        QCOMPARE(chat_input_bar::modelLabel(options, QStringLiteral("m2")), QStringLiteral("模型二"));
        QCOMPARE(chat_input_bar::modelLabel(options, QStringLiteral("other")), QStringLiteral("other"));
        // The header counts attachments against the limit of ten.
        QCOMPARE(chat_input_bar::attachmentHeader(3), QStringLiteral("附件 3/10"));
    }

    // Names stay while they all fit; past that the last pickers show their
    // icon first, each giving back what its name took, until the rest fit.
    void iconOnlyPickers_data()
    {
        QTest::addColumn<QList<int>>("namedWidths");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<bool>>("iconOnly");
        // Icons 36 px wide, 4 px between pickers.
        QTest::newRow("all fit") << QList<int>{120, 110} << 300 << QList<bool>{false, false};
        // 120 + 110 plus one 4 px gap is 234, so 234 px is an exact fit.
        QTest::newRow("exactly fit") << QList<int>{120, 110} << 234 << QList<bool>{false, false};
        // At 233 the last picker folds: 120 + 36 + 4 = 160 fits.
        QTest::newRow("one short: the last folds") << QList<int>{120, 110} << 233 << QList<bool>{false, true};
        // At 150, 160 is still too wide, so the first folds as well: 36 + 36 + 4 = 76.
        QTest::newRow("the last folded is not enough") << QList<int>{120, 110} << 150 << QList<bool>{true, true};
        QTest::newRow("nothing fits") << QList<int>{120, 110} << 0 << QList<bool>{true, true};
        // 100 + 90 + 140 + 8 = 338 is over 250; folding the last gives 100 + 90 + 36 + 8 = 234,
        // which fits.
        QTest::newRow("three: the last folds") << QList<int>{100, 90, 140} << 250 << QList<bool>{false, false, true};
        // At 200, 234 is too wide; folding the middle one as well gives 100 + 36 + 36 + 8 = 180.
        QTest::newRow("three: the last two fold") << QList<int>{100, 90, 140} << 200 << QList<bool>{false, true, true};
        // At 150, 180 is too wide, so all three fold: 3 × 36 + 8 = 116.
        QTest::newRow("three: all fold") << QList<int>{100, 90, 140} << 150 << QList<bool>{true, true, true};
        // 120 + 30 + 4 = 154 is over 100; the 30 px name is narrower than its 36 px icon, so
        // folding it gives nothing back, and the first folds instead: 36 + 30 + 4 = 70.
        QTest::newRow("a name no wider than its icon stays") << QList<int>{120, 30} << 100 << QList<bool>{true, false};
        // No pickers gives an empty list.
        QTest::newRow("no pickers") << QList<int>{} << 0 << QList<bool>{};
    }
    void iconOnlyPickers()
    {
        QFETCH(QList<int>, namedWidths);
        QFETCH(int, available);
        QFETCH(QList<bool>, iconOnly);
        QCOMPARE(chat_input_bar::iconOnlyPickers(namedWidths, 36, 4, available), iconOnly);
    }

    void folderNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The name is the last path part once trailing separators are dropped.
        QTest::newRow("trailing slash") << "/Users/me/cases/"
                                        << "cases";
        // A lone slash is kept as the name.
        QTest::newRow("root") << "/"
                              << "/";
        // Backslashes separate parts too, and a doubled trailing separator is dropped.
        QTest::newRow("backslashes") << "C:\\work\\合同\\\\"
                                     << "合同";
        // Blanks around the path are trimmed first.
        QTest::newRow("blanks around") << "  /tmp/x  "
                                       << "x";
        // A one-part relative path comes back unchanged, slash included.
        QTest::newRow("short path keeps its slash") << "ab/"
                                                    << "ab/";
    }
    void folderNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(chat_input_bar::folderDisplayName(path), name);
    }

    void accessibleFolders()
    {
        QTemporaryDir dir;
        // The temporary directory exists while dir lives, and the blanks around its path are
        // trimmed before the check.
        QVERIFY(chat_input_bar::isAccessibleFolder(QStringLiteral("  ") + dir.path() + QStringLiteral(" ")));
        // A missing path, a plain file and an empty path are all refused.
        QVERIFY(!chat_input_bar::isAccessibleFolder(dir.filePath(QStringLiteral("missing"))));
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(!chat_input_bar::isAccessibleFolder(file.fileName()));
        QVERIFY(!chat_input_bar::isAccessibleFolder(QString()));
    }
};

ORVANTA_TEST_MAIN(TestChatTimelineRules)
#include "test_chat_timeline_rules.moc"
