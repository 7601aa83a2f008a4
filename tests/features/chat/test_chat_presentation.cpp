// The rules the chat's building blocks show: input keys and length, bubble
// contents, tool-call texts, the question overlay's answers and their read-back.
#include "features/chat/models/message.h"
#include "features/chat/ui/bubbles/bubble_theme.h"
#include "features/chat/ui/bubbles/message_bubble_content.h"
#include "features/chat/ui/bubbles/tool_call_presentation.h"
#include "features/chat/ui/chat_responsive_layout.h"
#include "features/chat/ui/input_bar/chat_input_rules.h"
#include "features/chat/ui/question/question_answers.h"
#include "support/test_main.h"
#include "ui/look/theme.h"
#include "ui/markdown/markdown_style.h"
#include "ui/widgets/text_limit.h"

#include <cmath>

using KeyAction = chat_input_rules::KeyAction;
// Registering these two types as metatypes lets the QTest data tables hold them; addColumn and
// QFETCH need a declared metatype for each column type.
Q_DECLARE_METATYPE(KeyAction)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Builds a tool call whose id is "id-" plus the name, e.g. "id-bash"; leaving the result as
// nullopt means no result has arrived, which the row tests treat differently from an empty or
// blank result.
ToolCallEntry entry(const QString &name, const QString &arguments = QString(),
                    std::optional<QString> result = std::nullopt)
{
    ToolCallEntry e;
    e.toolCallId = QStringLiteral("id-") + name;
    e.toolName = name;
    e.argumentsText = arguments;
    e.resultText = std::move(result);
    return e;
}

// Wraps each option string in an AskUserQuestionOption, keeping the given order; leaving out the
// flag gives a single-choice question.
AskUserQuestionItem question(const QString &text, QStringList options = {}, bool multi = false)
{
    AskUserQuestionItem item;
    item.question = text;
    for (const QString &o : options)
        item.options << AskUserQuestionOption{o};
    item.multiSelect = multi;
    return item;
}

} // namespace

