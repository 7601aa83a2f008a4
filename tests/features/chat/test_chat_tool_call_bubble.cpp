// The tool-call bubble as a widget: opening and closing, the approval card
// inside it, the entries' argument rows, copies and result boxes.
#include "features/chat/models/tool_call_parser.h"
#include "features/chat/ui/bubbles/chat_approval_inline_card.h"
#include "features/chat/ui/bubbles/chat_tool_call_bubble.h"
#include "features/chat/ui/bubbles/tool_call_presentation.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/look/motion.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The result stays unset unless one is passed.
ToolCallEntry entry(const QString &id, const QString &name, const QString &arguments = QString(),
                    std::optional<QString> result = std::nullopt)
{
    ToolCallEntry e;
    e.toolCallId = id;
    e.toolName = name;
    e.argumentsText = arguments;
    e.resultText = std::move(result);
    return e;
}

// The bubble takes its tool name from the first entry, or an empty name when there are no entries,
// and its id defaults to tool_call_1_1.
ToolCallBubbleData bubbleData(QList<ToolCallEntry> entries, const QString &id = QStringLiteral("tool_call_1_1"))
{
    ToolCallBubbleData data;
    data.id = id;
    data.toolName = entries.isEmpty() ? QString() : entries.front().toolName;
    data.entries = std::move(entries);
    return data;
}

// An answered question call with three questions; the result text answers only q-0 and q-1, the
// second over two lines, so the third question stays unanswered.
ToolCallEntry answeredQuestion()
{
    ToolCallEntry e = entry(QStringLiteral("q1"), QStringLiteral("askuserquestion"), QString(),
                            QStringLiteral("· q-0 → 买方\n· q-1 → 第一行\n  第二行"));
    // The three items differ only in their question text.
    for (const QString &q : {QStringLiteral("您代表哪一方？"), QStringLiteral("补充说明"), QStringLiteral("期限？")})
        e.questionData.items << AskUserQuestionItem{q, std::nullopt, {}, false, std::nullopt, false};
    return e;
}

// The bubble in a window 1100 px wide, as the timeline shows it.
struct Shown {
    // window is declared before bubble, so it is built first; the bubble has no parent until the
    // window's layout adopts it, and from then on the window owns and deletes it.
    QWidget window;
    ChatToolCallBubble *bubble = new ChatToolCallBubble;
    Shown()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 0, 24, 0);
        layout->addWidget(bubble);
        // The stretch takes the spare height, so the bubble's own height follows its contents and
        // can be compared before and after opening.
        layout->addStretch(1);
        window.resize(1100, 700);
    }
    void show()
    {
        window.show();
        // QVERIFY here returns only from show, not from the calling test, so a failed expose is
        // recorded and the test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    void click(QWidget *w, QPoint at = {})
    {
        // With no point given, the click lands a third of the way across and halfway down the
        // widget.
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? QPoint(w->width() / 3, w->height() / 2) : at);
    }
};

} // namespace

