// What the Markdown parser makes of GitHub-flavoured Markdown with its
// extensions, and how a streaming text is cut into blocks.
#include "markdown_describe.h"
#include "support/test_main.h"
#include "ui/markdown/markdown_block_stream.h"
#include "ui/markdown/markdown_node_pack.h"
#include "ui/markdown/markdown_parser.h"
#include "ui/markdown/markdown_view.h"

#include <QImage>
#include <QPainter>

using mdtest::describe;

namespace {

// How deep a tree goes, walked without recursion (a deep one must not crash the test).
int depthOf(const std::vector<MdNode> &roots)
{
    // An iterative depth-first walk with an explicit stack of node-and-depth pairs. A root counts
    // as depth 1, so a paragraph holding a text node has depth 2.
    int deepest = 0;
    std::vector<std::pair<const MdNode *, int>> open;
    for (const MdNode &n : roots)
        open.push_back({&n, 1});
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        for (const MdNode &child : node->children)
            open.push_back({&child, depth + 1});
    }
    return deepest;
}

// The plain text of a tree, in order, without recursion.
QString textOf(const std::vector<MdNode> &roots)
{
    QString out;
    std::vector<const MdNode *> open;
    // Roots and children are pushed in reverse, so the stack pops them in document order and the
    // text comes out in reading order.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        open.push_back(&*it);
    while (!open.empty()) {
        const MdNode *node = open.back();
        open.pop_back();
        // Only text and code nodes contribute, so link targets, formulas and HTML are left out.
        if (node->type == MdType::Text || node->type == MdType::Code)
            out += node->text;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            open.push_back(&*it);
    }
    return out;
}

QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

class TestMarkdownParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parses_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");

        // The setext underline turns the plain line 'Three' into a level-2 heading.
        QTest::newRow("headings, setext heading") << "# One\n## Two\nThree\n-----"
                                                  << "h1['One']h2['Two']h2['Three']";
        QTest::newRow("inline styles") << "*a* **b** ~~c~~ `d`"
                                       << "p[em['a']' 'b['b']' 's['c']' '`d`]";
        QTest::newRow("soft and hard breaks") << "a\nb  \nc"
                                              << "p['a'~'b'/'c']";
        // <br> becomes the same line break that a trailing double space makes, while other tags
        // stay as inline HTML around the text.
        QTest::newRow("html break tag is a line break") << "a<br>b <span>c</span>"
                                                        << "p['a'/'b 'html'<span>''c'html'</span>']";
        QTest::newRow("autolinks for web and mail") << "see www.example.com or a@b.org"
                                                    << "p['see 'a(http://www.example.com)['www.example.com']' or "
                                                       "'a(mailto:a@b.org)['a@b.org']]";
        // The link title is not part of the description, only the target and the label.
        QTest::newRow("link and image") << "[x](https://e.org \"T\") ![pic](p.png)"
                                        << "p[a(https://e.org)['x']' 'img(p.png)['pic']]";
        QTest::newRow("task list") << "- [x] done\n- [ ] open\n- plain"
                                   << "ul[task:x[p['done']]task: [p['open']]li[p['plain']]]";
        QTest::newRow("ordered list keeps its start") << "3. a\n4. b"
                                                      << "ol3[li[p['a']]li[p['b']]]";
        QTest::newRow("loose list") << "- a\n\n- b"
                                    << "ul-loose[li[p['a']]li[p['b']]]";
        // The blank line before the fence makes the outer list loose. The three-space indent keeps
        // the sub-list and the code block inside the first item.
        QTest::newRow("nested list and code in an item") << "1. step\n   - sub\n\n   ```sh\n   ls\n   ```"
                                                         << "ol1-loose[li[p['step']ul[li[p['sub']]]code:sh{ls}]]";
        QTest::newRow("table with alignments") << "| a | b | c |\n|:--|:-:|--:|\n| 1 | **2** | |"
                                               << "table:lcr[th[td['a']td['b']td['c']]tr[td['1']td[b['2']]td[]]]";
        // The bar inside the formula does not split the cell. The delimiter row has no colons, so
        // its alignment shows as '-'.
        QTest::newRow("formula with a bar inside a table") << "| f |\n|---|\n| $|x|$ |"
                                                           << "table:-[th[td['f']]tr[td[$|x|$]]]";
        QTest::newRow("alert") << "> [!WARNING]\n> Be *careful*."
                               << "alert:warning[p['Be 'em['careful']'.']]";
        QTest::newRow("alert marker in any case, title only") << "> [!tip]"
                                                              << "alert:tip[]";
        // An alert marker needs a line to itself. With text after it, the marker stays literal
        // text inside a plain quote.
        QTest::newRow("alert marker with text after it is a quote") << "> [!NOTE] read this"
                                                                    << "quote[p['[!NOTE] read this']]";
        QTest::newRow("unknown alert is a quote") << "> [!HINT]\n> x"
                                                  << "quote[p['[!HINT]'~'x']]";
        // Footnotes are numbered in order of first reference, not of definition. b is referenced
        // first and becomes fn1, and the unreferenced c is left out.
        QTest::newRow("footnotes by first reference") << "A[^b] B[^a].\n\n[^a]: Alpha\n[^b]: Beta\n[^c]: unused"
                                                      << "p['A'^1' B'^2'.'] || fn1[p['Beta']]fn2[p['Alpha']]";
        QTest::newRow("emoji in text, not in code") << ":tada: `:tada:`"
                                                    << "p['🎉 '`:tada:`]";
        // A $$ pair on lines of its own makes a formula block, and the newlines next to the
        // dollars are dropped from its TeX.
        QTest::newRow("inline and display formulas") << "Euler: $e^{i\\pi}+1=0$\n\n$$\n\\sum_{k=1}^n k\n$$"
                                                     << "p['Euler: '$e^{i\\pi}+1=0$]mathblock{\\sum_{k=1}^n k}";
        // Bracket delimiters inside a paragraph give a display formula that stays inline in the
        // text, shown with $$.
        QTest::newRow("display formula inside text stays inline") << "so \\[x\\] here"
                                                                  << "p['so '$$x$$' here']";
        // Underscores inside the formula do not start emphasis, while those in the plain text do.
        QTest::newRow("formula keeps underscores") << "$a_1 b_2$ and _c_"
                                                   << "p[$a_1 b_2$' and 'em['c']]";
        QTest::newRow("formula delimiters in code stay text") << "```\n$$x$$\n```"
                                                              << "code:{$$x$$}";
        QTest::newRow("html block shown as text") << "<div>\nx\n</div>"
                                                  << "html{<div>\nx\n</div>}";
        QTest::newRow("thematic break") << "a\n\n***"
                                        << "p['a']hr";
        QTest::newRow("empty") << ""
                               << "";
    }
    void parses()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        // Parses the source and compares its description with the expected string.
        QCOMPARE(describe(MarkdownParser::parse(markdown)), expected);
    }

    // A few kilobytes can nest ten thousand levels: the tree stops nesting at
    // a fixed depth, the content below is kept flat, and the view shows it.
    void boundsNesting_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        // Read literally, ten thousand '>' in a row would be ten thousand nested quotes.
        QTest::newRow("block quotes") << repeated(QStringLiteral(">"), 10000) + QStringLiteral(" deep") << "deep";
        // Two forty-level quotes, each with its own text, so both texts must survive the depth
        // cut.
        QTest::newRow("quotes with text at each level")
            << repeated(QStringLiteral("> "), 40) + QStringLiteral("a\n\n") + repeated(QStringLiteral("> "), 40) +
                   QStringLiteral("b")
            << "ab";
        QTest::newRow("bullet list markers")
            << repeated(QStringLiteral("- "), 10000) + QStringLiteral("deep") << "deep";
        QTest::newRow("ordered list markers")
            << repeated(QStringLiteral("1. "), 10000) + QStringLiteral("deep") << "deep";
        QTest::newRow("quotes in list items")
            << repeated(QStringLiteral("- > "), 5000) + QStringLiteral("deep") << "deep";
        // The emphasis and link rows have an empty expected text, so only the depth bound and the
        // rendering are checked for them.
        QTest::newRow("emphasis") << repeated(QStringLiteral("*a "), 10000) + QStringLiteral("deep") +
                                         repeated(QStringLiteral("*"), 10000)
                                  << "";
        QTest::newRow("links in images") << repeated(QStringLiteral("![a"), 5000) +
                                                repeated(QStringLiteral("](u)"), 5000)
                                         << "";
        QTest::newRow("strikethrough and strong")
            << repeated(QStringLiteral("~~**"), 3000) + QStringLiteral("deep") + repeated(QStringLiteral("**~~"), 3000)
            << "deep";
    }
    void boundsNesting()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        const MdDocument doc = MarkdownParser::parse(markdown);
        // No tree may go deeper than 40 levels. On failure, the message gives the depth that was
        // found.
        QVERIFY2(depthOf(doc.blocks) <= 40, qPrintable(QString::number(depthOf(doc.blocks))));
        if (!text.isEmpty())
            QVERIFY(textOf(doc.blocks).contains(text));

        // The view must also lay out and paint the same input. The 400-pixel image only receives
        // the painting, whatever height the view reports.
        MarkdownView view(nullptr);
        view.setMarkdown(markdown);
        view.resize(600, view.heightForWidth(600));
        QVERIFY(view.height() > 0);
        QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view.render(&painter);
    }

    void keepsSourceLinesOfTopLevelBlocks()
    {
        const MdDocument doc = MarkdownParser::parse(QStringLiteral("# T\n\npara\nmore\n\n- a\n- b\n"));
        QCOMPARE(int(doc.blocks.size()), 3);
        QCOMPARE(doc.blocks[1].startLine, 3);
        QCOMPARE(doc.blocks[1].endLine, 4);
        QCOMPARE(doc.blocks[2].startLine, 6);
    }

    void survivesBrokenInput()
    {
        // Invalid UTF-16 and control characters parse without a failure.
        QString junk = QStringLiteral("a\x01b ");
        // A lone high surrogate, then the private-use characters 0xE000 and 0xE001 around digits.
        // This is the same shape as the placeholders math_segments writes, next to a display
        // formula with an unknown command.
        junk += QChar(0xD800);
        junk += QStringLiteral(" $$\\x$$ ") + QChar(0xE000) + QStringLiteral("99") + QChar(0xE001);
        const MdDocument doc = MarkdownParser::parse(junk);
        // All of it is still one paragraph.
        QCOMPARE(int(doc.blocks.size()), 1);
    }

    // Streaming: each step parses only from the first open block, and the
    // blocks it reports match a parse of the whole text.
    void streamsBlockByBlock()
    {
        // Holds a heading, an inline formula, a list, a fenced block with a blank line inside, a
        // table, a quote with a lazy line and a setext heading. Each of these can read differently
        // as a prefix than as the whole.
        const QString text = QStringLiteral(
            "# Title\n\nFirst paragraph with $x^2$.\n\n- one\n- two\n\n```py\nprint(1)\n\nprint(2)\n```\n\n"
            "| a | b |\n|---|---|\n| 1 | 2 |\n\n> quote\nlazy\n\nSetext\n---\n\nlast line");
        MarkdownBlockStream stream;
        std::vector<QString> shown;
        int previousOffset = 0;
        // Every prefix length from one character up is fed in, with true marking the text as still
        // growing.
        for (int end = 1; end <= text.size(); ++end) {
            const auto update = stream.setText(text.left(end), true);
            // Every step reports a change, and the committed offset never moves back.
            QVERIFY(update.changed);
            QVERIFY(stream.committedOffset() >= previousOffset);
            previousOffset = stream.committedOffset();
            // Rebuilds what a view would show: blocks past keptBlocks are dropped and the reported
            // blocks are appended.
            shown.resize(size_t(update.keptBlocks));
            for (const MdNode &block : update.blocks)
                shown.push_back(describe(block));
            // Every prefix renders as a parse of the same prefix would.
            QStringList whole;
            for (const MdNode &block : MarkdownParser::parse(text.left(end)).blocks)
                whole << describe(block);
            QCOMPARE(QStringList(shown.begin(), shown.end()), whole);
        }
        // Most blocks end up committed rather than parsed again at each step.
        QVERIFY(stream.committedBlocks() >= 6);
        // The end of the stream shows the same blocks and rebuilds nothing.
        QVERIFY(!stream.setText(text, false).changed);
    }

    void streamingRestartsWhenTheTextIsReplaced()
    {
        MarkdownBlockStream stream;
        stream.setText(QStringLiteral("a\n\nb\n\nc"), true);
        QVERIFY(stream.committedBlocks() > 0);
        // "x\n\ny" does not extend the earlier text, so nothing is kept and both new blocks are
        // reported.
        const auto update = stream.setText(QStringLiteral("x\n\ny"), true);
        QCOMPARE(update.keptBlocks, 0);
        QCOMPARE(int(update.blocks.size()), 2);
    }

    void footnotesAppearWhenTheStreamEnds()
    {
        MarkdownBlockStream stream;
        const QString text = QStringLiteral("A[^1].\n\nmore\n\n[^1]: Note");
        // While the text is still growing, footnotes stay hidden, even after the definition has
        // arrived.
        for (int end = 1; end <= text.size(); ++end) {
            const auto update = stream.setText(text.left(end), true);
            QVERIFY(update.footnotes.empty());
        }
        // Ending the stream rebuilds every block, so the reference in the first paragraph now
        // shows as ^1 and the footnote section appears.
        const auto final = stream.setText(text, false);
        QVERIFY(final.changed);
        QCOMPARE(final.keptBlocks, 0);
        QCOMPARE(describe(final.blocks.front()), QStringLiteral("p['A'^1'.']"));
        QCOMPARE(int(final.footnotes.size()), 1);
    }

    // Blocks a view lets go of keep their nodes packed: unpacked, they are
    // the same, whatever they hold (every kind of block and inline, the
    // parts of a heavy quote, long texts, the footnote section).
    void packedBlocksUnpackTheSame()
    {
        // The text covers every block and inline kind, written in non-ASCII script, with a
        // footnote, an emoji code and an alert.
        QString text = QStringLiteral(
            "# 标题 *强调*\n\n段落 **粗体** ~~删除~~ `代码` [链接](https://a.example \"题\") ![图](p.png) "
            "<span>标签</span> $x^2$ :smile: 注[^1]\\\n换行\n\n"
            "> [!WARNING]\n> 提示\n\n> 引用\n>\n> - 一\n\n"
            "3. 三\n4. 四\n\n- [x] 完成\n- [ ] 未完成\n\n"
            "| 左 | 中 | 右 |\n|:---|:---:|---:|\n| 1 | 2 | 3 |\n\n"
            "```py\nprint(1)\n```\n\n<div>块</div>\n\n---\n\n$$\\int x$$\n\n[^1]: 注释 **一**\n");
        // Appends a quote of 20000 characters with a table inside the same quote. The check on
        // continues below expects at least one block to have been cut into parts.
        text += QStringLiteral("> ") + QString(20000, u'长') + QStringLiteral("\n>\n> | a |\n> |---|\n> | b |\n");
        MarkdownBlockStream stream;
        const MarkdownBlockStream::Update shown = stream.setText(text, false);
        QVERIFY(shown.blocks.size() > 12);
        QVERIFY(std::any_of(shown.blocks.begin(), shown.blocks.end(), [](const MdNode &b) { return b.continues; }));
        QVERIFY(!shown.footnotes.empty());
        QVERIFY(markdown_node_pack::unpack(markdown_node_pack::pack(shown.blocks)) == shown.blocks);
        QVERIFY(markdown_node_pack::unpack(markdown_node_pack::pack(shown.footnotes)) == shown.footnotes);
        // An empty list packs and unpacks to an empty list.
        QVERIFY(markdown_node_pack::unpack(markdown_node_pack::pack({})).empty());
        // Not equal when a field differs: the comparison sees every field.
        std::vector<MdNode> changed = shown.blocks;
        // Changes one field deep in the last block, after which the unpacked copy must no longer
        // equal the original blocks.
        changed.back().children.back().checked = 1;
        QVERIFY(markdown_node_pack::unpack(markdown_node_pack::pack(changed)) != shown.blocks);
    }
};

ORVANTA_TEST_MAIN(TestMarkdownParser)
#include "test_markdown_parser.moc"
