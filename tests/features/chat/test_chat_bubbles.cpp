// The message bubble, the input field, the approval card and the result card
// bubble as widgets: keys, length, copy, chips, placement and their pictures.
#include "features/chat/models/message.h"
#include "features/chat/ui/bubbles/chat_approval_inline_card.h"
#include "features/chat/ui/bubbles/chat_attachment_chip.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "features/chat/ui/bubbles/chat_result_card_bubble.h"
#include "features/chat/ui/chat_responsive_layout.h"
#include "features/chat/ui/input_bar/chat_input_field.h"
#include "services/tex/tex_renderer.h"
#include "support/guarded_text.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/look/motion.h"
#include "ui/markdown/markdown_view.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_limit.h"

#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <algorithm>

namespace {

Message message(const QString &role, const QString &content, std::optional<QString> attachments = std::nullopt)
{
    Message m;
    m.id = Message::newId();
    m.role = role;
    m.content = content;
    m.attachments = std::move(attachments);
    return m;
}

// A window of the given width holding one widget at the top, as the timeline places rows.
struct Column {
    QWidget window;
    explicit Column(QWidget *row, int width = 1100)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 0, 24, 0);
        layout->addWidget(row);
        layout->addStretch(1);
        window.resize(width, 600);
    }
};

bool waitForFormulas()
{
    return QTest::qWaitFor([] { return texRendererProvider().get().pendingCount() == 0; }, 20000);
}

const QString kRichReply = QStringLiteral(R"(# 合同审查要点

## 一、主体资格

请核对以下事项：

- [x] 营业执照在有效期内
- [ ] 法定代表人签字[^1]

| 条款 | 风险 | 建议 |
|---|---|---|
| 违约金 | 过高 | 调整至 30% 以内 |
| 管辖 | 不明确 | 约定仲裁 |

> [!WARNING]
> 付款条件未写明期限。

```python
def penalty(amount, rate=0.3):
    return amount * rate
```

违约金上限为 $p \le 0.3 \times A$，总额按下式计算：

$$S = \sum_{i=1}^{n} a_i (1 + r)^{t_i}$$

[^1]: 需核对授权委托书。
)");

} // namespace

