// History mapping benchmark: turning a 5,000-item session history into
// messages, tool-call bubbles and result cards, against parsing the same JSON
// text alone, in one run, printed as a ratio.
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/result_cards/models/result_card_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The loop below adds five items per turn, so 5,000 items are exactly 1,000 turns, with i running
// 0 to 999.
constexpr int kItems = 5000;
// An odd count gives medianMs one middle sample: with 7 rounds, sorted index 3.
constexpr int kRounds = 7;

// A turn of five items: question, reply with a tool call and a card call, the
// tool's result, the card's result.
QByteArray buildHistory()
{
    Json items = Json::array();
    // The condition tests the item count, not i. Since each pass adds five items, the array stops
    // at exactly kItems.
    for (int i = 0; items.size() < kItems; ++i) {
        const std::string n = std::to_string(i);
        // Each turn's base time is 10 ms after the previous one, and its five items take +0 to +4.
        // Items therefore stay in time order within and across turns; for example, i = 2 gives
        // base + 20 to base + 24.
        const qint64 t = 1741050902000 + i * 10;
        items.push_back({{"id", "u" + n},
                         {"sessionKey", "s"},
                         {"timestamp", t},
                         {"message",
                          {{"role", "user"},
                           {"content", "请审阅第 " + n + " 份合同\n\n<<ORVANTA_ATTACHMENTS_BEGIN>>\n- /a/" + n +
                                           ".pdf\n<<ORVANTA_ATTACHMENTS_END>>"}}}});
        // The tool-call ids b<n> and c<n> are the ones the two tool_result items below name in
        // tool_call_id, so each bubble and card has a result to pair with.
        items.push_back(
            {{"id", "a" + n},
             {"sessionKey", "s"},
             {"timestamp", t + 1},
             {"status", "completed"},
             {"message",
              {{"role", "assistant"},
               {"content",
                Json::array({{{"type", "text"}, {"text", "好的，我先查看文件内容并检索相关条款。"}},
                             {{"type", "tool_call"},
                              {"id", "b" + n},
                              {"name", "bash"},
                              {"arguments", {{"command", "grep -n 违约 /a/" + n + ".pdf"}, {"timeout", 30}}}},
                             {{"type", "tool_call"},
                              {"id", "c" + n},
                              {"name", "ShowCard"},
                              {"arguments",
                               {{"card_type", "contract_review"},
                                {"title", "合同智审"},
                                {"detail", {{"risks", i % 5}}}}}}})}}}});
        items.push_back({{"id", "r" + n},
                         {"timestamp", t + 2},
                         {"message",
                          {{"role", "tool_result"},
                           {"tool_call_id", "b" + n},
                           {"tool_name", "bash"},
                           {"content", Json::array({{{"type", "text"}, {"text", "12: 违约责任\n40: 违约金"}}})}}}});
        items.push_back({{"id", "k" + n},
                         {"timestamp", t + 3},
                         {"message",
                          {{"role", "tool_result"},
                           {"tool_call_id", "c" + n},
                           {"tool_name", "ShowCard"},
                           {"content", "{\"card_type\":\"contract_review\",\"title\":\"合同智审\"}"}}}});
        // Each turn ends with an interrupted assistant reply: status incomplete, an error text,
        // and plain-string content.
        items.push_back({{"id", "f" + n},
                         {"timestamp", t + 4},
                         {"status", "incomplete"},
                         {"error", "Interrupted by user"},
                         {"message", {{"role", "assistant"}, {"content", "第一条风险是"}}}});
    }
    // The text is built and serialized once, before any timing, so every round parses the same
    // bytes.
    return json::dump(items);
}

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // This takes the element at size / 2. For an even count that is the upper of the two middle
    // values. The vector is taken by value, so the caller's samples are not reordered.
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray text = buildHistory();
    std::vector<double> parseMs, mapMs;
    size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Only json::parse is inside this timing, so it is the baseline the mapping is compared
        // with.
        const std::optional<Json> parsed = json::parse(text);
        parseMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

        // The timer is restarted so the mapping time excludes parsing; the mapping reuses the tree
        // already parsed.
        timer.restart();
        QList<Message> messages;
        for (const Json &item : *parsed) {
            // Items that map to no message are skipped, so messages can be fewer than kItems.
            if (auto m = ChatMessageProcessor::mapHistoryItemToMessage(item))
                messages << *m;
        }
        const auto bubbles = ToolCallParser::extractHistoryToolCallBubbles(*parsed);
        const auto cards = ResultCardParser::extractHistoryCards(*parsed);
        mapMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // Every round produces the same counts, so dividing the sum by kRounds in the output gives
        // one round's total.
        sink += static_cast<size_t>(messages.size() + bubbles.size() + cards.size());
    }
    const double parse = medianMs(parseMs);
    const double map = medianMs(mapMs);
    std::printf("history items: %d (%lld bytes), rounds: %d, outputs: %zu\n", kItems,
                static_cast<long long>(text.size()), kRounds, sink / kRounds);
    std::printf("parse JSON text: %.2f ms (median)\n", parse);
    std::printf("map to messages, bubbles and cards: %.2f ms (median)\n", map);
    // This is a ratio of the two medians. The limit is only printed; the exit code is 0 either
    // way.
    std::printf("ratio map / parse: %.2f (limit 3.00)\n", map / parse);
    return 0;
}