// Each data-driven slot is paired with a _data slot of the same name, which QTest runs first to
// fill the rows that QFETCH reads.
class TestChatPresentation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Maps each key event state to the expected action. Going by the rows, Send comes only from a
    // fresh Return press, not a repeat, while not streaming, with no modifier or with Ctrl; Shift
    // always passes on so a line break can be typed.
    void inputKeys_data()
    {
        QTest::addColumn<bool>("press");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<KeyAction>("action");
        // A default-built modifier set is empty, standing for no modifier key held.
        const Qt::KeyboardModifiers none;
        QTest::newRow("Enter sends") << true << false << int(Qt::Key_Return) << none << false << KeyAction::Send;
        QTest::newRow("Shift+Enter breaks the line")
            << true << false << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false
            << KeyAction::PassOn;
        // While a reply streams, plain Return is swallowed, so it neither sends nor reaches the
        // editor as a line break.
        QTest::newRow("Enter while streaming does nothing")
            << true << false << int(Qt::Key_Return) << none << true << KeyAction::Swallow;
        QTest::newRow("Shift+Enter while streaming breaks the line")
            << true << false << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true
            << KeyAction::PassOn;
        // The keypad's Enter key carries KeypadModifier and is passed on, so only the main Return
        // key can send.
        QTest::newRow("keypad Enter never sends")
            << true << false << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false
            << KeyAction::PassOn;
        // Auto-repeat presses from a held key are passed on, so holding Return does not send again
        // on each repeat.
        QTest::newRow("held Enter repeats are passed on")
            << true << true << int(Qt::Key_Return) << none << false << KeyAction::PassOn;
        QTest::newRow("release is passed on")
            << false << false << int(Qt::Key_Return) << none << false << KeyAction::PassOn;
        QTest::newRow("other keys") << true << false << int(Qt::Key_A) << none << false << KeyAction::PassOn;
        QTest::newRow("Ctrl+Enter sends") << true << false << int(Qt::Key_Return)
                                          << Qt::KeyboardModifiers(Qt::ControlModifier) << false << KeyAction::Send;
    }
    // keyAction is a pure function of the five fetched values, taken in the order press, repeat,
    // key, modifiers, streaming.
    void inputKeys()
    {
        QFETCH(bool, press);
        QFETCH(bool, repeat);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, streaming);
        QFETCH(KeyAction, action);
        QCOMPARE(chat_input_rules::keyAction(press, repeat, key, modifiers, streaming), action);
    }

    // The limit counts user-perceived characters (grapheme clusters), not UTF-16 units, so a cut
    // never splits a cluster.
    void inputLengthCountsGraphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short text stays") << "abc" << 5 << "abc";
        QTest::newRow("plain cut") << "abcdef" << 4 << "abcd";
        // Each of these CJK characters is a single UTF-16 unit, so the grapheme cut and a unit cut
        // agree here: 3 keeps the first three.
        QTest::newRow("Chinese") << "法律咨询服务" << 3 << "法律咨";
        // 👍🏽 is four UTF-16 units, 👨‍👩‍👧 eight: each counts as one character.
        QTest::newRow("emoji with skin tone") << "👍🏽👍🏽👍🏽" << 2 << "👍🏽👍🏽";
        // With limit 2 the a and the whole joined family cluster are kept and b is dropped, even
        // though the cluster spans eight units.
        QTest::newRow("family emoji is not split") << "a👨‍👩‍👧b" << 2 << "a👨‍👩‍👧";
        // Each e followed by U+0301 is two units but one grapheme, so limit 2 keeps four units and
        // drops the third accented e.
        QTest::newRow("combining accent stays with its letter") << "e\u0301e\u0301e\u0301" << 2 << "e\u0301e\u0301";
        // CR LF forms a single grapheme, so limit 2 keeps a plus both line-end units and drops b.
        QTest::newRow("CRLF is one character") << "a\r\nb" << 2 << "a\r\n";
    }
    // leftGraphemes returns the first limit graphemes, and text already within the limit comes
    // back unchanged.
    void inputLengthCountsGraphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(ui::leftGraphemes(text, limit), expected);
    }

    // The paste holds 3990 x plus 20 emoji, 4010 graphemes in 4070 UTF-16 units; keeping 4000
    // graphemes keeps 10 whole emoji, 4030 units, so the cut lands on an emoji boundary.
    void pasteBeyondTheLimitKeepsExactly4000()
    {
        const QString pasted = QString(3990, u'x') + QString::fromUtf8("👍🏽").repeated(20);
        const QString kept = ui::leftGraphemes(pasted, chat_input_rules::kMaxLength);
        // Counting graphemes here, not size(), checks that kMaxLength caps characters the user
        // sees.
        QCOMPARE(ui::graphemeCount(kept), 4000);
        QVERIFY(kept.endsWith(QString::fromUtf8("👍🏽")));
    }

    // The hint text depends only on the streaming flag: the idle text names the send and
    // line-break keys, the streaming text tells how to stop.
    void hintTexts()
    {
        QCOMPARE(chat_input_rules::hintText(false), QStringLiteral("输入消息... (Enter发送, Shift+Enter换行)"));
        QCOMPARE(chat_input_rules::hintText(true), QStringLiteral("正在生成... 点击停止"));
    }

    // Status is kept as an int column because the Status enum has no declared metatype. Going by
    // the rows, leading white space is always trimmed, while trailing white space stays unless a
    // label is cut away after it.
    void bubbleContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("trailingCancelled");
        using S = MessageBubbleContent::Status;
        // White space at the end shows nothing and stays (the text is shared, not copied).
        QTest::newRow("plain text") << "  hello  " << int(S::None) << "hello  " << false;
        QTest::newRow("a reply ending in a line end") << "第一段\n\n第二段\n"
                                                      << int(S::None) << "第一段\n\n第二段\n"
                                                      << false;
        // Content that, once trimmed, is exactly the failure label becomes status Failed with
        // empty Markdown, so the label is drawn instead of the text.
        QTest::newRow("failure label") << " 生成失败 " << int(S::Failed) << "" << false;
        QTest::newRow("cancelled label") << "用户已取消" << int(S::Cancelled) << "" << false;
        // A cancel label on its own last line is cut off and flagged in trailingCancelled; the
        // text left before it loses its trailing white space and blank lines.
        QTest::newRow("text, blank line, cancelled")
            << "Answer part\n\n用户已取消" << int(S::None) << "Answer part" << true;
        // Unlike the plain-text row, the two spaces after A are dropped here, because they sit
        // just before the cut-off label.
        QTest::newRow("text, cancelled on the next line") << "A  \n用户已取消" << int(S::None) << "A" << true;
        // The label counts only when it fills a whole line; after other text on the same line it
        // stays ordinary Markdown.
        QTest::newRow("cancelled inside a line is text") << "A 用户已取消" << int(S::None) << "A 用户已取消" << false;
        QTest::newRow("failure label with more text is Markdown")
            << "生成失败\n原因" << int(S::None) << "生成失败\n原因" << false;
        // White space alone leaves empty Markdown and status None rather than a label.
        QTest::newRow("blank") << "   " << int(S::None) << "" << false;
    }
    // Each row uses an assistant message with waiting off, so only content parsing decides the
    // result.
    void bubbleContent()
    {
        QFETCH(QString, content);
        QFETCH(int, status);
        QFETCH(QString, markdown);
        QFETCH(bool, trailingCancelled);
        Message m;
        m.role = QStringLiteral("assistant");
        m.content = content;
        const auto c = MessageBubbleContent::of(m, false);
        QCOMPARE(int(c.status), status);
        QCOMPARE(c.markdown, markdown);
        QCOMPARE(c.trailingCancelled, trailingCancelled);
        QVERIFY(!c.waiting);
        // When nothing was trimmed, the Markdown must reuse the message's own implicitly shared
        // buffer, which isSharedWith checks.
        if (markdown == content)
            QVERIFY(c.markdown.isSharedWith(m.content));
    }

    // Waiting wins over everything else: the text and the attachments are both set, yet the bubble
    // gets neither.
    void waitingBubbleShowsNothingElse()
    {
        Message m;
        m.content = QStringLiteral("text");
        m.attachments = QStringLiteral("[\"/a\"]");
        const auto c = MessageBubbleContent::of(m, true);
        QVERIFY(c.waiting);
        QVERIFY(c.markdown.isEmpty());
        QVERIFY(c.attachments.isEmpty());
    }

    // Going by the rows, parsing never fails loudly: a missing, blank, non-JSON, non-list or too
    // deeply nested value each gives an empty list of chips.
    void attachmentChips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("missing") << "" << false << QStringList();
        QTest::newRow("blank") << "  " << true << QStringList();
        QTest::newRow("empty list") << "[]" << true << QStringList();
        QTest::newRow("not JSON") << "[/a/b" << true << QStringList();
        QTest::newRow("not a list") << "{\"a\":1}" << true << QStringList();
        // Each path string is trimmed, and entries that are empty or turn empty after trimming are
        // dropped, so four strings give two chips.
        QTest::newRow("paths trimmed, blanks dropped")
            << "[\" /tmp/a.pdf \", \"\", \"  \", \"/b/合同.docx\"]" << true
            << QStringList{QStringLiteral("/tmp/a.pdf"), QStringLiteral("/b/合同.docx")};
        // Numbers and booleans become their text form while null yields no chip, so three elements
        // give two paths.
        QTest::newRow("non-text elements by their text form")
            << "[12, null, true]" << true << QStringList{QStringLiteral("12"), QStringLiteral("true")};
        // Nesting past the JSON depth cap is malformed, however deep it goes.
        QTest::newRow("100,000 levels of lists")
            << QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')) << true << QStringList();
        // Deep nesting of objects inside the list is treated like deep nesting of lists: no chips,
        // rather than a partial result.
        QTest::newRow("100,000 levels of objects")
            << QStringLiteral("[") + QStringLiteral("{\"a\":").repeated(100000) + QStringLiteral("1") +
                   QString(100000, QLatin1Char('}')) + QStringLiteral("]")
            << true << QStringList();
        // 513 bracket levels already give an empty list, so by this test the depth cap lies below
        // 513.
        QTest::newRow("just past the cap")
            << QString(513, QLatin1Char('[')) + QString(513, QLatin1Char(']')) << true << QStringList();
    }
    // The present column chooses between nullopt and the string, which separates a missing value
    // from a present but blank one.
    void attachmentChips()
    {
        QFETCH(QString, text);
        QFETCH(bool, present);
        QFETCH(QStringList, paths);
        QCOMPARE(MessageBubbleContent::parseAttachments(present ? std::optional<QString>(text) : std::nullopt), paths);
    }

    // Going by the rows, widths below 640 get the narrow sizes and each step at 640, 1024 and 1600
    // widens both maxima.
    void layoutSteps_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("content");
        QTest::addColumn<double>("empty");
        QTest::newRow("narrow") << 639.9 << 520.0 << 420.0;
        QTest::newRow("640 takes the wider") << 640.0 << 700.0 << 500.0;
        QTest::newRow("1024 takes the wider") << 1024.0 << 820.0 << 560.0;
        QTest::newRow("1600 takes the wider") << 1600.0 << 900.0 << 620.0;
        // NaN gets the same sizes as the widest step, 900 and 620.
        QTest::newRow("not a number") << double(NAN) << 900.0 << 620.0;
    }
    // The bubble cap is always 90 % of the content width, e.g. 0.9 × 520 = 468 for the narrow
    // layout.
    void layoutSteps()
    {
        QFETCH(double, width);
        QFETCH(double, content);
        QFETCH(double, empty);
        const ChatResponsiveLayout layout = ChatResponsiveLayout::forWidth(width);
        QCOMPARE(layout.contentMaxWidth, content);
        QCOMPARE(layout.emptyStateMaxWidth, empty);
        // QCOMPARE on doubles compares fuzzily, so the product need not match bit for bit.
        QCOMPARE(layout.bubbleMaxWidth(), 0.9 * content);
    }

    // Checks both role themes: exact ARGB values for fixed colours, and HSL lightness in whole
    // percent for colours derived by darkening.
    void bubbleColours()
    {
        const BubbleTheme user = BubbleTheme::fromRole(true);
        const BubbleTheme assistant = BubbleTheme::fromRole(false);
        QCOMPARE(user.background.rgba(), 0xFFF0F1F3u);
        QCOMPARE(user.foreground.rgba(), 0xFF333333u);
        QCOMPARE(assistant.background.rgba(), 0xFFFFFFFFu);
        QCOMPARE(assistant.foreground.alpha(), 222); // 87 %
        QCOMPARE(assistant.accent.rgba(), 0xFF2E6DB4u);
        // Darkening lowers HSL lightness: white by 0.06 is 94 % grey.
        QCOMPARE(qRound(assistant.subtleFill.lightnessF() * 100), 94);
        // Outline and quote rule sit at 84 % and 78 % lightness, below the 94 % of the subtle
        // fill.
        QCOMPARE(qRound(assistant.outline.lightnessF() * 100), 84);
        QCOMPARE(qRound(assistant.quoteRule.lightnessF() * 100), 78);
        // The user accent is the user background with lightness lowered by 0.38, compared after
        // rounding to whole percent.
        QCOMPARE(qRound(user.accent.lightnessF() * 100), qRound((user.background.lightnessF() - 0.38) * 100));
        // Grey (10, 10, 10) has lightness 10 / 255 ≈ 0.04; lowering it by 0.5 would go below zero,
        // and the result is pure black instead.
        QCOMPARE(theme::darken(QColor(10, 10, 10), 0.5).rgba(), QColor(Qt::black).rgba());
        // A Markdown view without a bubble of its own is drawn as an assistant reply.
        QVERIFY(MarkdownStyle() == assistant.markdownStyle());
    }

    // The count text is the entry count with a fixed suffix. The summary lists the labels of
    // distinct tools in first-seen order; past two labels it shows the first two and then a count.
    void toolSummaries_data()
    {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << QStringList() << "0个工具调用"
                              << "";
        QTest::newRow("one") << QStringList{"grep"} << "1个工具调用"
                             << "搜索文件内容";
        // Both bash calls share one label, so three calls give two labels and no count suffix.
        QTest::newRow("bash, bash, read") << QStringList{"bash", "bash", "read"} << "3个工具调用"
                                          << "执行 Bash 命令，读取文件内容";
        // Four distinct tools: only read and write are named, then a suffix with 4.
        QTest::newRow("four distinct") << QStringList{"read", "write", "grep", "glob"} << "4个工具调用"
                                       << "读取文件内容，创建或覆盖文件 等4个";
        // foo and bar both fall to the generic label, which appears once, so three calls again
        // give two labels.
        QTest::newRow("unknown tools share one label") << QStringList{"foo", "bar", "read"} << "3个工具调用"
                                                       << "工具调用，读取文件内容";
        // Names are trimmed and case-folded before lookup, so padded upper-case or mixed-case
        // names still find their labels.
        QTest::newRow("names in other case")
            << QStringList{" MCP__ORVANTA__WEBSEARCH ", "Browser_Navigate", "powershell"} << "3个工具调用"
            << "联网搜索，页面导航 等3个";
    }
    // countText takes an int, hence the cast from the list's size type.
    void toolSummaries()
    {
        QFETCH(QStringList, tools);
        QFETCH(QString, count);
        QFETCH(QString, summary);
        QList<ToolCallEntry> entries;
        for (const QString &t : tools)
            entries << entry(t);
        QCOMPARE(tool_call_presentation::countText(int(entries.size())), count);
        QCOMPARE(tool_call_presentation::summary(entries), summary);
    }

    // Per tool row: is the argument line shown, does the result open on tap, is the result shown
    // closed and opened, the result text, and the command offered for copying.
    void toolEntryRows_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("hasResult");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("arguments_shown");
        QTest::addColumn<bool>("tappable");
        QTest::addColumn<bool>("shownClosed");
        QTest::addColumn<bool>("shownOpened");
        QTest::addColumn<QString>("resultText");
        QTest::addColumn<QString>("copy");
        // read shows its path but never a result box, closed or opened, though resultText still
        // gives the content.
        QTest::newRow("read: path, no arrow, no result")
            << "read"
            << "/tmp/a.txt" << true << "content" << true << false << false << false << "content"
            << "";
        // Arguments "  ls -la\n" are trimmed to the copied command, and the result " out " is
        // trimmed too; the box shows only once opened.
        QTest::newRow("bash: opens on tap, copies") << "bash"
                                                    << "  ls -la\n"
                                                    << true << " out " << true << true << false << true << "out"
                                                    << "ls -la";
        // With no result the row still opens on tap, showing a placeholder text.
        QTest::newRow("bash without a result") << "bash"
                                               << "ls" << false << "" << true << true << false << true << "暂无结果"
                                               << "ls";
        // grep keeps its argument line even when the arguments are empty.
        QTest::newRow("grep without arguments still has a row")
            << "grep"
            << "" << false << "" << true << true << false << true << "暂无结果"
            << "";
        // For skill, arguments that are blank hide the row and leave nothing to tap.
        QTest::newRow("skill without arguments has no row")
            << "skill"
            << " " << false << "" << false << false << false << false << "暂无结果"
            << "";
        // An answered question shows its box at once, without a tap; a blank answer reads as
        // skipped.
        QTest::newRow("question answered blank: skipped")
            << "askuserquestion"
            << "" << true << "  " << false << false << true << true << "用户跳过回答"
            << "";
        // An empty JSON list as the answer also counts as skipped.
        QTest::newRow("question answered []: skipped")
            << "askuserquestion"
            << "" << true << "[]" << false << false << true << true << "用户跳过回答"
            << "";
        // With no result at all there is no box, though resultText still returns the skipped
        // label.
        QTest::newRow("question not answered: no box")
            << "askuserquestion"
            << "" << false << "" << false << false << false << false << "用户跳过回答"
            << "";
        // A browser tool with a result shows it at once, with nothing to tap.
        QTest::newRow("browser tool with a result: box at once")
            << "browser_navigate"
            << "" << true << "done" << false << false << true << true << "done"
            << "";
        // A blank browser result counts as none: no box and the placeholder text.
        QTest::newRow("browser tool with a blank result: no box")
            << "browser_navigate"
            << "" << true << " " << false << false << false << false << "暂无结果"
            << "";
        // The name is lower-cased before the entry is built, so this row checks the lower-case
        // powershell name.
        QTest::newRow("powershell copies") << "PowerShell"
                                           << "Get-Item ." << false << "" << true << true << false << true << "暂无结果"
                                           << "Get-Item .";
    }
    void toolEntryRows()
    {
        QFETCH(QString, tool);
        QFETCH(QString, arguments);
        QFETCH(bool, hasResult);
        QFETCH(QString, result);
        QFETCH(bool, arguments_shown);
        QFETCH(bool, tappable);
        QFETCH(bool, shownClosed);
        QFETCH(bool, shownOpened);
        QFETCH(QString, resultText);
        QFETCH(QString, copy);
        // Every name is lower-cased here; case folding of raw names is covered by the summary
        // rows.
        const ToolCallEntry e = entry(tool.toLower(), arguments, hasResult ? std::optional(result) : std::nullopt);
        QCOMPARE(tool_call_presentation::showsArguments(e), arguments_shown);
        QCOMPARE(tool_call_presentation::resultOpensOnTap(e), tappable);
        QCOMPARE(tool_call_presentation::showsResult(e, false), shownClosed);
        QCOMPARE(tool_call_presentation::showsResult(e, true), shownOpened);
        QCOMPARE(tool_call_presentation::resultText(e), resultText);
        // nullopt is compared as an empty string, so an empty copy column means no command is
        // offered.
        QCOMPARE(tool_call_presentation::copyableCommand(e).value_or(QString()), copy);
    }

    // The preview trims both ends and folds each run of white space, line ends and tabs included,
    // into one space.
    void argumentPreviewIsOneLine()
    {
        QCOMPARE(tool_call_presentation::argumentPreview(QStringLiteral("  cd /x \r\n  &&\tls\n\n-la  ")),
                 QStringLiteral("cd /x && ls -la"));
    }

    // A row shows the start of a huge call, not all of it: the preview and the
    // result box hold a bounded text whatever the call's size.
    void previewsOfHugeCallsAreBounded()
    {
        namespace tcp = tool_call_presentation;
        // Leading white space is dropped before the cut, so the preview is kPreviewCharacters x
        // with no ellipsis, and the trailing " \n y" is never reached.
        const QString huge = QStringLiteral("\n   ") + QString(3 * 1000 * 1000, u'x') + QStringLiteral(" \n y");
        const QString preview = tcp::argumentPreview(huge);
        QCOMPARE(preview.size(), tcp::kPreviewCharacters);
        QCOMPARE(preview, QString(tcp::kPreviewCharacters, u'x'));
        // Runs of white space count once.
        QCOMPARE(tcp::argumentPreview(QStringLiteral("a") + QString(500000, u' ') + QStringLiteral("b")),
                 QStringLiteral("a b"));
        // A surrogate pair is never cut in half.
        const QString emoji =
            QString(tcp::kPreviewCharacters - 1, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("zz");
        // The emoji starts at the last allowed position and takes two units; the whole pair is
        // kept, so the preview is one unit longer than kPreviewCharacters.
        QCOMPARE(tcp::argumentPreview(emoji),
                 QString(tcp::kPreviewCharacters - 1, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80"));

        // A million-character result is cut to kResultPreviewCharacters and gets one ellipsis
        // character, hence the size plus one.
        ToolCallEntry e = entry(QStringLiteral("bash"), QStringLiteral("cat big.log"), QString(1000 * 1000, u'r'));
        const QString shown = tcp::resultPreview(e);
        QCOMPARE(shown.size(), tcp::kResultPreviewCharacters + 1);
        QVERIFY(shown.endsWith(QStringLiteral("r…")));
        // A short result is only trimmed, with no ellipsis.
        e.resultText = QStringLiteral(" ok ");
        QCOMPARE(tcp::resultPreview(e), QStringLiteral("ok"));
    }

    // Results are read line by line for q-N tags; bullets, indentation and an arrow, ASCII arrow
    // or colon separator are accepted. Questions without an answer get the unanswered label, and a
    // result with no tag gives an empty list.
    void questionReadBack_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("expected"); // question=answer pairs; empty: no list
        const QStringList questions{QStringLiteral("Q0"), QStringLiteral("Q1"), QStringLiteral("Q2")};
        QTest::newRow("answer text of the overlay")
            << "· q-0 → 甲\n· q-1 → (未作答)\n· q-2 → x, y" << QStringList{"Q0=甲", "Q1=(未作答)", "Q2=x, y"};
        QTest::newRow("arrows, colons, bullets and spaces")
            << "- q-0 -> a\n  * q-1: b \nq-2→c" << QStringList{"Q0=a", "Q1=b", "Q2=c"};
        // A repeated tag replaces the earlier answer, and tags that never appear are filled with
        // the unanswered label.
        QTest::newRow("later line replaces, missing is unanswered")
            << "q-0: first\nq-0: second" << QStringList{"Q0=second", "Q1=(未作答)", "Q2=(未作答)"};
        // An arrow with nothing after it counts as unanswered.
        QTest::newRow("empty answer is unanswered")
            << "q-0 → \nq-2 → z" << QStringList{"Q0=(未作答)", "Q1=(未作答)", "Q2=z"};
        QTest::newRow("no tagged line: plain result") << "the user said yes" << QStringList();
        // Untagged lines after a tag continue its answer: their indentation is stripped and a
        // blank continuation line stays as an empty line.
        QTest::newRow("multi-line answer read back whole")
            << "· q-0 → line one\n  line two\n  \n  line four\n· q-1 → b"
            << QStringList{"Q0=line one\nline two\n\nline four", "Q1=b", "Q2=(未作答)"};
        // Lines before the first tag belong to no question and are dropped.
        QTest::newRow("text before the first tag is ignored")
            << "intro\nq-1: b" << QStringList{"Q0=(未作答)", "Q1=b", "Q2=(未作答)"};
    }
    // The second question is padded with spaces, yet the expected pairs say Q1, so the read-back
    // trims question text.
    void questionReadBack()
    {
        QFETCH(QString, result);
        QFETCH(QStringList, expected);
        ToolCallEntry e = entry(QStringLiteral("askuserquestion"), QString(), result);
        e.questionData.items = {question(QStringLiteral("Q0")), question(QStringLiteral(" Q1 ")),
                                question(QStringLiteral("Q2"))};
        QStringList got;
        // Joining each pair as question=answer makes the list comparison check order as well as
        // content.
        for (const auto &qa : tool_call_presentation::questionAnswers(e))
            got << qa.question + u'=' + qa.answer;
        QCOMPARE(got, expected);
    }

    // Drives the overlay through single, multiple, free-text and unanswered questions, then reads
    // its text back.
    void overlayAnswerText()
    {
        AskUserQuestionData data;
        data.items = {
            question(QStringLiteral("单选"), {QStringLiteral("甲"), QStringLiteral("乙")}),
            question(QStringLiteral("多选"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true),
            question(QStringLiteral("自由")), question(QStringLiteral("未答"), {QStringLiteral("x")})};
        QuestionAnswers answers(data);
        QCOMPARE(answers.progressText(), QStringLiteral("0 / 4"));
        answers.tapOption(0, 0);
        answers.tapOption(0, 1); // single choice: the new pick replaces
        answers.tapOption(0, 1); // tapping the pick keeps it
        // Multi-choice taps arrive as c, a, b, then b again, leaving a and c, which answerText
        // lists in option order as "a, c".
        answers.tapOption(1, 2);
        answers.tapOption(1, 0);
        answers.tapOption(1, 1);
        answers.tapOption(1, 1); // multiple choice: toggled off again
        // White space alone does not answer a free-text question, so progress counts only
        // questions 0 and 1.
        answers.setText(2, QStringLiteral("   "));
        QVERIFY(!answers.isAnswered(2));
        QCOMPARE(answers.progressText(), QStringLiteral("2 / 4"));
        QVERIFY(!answers.allAnswered());
        // The free text is trimmed at its ends, and its second line is written indented by two
        // spaces under the q-2 line.
        answers.setText(2, QStringLiteral("  第一行\n第二行  "));
        QCOMPARE(answers.answerText(),
                 QStringLiteral("· q-0 → 乙\n· q-1 → a, c\n· q-2 → 第一行\n  第二行\n· q-3 → (未作答)"));
        // Picking the only option of the last question completes all four.
        answers.tapOption(3, 0);
        QVERIFY(answers.allAnswered());

        // The bubble reads the whole multi-line answer back.
        ToolCallEntry e = entry(QStringLiteral("askuserquestion"), QString(), answers.answerText());
        e.questionData = data;
        const auto back = tool_call_presentation::questionAnswers(e);
        QCOMPARE(back.size(), 4);
        QCOMPARE(back[2].answer, QStringLiteral("第一行\n第二行"));
        QCOMPARE(back[1].answer, QStringLiteral("a, c"));
    }

    // Taps on an option index past the list, or on a question index past the end or below zero,
    // change nothing and raise no error.
    void overlayIgnoresTapsOutsideTheQuestions()
    {
        AskUserQuestionData data;
        data.items = {question(QStringLiteral("q"), {QStringLiteral("a")})};
        QuestionAnswers answers(data);
        answers.tapOption(0, 5);
        answers.tapOption(3, 0);
        answers.tapOption(-1, 0);
        QCOMPARE(answers.answeredCount(), 0);
        QCOMPARE(answers.answerText(), QStringLiteral("· q-0 → (未作答)"));
    }

    // Letters run like spreadsheet columns: 0 to 25 are A to Z, the next 676 indices are AA to ZZ,
    // and 26 + 676 = 702 is the first three-letter label, AAA.
    void optionLetters_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("letters");
        QTest::newRow("first") << 0 << "A";
        QTest::newRow("second") << 1 << "B";
        QTest::newRow("26th") << 25 << "Z";
        QTest::newRow("27th goes on with AA") << 26 << "AA";
        QTest::newRow("28th") << 27 << "AB";
        QTest::newRow("52nd") << 51 << "AZ";
        QTest::newRow("53rd") << 52 << "BA";
        QTest::newRow("703rd") << 702 << "AAA";
    }
    void optionLetters()
    {
        QFETCH(int, index);
        QFETCH(QString, letters);
        QCOMPARE(QuestionAnswers::optionLetter(index), letters);
    }
};

// The test class is declared in this source file, so its moc output is included below to supply
// the Q_OBJECT metadata that QTest uses to find the slots.
ORVANTA_TEST_MAIN(TestChatPresentation)
#include "test_chat_presentation.moc"