class TestChatToolCallBubble : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Animations stay frozen for every test in this class.
    void initTestCase() { ui::setAnimationsFrozen(true); }

    void headerOpensAndCloses()
    {
        Shown s;
        s.bubble->setData(bubbleData({entry(QStringLiteral("a"), QStringLiteral("bash"), QStringLiteral("ls -la")),
                                      entry(QStringLiteral("b"), QStringLiteral("bash"), QStringLiteral("pwd")),
                                      entry(QStringLiteral("c"), QStringLiteral("read"), QStringLiteral("/a.txt"))}),
                          {});
        s.show();
        // Three entries give the count; the summary names each distinct tool once, in the order
        // first seen, so the two bash calls give one phrase.
        QCOMPARE(s.bubble->countText(), QStringLiteral("3个工具调用"));
        QCOMPARE(s.bubble->summaryText(), QStringLiteral("执行 Bash 命令，读取文件内容"));
        QVERIFY(!s.bubble->isExpanded());
        QVERIFY(!s.bubble->argumentsRow(0)->isVisible());
        // Height while closed, compared once the bubble opens.
        const int closed = s.bubble->height();
        s.click(s.bubble->headerRow());
        QVERIFY(s.bubble->isExpanded());
        // The height is polled, because it can grow over several turns of the event loop.
        QTRY_VERIFY(s.bubble->height() > closed);
        QVERIFY(s.bubble->argumentsRow(0)->isVisible());

        // More entries for the same bubble (a merge) keep it open.
        auto data = s.bubble->data();
        data.entries << entry(QStringLiteral("d"), QStringLiteral("grep"), QStringLiteral("租金"));
        s.bubble->setData(data, {});
        QVERIFY(s.bubble->isExpanded());
        // A second header click closes the bubble.
        s.click(s.bubble->headerRow());
        QVERIFY(!s.bubble->isExpanded());
    }

    void approvalOpensTheBubbleAndStaysWhenClosed()
    {
        Shown s;
        // A QPointer keeps the later checks valid even if the bubble deletes the card.
        QPointer<ChatApprovalInlineCard> card =
            new ChatApprovalInlineCard({QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("rm x")});
        s.bubble->setData(bubbleData({entry(QStringLiteral("a"), QStringLiteral("bash"), QStringLiteral("rm x"))}), {},
                          card);
        s.show();
        // Given an approval card, the bubble opens on its own.
        QVERIFY(s.bubble->isExpanded());
        s.click(s.bubble->headerRow());
        QVERIFY(!s.bubble->isExpanded());
        // Closing the bubble still leaves the approval card visible.
        QVERIFY(card->isVisible());
        // Shown again with the card (a rebuild while the approval waits): open again.
        s.bubble->setData(s.bubble->data(), {}, card);
        QVERIFY(s.bubble->isExpanded());
        // Answered: the card goes, the bubble keeps the user's choice.
        s.bubble->setData(s.bubble->data(), {});
        // The card may be deleted or only hidden; either one passes.
        QTRY_VERIFY(card.isNull() || !card->isVisible());
    }

    // A command that did not run for want of approval is marked on its entry
    // and, while the bubble is closed, in its header.
    void refusedCommandIsMarked()
    {
        // Counts strongly red pixels in a rendered widget: red above 180, with green and blue both
        // below 110.
        const auto redPixels = [](QWidget *w) {
            const QImage image = w->grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.red() > 180 && c.green() < 110 && c.blue() < 110;
                }
            return count;
        };
        Shown s;
        ToolCallEntry refused = entry(QStringLiteral("a"), QStringLiteral("bash"), QStringLiteral("rm -rf ./cache"));
        s.bubble->setData(
            bubbleData({refused, entry(QStringLiteral("b"), QStringLiteral("bash"), QStringLiteral("ls"))}), {});
        s.show();
        // Before any refusal the closed header shows no red.
        QCOMPARE(redPixels(s.bubble->headerRow()), 0);

        // Setting refusedBy marks the entry; more than 20 red pixels in the closed header count as
        // the mark being shown.
        refused.refusedBy = 1;
        s.bubble->setData(
            bubbleData({refused, entry(QStringLiteral("b"), QStringLiteral("bash"), QStringLiteral("ls"))}), {});
        QTRY_VERIFY(redPixels(s.bubble->headerRow()) > 20);
        s.click(s.bubble->headerRow());
        QTRY_VERIFY(s.bubble->argumentsRow(0)->isVisible());
        // One refusal widget, for the one refused entry, and it shows once the bubble is open.
        QCOMPARE(s.bubble->findChildren<QWidget *>(QStringLiteral("chatToolRefusal")).size(), 1);
        QVERIFY(s.bubble->findChild<QWidget *>(QStringLiteral("chatToolRefusal"))->isVisible());
        // refusedBy 1 and 2 give different labels, and an entry that was not refused gives an
        // empty one.
        QCOMPARE(tool_call_presentation::refusalMark(refused), QStringLiteral("已拒绝"));
        refused.refusedBy = 2;
        QCOMPARE(tool_call_presentation::refusalMark(refused), QStringLiteral("已超时"));
        QCOMPARE(tool_call_presentation::refusalMark(entry(QStringLiteral("c"), QStringLiteral("bash"))), QString());
    }

    void entryRowsReactByTool()
    {
        Shown s;
        // A file read, a bash call with a padded two-line command, and a grep call with a padded
        // result, each reacting in its own way.
        s.bubble->setData(
            bubbleData({entry(QStringLiteral("r"), QStringLiteral("read"), QStringLiteral("/docs/合同.docx")),
                        entry(QStringLiteral("b"), QStringLiteral("bash"), QStringLiteral("  echo 1\necho 2  ")),
                        entry(QStringLiteral("w"), QStringLiteral("grep"), QStringLiteral("违约金"),
                              QStringLiteral("  合同.docx:12  "))}),
            {});
        s.show();
        s.click(s.bubble->headerRow());

        // read: a preview, no result box, the row does not react.
        s.click(s.bubble->argumentsRow(0));
        // Clicking the read row opens nothing and creates no result box.
        QVERIFY(!s.bubble->isEntryOpen(QStringLiteral("r")));
        QVERIFY(!s.bubble->resultBox(0));

        // bash: the copy icon copies the trimmed command; the row opens "暂无结果".
        auto *copy = s.bubble->argumentsRow(1)->findChild<QAbstractButton *>(QStringLiteral("chatToolCopyCommand"));
        QVERIFY(copy);
        // Clearing first ensures the compare sees only what the copy button wrote.
        QGuiApplication::clipboard()->clear();
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("echo 1\necho 2"));
        // The copy click does not open the entry.
        QVERIFY(!s.bubble->isEntryOpen(QStringLiteral("b")));
        // A click on the row itself opens the entry and shows its result box.
        s.click(s.bubble->argumentsRow(1), QPoint(20, 8));
        QVERIFY(s.bubble->isEntryOpen(QStringLiteral("b")));
        QVERIFY(s.bubble->resultBox(1) && s.bubble->resultBox(1)->isVisible());
        // With no result, the box shows the empty-result text.
        QCOMPARE(s.bubble->resultBox(1)->findChild<QLabel *>(QStringLiteral("chatToolResultText"))->text(),
                 QStringLiteral("暂无结果"));
        s.click(s.bubble->argumentsRow(1), QPoint(20, 8));
        // A second click on the row hides the box again.
        QVERIFY(!s.bubble->resultBox(1)->isVisible());

        // No copy icon for other tools; their result is trimmed.
        QVERIFY(!s.bubble->argumentsRow(2)->findChild<QAbstractButton *>(QStringLiteral("chatToolCopyCommand")));
        // toggleEntry opens the grep entry directly, and its padded result is shown trimmed.
        s.bubble->toggleEntry(QStringLiteral("w"));
        QCOMPARE(s.bubble->resultBox(2)->findChild<QLabel *>(QStringLiteral("chatToolResultText"))->text(),
                 QStringLiteral("合同.docx:12"));
    }

    void questionCallsReadTheirAnswersBack()
    {
        Shown s;
        // A question call whose result is an empty JSON list is shown as skipped.
        ToolCallEntry skipped =
            entry(QStringLiteral("q2"), QStringLiteral("askuserquestion"), QString(), QStringLiteral("[]"));
        skipped.questionData.items << AskUserQuestionItem{QStringLiteral("问题"), std::nullopt, {}, false,
                                                          std::nullopt,           false};
        s.bubble->setData(bubbleData({answeredQuestion(), skipped}), {});
        s.show();
        s.click(s.bubble->headerRow());
        // Question calls have no argument row; the answer box is open as soon as the bubble opens,
        // with no click on the entry.
        QVERIFY(!s.bubble->argumentsRow(0));
        QWidget *box = s.bubble->resultBox(0);
        QVERIFY(box && box->isVisible());
        QStringList answers;
        for (QLabel *l : box->findChildren<QLabel *>(QStringLiteral("chatToolAnswer")))
            answers << l->text();
        // A multi-line free-text answer is read back whole.
        QCOMPARE(answers,
                 (QStringList{QStringLiteral("买方"), QStringLiteral("第一行\n第二行"), QStringLiteral("(未作答)")}));
        // The skipped call shows the skip text instead of any answers.
        QCOMPARE(s.bubble->resultBox(1)->findChild<QLabel *>(QStringLiteral("chatToolResultText"))->text(),
                 QStringLiteral("用户跳过回答"));
    }

    void resultBoxStopsAt300Pixels()
    {
        Shown s;
        // 200 lines of output, far taller than the box's cap.
        s.bubble->setData(bubbleData({entry(QStringLiteral("b"), QStringLiteral("bash"), QStringLiteral("cat big.log"),
                                            QStringLiteral("line\n").repeated(200))}),
                          {});
        s.show();
        s.click(s.bubble->headerRow());
        s.bubble->toggleEntry(QStringLiteral("b"));
        // The box stops at 300 px high however long the result is, and the height is polled until
        // it settles.
        QTRY_COMPARE(s.bubble->resultBox(0)->height(), 300);
    }

    void pictures()
    {
        // Two bubbles stacked in one holder: a closed one of four tools with an assistant header,
        // and an open one with a long bash command, an answered question and an approval card,
        // compared against a stored screenshot.
        QWidget holder;
        auto *layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(24, 0, 24, 16);
        layout->setSpacing(0);
        auto *closed = new ChatToolCallBubble;
        closed->setData(
            bubbleData(
                {entry(QStringLiteral("a"), QStringLiteral("glob"), QStringLiteral("**/*.docx")),
                 entry(QStringLiteral("b"), QStringLiteral("read"),
                       QStringLiteral("/home/lawyer/案件/王某房屋租赁纠纷/租赁合同.docx")),
                 entry(QStringLiteral("c"), QStringLiteral("mcp__orvanta__websearch"),
                       QStringLiteral("{\"query\": \"租赁合同 违约金 上限\"}")),
                 entry(QStringLiteral("d"), QStringLiteral("contract_compare"),
                       QStringLiteral("{\"left\": \"租赁合同-初稿.docx\", \"right\": \"租赁合同-修订稿.docx\"}"))},
                QStringLiteral("b1")),
            {.showAssistantHeader = true});
        layout->addWidget(closed);
        auto *open = new ChatToolCallBubble;
        open->setData(
            bubbleData({entry(QStringLiteral("e"), QStringLiteral("bash"),
                              QStringLiteral("grep -rn \"违约金\" ./合同 --include=*.md | sort | uniq -c | sort -rn | "
                                             "head -n 50 && echo done && ls -la ./合同/附件 ./合同/证据 ./合同/草稿"),
                              QStringLiteral("12 ./合同/租赁.md\n3 ./合同/买卖.md")),
                        answeredQuestion()},
                       QStringLiteral("b2")),
            {.followsAssistantItem = true},
            new ChatApprovalInlineCard({QStringLiteral("s"), QStringLiteral("e"), QStringLiteral("grep")}));
        // The bash entry is opened before the holder is ever shown.
        open->toggleEntry(QStringLiteral("e"));
        layout->addWidget(open);
        layout->addStretch(1);
        ORVANTA_VERIFY_SCREENSHOT(holder, QSize(1100, 720), "chat_tool_call_bubble", "closed_and_open");
    }

    // Opened, a file read and a page fetch show their argument rows and no
    // result box: these tools attach no result.
    void readAndWebfetchOpened()
    {
        Shown s;
        s.bubble->setData(
            // The arguments as the parser words them for display.
            bubbleData({entry(QStringLiteral("r"), QStringLiteral("read"),
                              ToolCallParser::formatToolArguments(
                                  Json{{"file_path", "/home/lawyer/案件/王某房屋租赁纠纷/租赁合同.docx"}})),
                        entry(QStringLiteral("w"), QStringLiteral("webfetch"),
                              ToolCallParser::formatToolArguments(
                                  Json{{"url", "https://www.court.gov.cn/zixun/xiangqing/lease-deposit.html"},
                                       {"prompt", "提取关于押金返还的裁判要旨"}}))},
                       QStringLiteral("b3")),
            {.showAssistantHeader = true});
        s.show();
        s.click(s.bubble->headerRow());
        QVERIFY(s.bubble->isExpanded());
        // The second row is polled for, as it is the last of the two to show.
        QTRY_VERIFY(s.bubble->argumentsRow(1)->isVisible());
        QCOMPARE(s.bubble->summaryText(), QStringLiteral("读取文件内容，抓取并提取网页正文"));
        // Neither entry shows a result box, whether or not one was created.
        for (int i = 0; i < 2; ++i)
            QVERIFY(!s.bubble->resultBox(i) || !s.bubble->resultBox(i)->isVisible());
        // Runs the event loop for 20 ms before the screenshot is taken.
        QTest::qWait(20);
        ORVANTA_VERIFY_SCREENSHOT(s.window, QSize(1100, 320), "chat_tool_call_bubble", "read_webfetch_open");
    }
};

ORVANTA_TEST_MAIN(TestChatToolCallBubble)
#include "test_chat_tool_call_bubble.moc"