class TestChatBubbles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ui::setAnimationsFrozen(true); }

    // ---- Input field --------------------------------------------------------

    void enterSendsAndShiftEnterBreaksTheLine()
    {
        // The constructor argument is the character limit, the same 4000 that pasteIsCutAtTheLimit
        // counts graphemes against.
        ChatInputField field(4000);
        QSignalSpy send(&field, &ChatInputField::sendRequested);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // Typed as one key event carrying the text, as an input method delivers it.
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QStringLiteral("你好"), Qt::NoModifier);
        QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
        // Shift+Return inserts a newline into the editor instead of sending, so the text gains its
        // line break and the spy stays at zero.
        QCOMPARE(field.toPlainText(), QStringLiteral("你好\n"));
        QCOMPARE(send.size(), 0);
        // A plain Return emits sendRequested once and leaves the text in place, so any clearing
        // after a send happens outside the field.
        QTest::keyClick(&field, Qt::Key_Return);
        QCOMPARE(send.size(), 1);
        QCOMPARE(field.toPlainText(), QStringLiteral("你好\n"));
        // The keypad's Enter is the editor's: a line break, no send.
        QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(send.size(), 1);
        QCOMPARE(field.toPlainText(), QStringLiteral("你好\n\n"));
        // A held Enter sends once; its repeats reach the editor.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QApplication::sendEvent(&field, &repeat);
        QCOMPARE(send.size(), 1);
    }

    void enterWhileStreamingDoesNothing()
    {
        ChatInputField field(4000);
        QSignalSpy send(&field, &ChatInputField::sendRequested);
        // Streaming swaps the placeholder and blocks sending, but the draft stays editable, as the
        // read-only check below confirms.
        field.setStreaming(true);
        QCOMPARE(field.placeholderText(), QStringLiteral("正在生成... 点击停止"));
        field.setPlainText(QStringLiteral("草稿"));
        // The cursor goes to the end so that a Return that did reach the editor would add a
        // visible newline to the draft.
        field.moveCursor(QTextCursor::End);
        QTest::keyClick(&field, Qt::Key_Return);
        QCOMPARE(send.size(), 0);
        QCOMPARE(field.toPlainText(), QStringLiteral("草稿"));
        QVERIFY(!field.isReadOnly());
        // Turning streaming off restores the normal placeholder, so the two texts toggle with the
        // flag.
        field.setStreaming(false);
        QCOMPARE(field.placeholderText(), QStringLiteral("输入消息... (Enter发送, Shift+Enter换行)"));
    }

    void pasteIsCutAtTheLimit()
    {
        ChatInputField field(4000);
        // Family emoji: one user-perceived character of several code units.
        const QString family = QStringLiteral("👨‍👩‍👧");
        QString text;
        // Even indices add the single CJK character and odd ones add the emoji, so 4100 graphemes
        // are pasted; index 3999, the last one kept at the 4000 limit, is odd, which is why the
        // text must end on a whole family emoji rather than on a broken part of it.
        for (int i = 0; i < 4100; ++i)
            text += i % 2 ? family : QStringLiteral("字");
        QGuiApplication::clipboard()->setText(text);
        field.paste();
        // Counting graphemes rather than QString length shows the limit is measured in
        // user-perceived characters.
        QCOMPARE(ui::graphemeCount(field.toPlainText()), 4000);
        QVERIFY(field.toPlainText().endsWith(family));
    }

    void growsToItsCapThenScrolls()
    {
        ChatInputField field(4000);
        // The field starts at its size hint height, taken below as the two-line baseline.
        field.resize(400, field.sizeHint().height());
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        const int twoLines = field.height();
        field.setPlainText(QStringLiteral("1\n2\n3\n4"));
        // QTRY is used because the height follows the text change asynchronously.
        QTRY_VERIFY(field.height() > twoLines);
        field.setPlainText(QStringLiteral("line\n").repeated(40));
        // Forty lines go well past the cap, so the height stops at 180 px and the remainder has to
        // scroll.
        QTRY_COMPARE(field.height(), 180);
        // A positive scroll maximum proves the content really overflows the capped height instead
        // of being clipped.
        QVERIFY(field.verticalScrollBar()->maximum() > 0);
    }

    // ---- Message bubble -----------------------------------------------------

    void copyButtonOnlyUnderUserBubbles()
    {
        ChatMessageBubble bubble;
        // The padding around the text checks that copying trims surrounding whitespace.
        bubble.setMessage(message(QStringLiteral("user"), QStringLiteral("  起草一份租赁合同  ")), {});
        auto *copy = bubble.findChild<ui::IconButton *>(QStringLiteral("chatMessageCopyButton"));
        QVERIFY(copy && !copy->isHidden());
        QGuiApplication::clipboard()->clear();
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("起草一份租赁合同"));
        QVERIFY(bubble.isCopied());
        QCOMPARE(copy->toolTip(), QStringLiteral("已复制"));
        // The copied state resets by itself after a timeout, and the tooltip switches back with
        // it; up to 7 s are allowed for that.
        QTRY_VERIFY_WITH_TIMEOUT(!bubble.isCopied(), 7000);
        QCOMPARE(copy->toolTip(), QStringLiteral("复制"));

        // Blank content copies nothing.
        bubble.setMessage(message(QStringLiteral("user"), QStringLiteral("   "), QStringLiteral(R"(["/tmp/a.pdf"])")),
                          {});
        // A sentinel on the clipboard shows that copying blank content leaves the clipboard
        // untouched, not merely empty.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        bubble.copyContent();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(!bubble.isCopied());

        // Never on assistant bubbles or the waiting bubble.
        bubble.setMessage(message(QStringLiteral("assistant"), QStringLiteral("好的")), {});
        // The same button object is reused across setMessage calls, so hiding depends on the role
        // of the latest message.
        QVERIFY(copy->isHidden());
        bubble.setMessage(message(QStringLiteral("assistant"), QString()), {.isWaiting = true});
        QVERIFY(copy->isHidden());
    }

    void partsShownForEachContent()
    {
        ChatMessageBubble bubble;
        auto visible = [&](const char *name) {
            auto *w = bubble.findChild<QWidget *>(QLatin1String(name));
            return w && !w->isHidden();
        };
        // Whitespace content with attachments: just the chips.
        bubble.setMessage(message(QStringLiteral("user"), QStringLiteral(" \n "),
                                  QStringLiteral(R"(["/home/u/合同.docx", "  ", "C:\\docs\\证据.pdf"])")),
                          {});
        // Three entries are given but the blank one is skipped, so two chips remain.
        QCOMPARE(bubble.attachmentChips().size(), 2);
        // The chip tooltip keeps the full path, backslashes included, even though the chip itself
        // may show less.
        QCOMPARE(bubble.attachmentChips()[1]->toolTip(), QStringLiteral("C:\\docs\\证据.pdf"));
        // Whitespace-only content shows no Markdown view, so the bubble consists of its chips
        // alone.
        QVERIFY(!visible("chatMessageMarkdown"));
        // An empty list shows no chip row.
        bubble.setMessage(message(QStringLiteral("user"), QStringLiteral("hi"), QStringLiteral("[]")), {});
        QVERIFY(bubble.attachmentChips().isEmpty());
        QVERIFY(visible("chatMessageMarkdown"));

        bubble.setMessage(message(QStringLiteral("assistant"), QStringLiteral("部分回答\n\n用户已取消")), {});
        QVERIFY(visible("chatMessageMarkdown"));
        QVERIFY(visible("chatMessageCancelled"));
        // A reply ending in the cancellation marker shows the part before it as Markdown and the
        // marker as a separate cancelled label.
        QCOMPARE(bubble.markdownView()->markdown(), QStringLiteral("部分回答"));

        // When the marker is the whole content there is no partial answer, so only the status
        // label is shown.
        bubble.setMessage(message(QStringLiteral("assistant"), QStringLiteral("用户已取消")), {});
        QVERIFY(!visible("chatMessageMarkdown"));
        QVERIFY(!visible("chatMessageCancelled"));
        QVERIFY(visible("chatMessageStatus"));
        QCOMPARE(bubble.findChild<QLabel *>(QStringLiteral("chatMessageStatus"))->text(), QStringLiteral("用户已取消"));

        // The generation-failed text takes the same status-label path as the cancellation text.
        bubble.setMessage(message(QStringLiteral("assistant"), QStringLiteral("生成失败")), {});
        QCOMPARE(bubble.findChild<QLabel *>(QStringLiteral("chatMessageStatus"))->text(), QStringLiteral("生成失败"));
    }

    // The user's own line breaks stay; a reply's single line break joins its
    // lines as Markdown does.
    void userLineBreaksStay()
    {
        const auto heightOf = [](const QString &role, const QString &text) {
            ChatMessageBubble bubble;
            bubble.setMessage(message(role, text), {});
            // Height is measured with heightForWidth at a fixed 900 px, so no window has to be
            // shown.
            return bubble.heightForWidth(900);
        };
        const QString user = QStringLiteral("user");
        const QString assistant = QStringLiteral("assistant");
        const QString oneLine = QStringLiteral("第一行第二行");
        const QString twoLines = QStringLiteral("第一行\n第二行");
        QVERIFY(heightOf(user, twoLines) > heightOf(user, oneLine));
        QVERIFY(heightOf(user, QStringLiteral("一\n二\n三")) > heightOf(user, twoLines));
        // For the assistant, Markdown joins a single newline into one paragraph, so both texts
        // take the same height.
        QCOMPARE(heightOf(assistant, twoLines), heightOf(assistant, oneLine));
    }

    void bubblesKeepToTheirSideAndWidth()
    {
        auto *user = new ChatMessageBubble;
        user->setMessage(message(QStringLiteral("user"), QStringLiteral("短句")), {});
        Column column(user, 1100);
        column.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column.window));
        auto *body = user->findChild<QWidget *>(QStringLiteral("chatMessageBubbleBody"));
        // QRect::right() is x + width - 1, so this equality means the user's body sits flush
        // against the bubble's right edge.
        QCOMPARE(body->geometry().right(), user->width() - 1);
        // A short sentence keeps the body narrow instead of stretching it across the row.
        QVERIFY(body->width() < user->width() / 3);

        // A long assistant reply stops at 0.9 of the content width (820 at 1100 px).
        auto *assistant = new ChatMessageBubble;
        assistant->setMessage(message(QStringLiteral("assistant"), QStringLiteral("长文本 ").repeated(200)),
                              {.showAssistantHeader = true});
        Column wide(assistant, 1100);
        wide.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wide.window));
        auto *assistantBody = assistant->findChild<QWidget *>(QStringLiteral("chatMessageBubbleBody"));
        QCOMPARE(assistantBody->x(), 0);
        // int(0.9 * 820) is 738, the cap for a long assistant body anchored at x = 0.
        QCOMPARE(assistantBody->width(), int(0.9 * 820));
    }

    void streamingReplyGrowsInPlace()
    {
        auto *bubble = new ChatMessageBubble;
        Message reply = message(QStringLiteral("assistant"), QString());
        // The bubble starts as the waiting placeholder; its height is the baseline for the growth
        // check below.
        bubble->setMessage(reply, {.isWaiting = true, .showAssistantHeader = true});
        Column column(bubble);
        column.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column.window));
        const int waitingHeight = bubble->height();
        QString text;
        for (int i = 0; i < 30; ++i) {
            text += QStringLiteral("第 %1 段内容。\n\n").arg(i);
            reply.content = text;
            // Each call hands over the whole text so far with streaming set, as a live reply would
            // arrive, while the same bubble is updated in place.
            bubble->setMessage(reply, {.showAssistantHeader = true, .streaming = true});
        }
        // Thirty paragraphs have to make the bubble more than four times the waiting height.
        QTRY_VERIFY(bubble->height() > waitingHeight * 4);
        // Each blank-line-separated paragraph becomes its own block document, so thirty appends
        // give thirty blocks.
        QCOMPARE(bubble->markdownView()->blockDocumentCount(), 30);
    }

    void bubblePictures()
    {
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(24, 0, 24, 16);
        layout->setSpacing(0);
        auto add = [&](const Message &m, ChatMessageBubble::Options options) {
            auto *b = new ChatMessageBubble;
            b->setMessage(m, options);
            layout->addWidget(b);
        };
        // Not a raw string: this moc loses the whole test class over the
        // full-width brackets inside one.
        add(message(QStringLiteral("user"), QStringLiteral("请审查这份合同"),
                    QStringLiteral("[\"/home/u/案件/房屋租赁合同（最终版）.docx\", \"/home/u/证据.pdf\"]")),
            {});
        // The rich reply exercises headings, task lists, a table, an alert, code, footnotes and
        // TeX in one screenshot.
        add(message(QStringLiteral("assistant"), kRichReply), {.showAssistantHeader = true});
        add(message(QStringLiteral("assistant"), QStringLiteral("已经完成一部分。\n\n用户已取消")),
            {.followsAssistantItem = true});
        add(message(QStringLiteral("assistant"), QStringLiteral("生成失败")), {.followsAssistantItem = true});
        add(message(QStringLiteral("assistant"), QString()), {.isWaiting = true, .followsAssistantItem = true});
        layout->addStretch(1);
        holder->resize(1100, 1400);
        holder->show();
        QVERIFY(QTest::qWaitForWindowExposed(holder));
        // TeX formulas render asynchronously; the picture waits until none are pending, for at
        // most 20 s.
        QVERIFY(waitForFormulas());
        // A short further wait lets the layout settle before the window is grabbed.
        QTest::qWait(100);
        ORVANTA_VERIFY_SCREENSHOT(*holder, QSize(1100, 1400), "chat_message_bubble", "conversation");
        // The holder has no parent and is deleted explicitly, which also frees the bubbles the
        // layout owns.
        delete holder;
    }

    // ---- Approval card --------------------------------------------------------

    void approvalPromptsAndButtons_data()
    {
        QTest::addColumn<QString>("toolCallId");
        QTest::addColumn<QString>("prompt");
        // Only an id that begins with the iteration-limit text gets the continue prompt; the third
        // row, where that text comes later in the id, still gets the command prompt.
        QTest::newRow("command") << "call_1"
                                 << "确认执行命令？";
        QTest::newRow("iteration limit") << "max_iterations_reached_17"
                                         << "已达到最大迭代次数，是否继续执行？";
        QTest::newRow("limit text later in the id") << "x_max_iterations_reached"
                                                    << "确认执行命令？";
    }
    void approvalPromptsAndButtons()
    {
        QFETCH(QString, toolCallId);
        QFETCH(QString, prompt);
        // Only the tool call id varies between rows; the other two fields stay fixed.
        ChatApprovalInlineCard card({QStringLiteral("s1"), toolCallId, QStringLiteral("rm -rf build")});
        card.resize(600, 48);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.shownPrompt(), prompt);
        QSignalSpy approve(&card, &ChatApprovalInlineCard::approveRequested);
        QSignalSpy reject(&card, &ChatApprovalInlineCard::rejectRequested);
        // Both buttons are clicked on the same card, so one click on either does not disable the
        // other.
        QTest::mouseClick(card.findChild<QWidget *>(QStringLiteral("chatApprovalRun")), Qt::LeftButton);
        QTest::mouseClick(card.findChild<QWidget *>(QStringLiteral("chatApprovalReject")), Qt::LeftButton);
        QCOMPARE(approve.size(), 1);
        QCOMPARE(reject.size(), 1);
    }

    void approvalPicture()
    {
        QWidget holder;
        auto *layout = new QVBoxLayout(&holder);
        layout->addWidget(
            new ChatApprovalInlineCard({QStringLiteral("s1"), QStringLiteral("c1"), QStringLiteral("ls")}));
        layout->addWidget(
            new ChatApprovalInlineCard({QStringLiteral("s1"), QStringLiteral("max_iterations_reached"), QString()}));
        ORVANTA_VERIFY_SCREENSHOT(holder, QSize(640, 120), "chat_approval_card", "both_prompts");
    }

    // ---- Result card bubble ------------------------------------------------------

    void resultCardTitleSummaryAndTap()
    {
        auto *bubble = new ChatResultCardBubble;
        Column column(bubble);
        // The type is padded and upper-cased and the summary is blank, so type matching must trim
        // and ignore case, and the summary must trim to empty.
        ResultCardData card{
            QStringLiteral("c1"), QStringLiteral("  CASE_SEARCH "), QString(), QStringLiteral("   "), nullptr, {}};
        bubble->setCard(card, {});
        QCOMPARE(bubble->title(), QStringLiteral("类案检索"));
        QVERIFY(bubble->summary().isEmpty());
        card.cardType = QStringLiteral("unknown_kind");
        bubble->setCard(card, {});
        // An unknown type falls back to the generic skill-result title.
        QCOMPARE(bubble->title(), QStringLiteral("技能结果"));
        card.title = QStringLiteral("自定义标题");
        bubble->setCard(card, {.selected = true});
        // An explicit title overrides the type's title, and the selected option is kept.
        QCOMPARE(bubble->title(), QStringLiteral("自定义标题"));
        QVERIFY(bubble->isSelected());

        column.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column.window));
        QSignalSpy tapped(bubble, &ChatResultCardBubble::tapped);
        auto *cardWidget = bubble->findChild<QWidget *>(QStringLiteral("chatResultCard"));
        // The click lands near the top-right corner, away from the text, so the whole card area
        // emits tapped.
        QTest::mouseClick(cardWidget, Qt::LeftButton, {}, QPoint(cardWidget->width() - 10, 10));
        QCOMPARE(tapped.size(), 1);
    }

    // A summary of megabytes shows as the same prose of a few pages does, at
    // every width, and only its start is read: the rest of it cannot be.
    void resultCardOfAnyLengthReadsItsStart()
    {
        const QString prose =
            QStringLiteral("未经培训即以不能胜任为由解除劳动合同，属于违法解除。The dismissal was unlawful.");
        // The huge text is built from the same prose; the two size arguments go to the support
        // helper that builds and guards it.
        const testsupport::GuardedText huge(prose, 64 * 1024, 8 * 1024 * 1024);
        const auto pictures = [](const QString &summary) {
            ChatResultCardBubble bubble;
            bubble.setCard({QStringLiteral("c1"), QStringLiteral("legal_consult"), QString(), summary, nullptr, {}},
                           {});
            auto *card = bubble.findChild<QWidget *>(QStringLiteral("chatResultCard"));
            QList<QImage> shown;
            // Returning to 480 after 640 checks that re-laying-out gives the same picture as the
            // first pass at that width.
            for (const int width : {320, 480, 640, 480}) {
                card->resize(width, card->heightForWidth(width));
                shown << card->grab().toImage();
            }
            return shown;
        };
        // Matching pictures of an 8 MiB summary and of forty thousand repetitions show the card
        // renders the same from the start of either text.
        QCOMPARE(pictures(huge.text()), pictures(testsupport::repeatedText(prose, 40000)));
    }

    void resultCardPictures()
    {
        QWidget holder;
        auto *layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(24, 0, 24, 16);
        layout->setSpacing(0);
        const QStringList types{QStringLiteral("written_records"), QStringLiteral("legal_consult"),
                                QStringLiteral("case_search"),     QStringLiteral("contract_review"),
                                QStringLiteral("fact_search"),     QStringLiteral("something_else")};
        // Every other card with a summary, as a lawyer's results read.
        const QStringList summaries{
            QString(),
            QStringLiteral(
                "未经培训或调岗即以不能胜任工作为由解除劳动合同，属于违法解除，劳动者可主张二倍经济补偿标准的赔偿金。"),
            QString(),
            QStringLiteral(
                "共发现 3 处风险：押金退还期限缺失、维修责任划分不明、违约金为年租金的百分之五十，明显过高。"),
            QString(),
            QStringLiteral("已从卷宗材料中整理出 12 个关键时间节点，自 2023 年 3 月入职至 2025 年 1 月收到解除通知。")};
        for (int i = 0; i < types.size(); ++i) {
            auto *b = new ChatResultCardBubble;
            ResultCardData card{QStringLiteral("card-%1").arg(i), types[i], QString(), summaries[i], nullptr, {}};
            // The first card carries the assistant header, the later ones follow it as one reply,
            // and the third is selected.
            b->setCard(card, {.showAssistantHeader = i == 0, .followsAssistantItem = i > 0, .selected = i == 2});
            layout->addWidget(b);
        }
        layout->addStretch(1);
        ORVANTA_VERIFY_SCREENSHOT(holder, QSize(1100, 620), "chat_result_card_bubble", "card_types");
        // Consecutive cards of one reply keep their borders apart.
        QList<int> tops, bottoms;
        // Positions are mapped into the holder so that cards in different bubbles can be compared.
        for (auto *card : holder.findChildren<QWidget *>(QStringLiteral("chatResultCard"))) {
            tops << card->mapTo(&holder, QPoint(0, 0)).y();
            bottoms << card->mapTo(&holder, QPoint(0, card->height())).y();
        }
        // Tops and bottoms are sorted separately, so tops[i] is paired with the previous card's
        // bottom.
        std::sort(tops.begin(), tops.end());
        std::sort(bottoms.begin(), bottoms.end());
        QCOMPARE(tops.size(), 6);
        for (int i = 1; i < tops.size(); ++i)
            QVERIFY2(tops[i] - bottoms[i - 1] >= 8, qPrintable(QString::number(tops[i] - bottoms[i - 1])));
    }
};

ORVANTA_TEST_MAIN(TestChatBubbles)
#include "test_chat_bubbles.moc"
