// A result card's markdown: highlights from <mark> tags and the card's
// styles, read back from the documents the view lays out; model output of any
// shape (tables in quotes, huge texts, deep nesting) shown in bounded parts.
#include "features/result_cards/ui/legal_consult_detail_panel.h"
#include "features/result_cards/ui/result_card_markdown.h"
#include "support/paint_counter.h"
#include "support/test_main.h"
#include "ui/look/theme.h"
#include "ui/markdown/link_opener.h"
#include "ui/markdown/markdown_block_limits.h"
#include "ui/markdown/markdown_highlights.h"

#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace {

// One fragment of a laid-out block: its text with the character format it carries, as read back
// from a QTextDocument.
struct Run {
    QString text;
    QTextCharFormat format;
};

// Walks every block document of the view in order, then every block and fragment within it, so the
// runs come out in reading order across documents. Runs at the end of one document and the start
// of the next are neighbours in the list.
QList<Run> runsOf(const MarkdownView &view)
{
    QList<Run> runs;
    for (int i = 0; i < view.blockDocumentCount(); ++i) {
        const QTextDocument *doc = view.blockDocument(i);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().isValid())
                    runs << Run{it.fragment().text(), it.fragment().charFormat()};
    }
    return runs;
}

qreal pixelSize(const QTextCharFormat &f)
{
    const QFont font = f.font();
    // A font set in pixels reports its pixel size. Otherwise the point size is converted at 96
    // dpi, so 12.375 pt gives 16.5 px.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

bool isHighlighted(const QTextCharFormat &f)
{
    // Needs a real brush as well as both theme colours, so a run that only has the fill colour
    // with no brush style does not count.
    return f.background().style() != Qt::NoBrush && f.background().color() == QColor(theme::palette::highlightFill) &&
           f.foreground().color() == QColor(theme::palette::highlightText);
}

// The highlighted texts, adjacent highlighted runs joined.
QStringList highlights(const MarkdownView &view)
{
    // When a highlight is split into several fragments, for example by bold inside it, the pieces
    // join into one entry because the previous run was highlighted. Any plain run in between ends
    // the entry, so "<mark>甲</mark>与<mark>乙</mark>" gives two entries.
    QStringList out;
    bool open = false;
    for (const Run &r : runsOf(view)) {
        if (isHighlighted(r.format)) {
            if (open)
                out.last() += r.text;
            else
                out << r.text;
            open = true;
        } else {
            open = false;
        }
    }
    return out;
}

QString shownText(const MarkdownView &view)
{
    // Block documents are joined with a blank line, so every block boundary shows as "\n\n" in the
    // result. Tests that split blocks into parts strip the newlines before they compare.
    QStringList texts;
    for (int i = 0; i < view.blockDocumentCount(); ++i)
        texts << view.blockText(i);
    return texts.join(QStringLiteral("\n\n"));
}

// size is the card's body font size. The fixed 500 by 400 size gives the view a width to lay its
// blocks out against.
std::unique_ptr<ResultCardMarkdown> card(const QString &markdown, qreal size = 13)
{
    auto view = std::make_unique<ResultCardMarkdown>(markdown, QColor(theme::palette::textBody), size);
    view->resize(500, 400);
    return view;
}

// How deep the document's frames (quotes, tables, code) nest, and whether a
// table holds another, without recursion.
struct Nesting {
    // The root frame counts as depth 0, and each child frame adds one.
    int depth = 0;
    bool tableInTable = false;
};
Nesting nestingOf(const QTextDocument &doc)
{
    Nesting out;
    struct Open {
        QTextFrame *frame;
        int depth;
        bool inTable;
    };
    // A work stack of frames. inTable passes to every descendant, so a table anywhere below
    // another table sets tableInTable, even when quote or code frames lie between them.
    std::vector<Open> open{{doc.rootFrame(), 0, false}};
    while (!open.empty()) {
        const Open at = open.back();
        open.pop_back();
        out.depth = std::max(out.depth, at.depth);
        // QTextTable is a QTextFrame subclass, so a cast that succeeds marks this frame as a
        // table.
        const bool table = qobject_cast<QTextTable *>(at.frame) != nullptr;
        out.tableInTable = out.tableInTable || (table && at.inTable);
        for (QTextFrame *child : at.frame->childFrames())
            open.push_back({child, at.depth + 1, at.inTable || table});
    }
    return out;
}

QString repeated(const QString &piece, int times) { return piece.repeated(times); }

// A table of `columns` by `rows` (header included) of legal figures, in
// `quotes` block quotes, its lines indented by `indent` inside them.
QString quotedTable(int columns, int rows, int quotes, const QString &indent = QString())
{
    // Every line gets this prefix. For example, 2 quotes and an indent of three spaces give "> > "
    // followed by the three spaces.
    const QString prefix = repeated(QStringLiteral("> "), quotes) + indent;
    // A title line, then an empty quoted line, so the table starts a block of its own inside the
    // quotes.
    QString text = prefix + QStringLiteral("裁判要旨\n") + prefix + QStringLiteral("\n");
    for (int r = 0; r < rows; ++r) {
        text += prefix + u'|';
        for (int c = 0; c < columns; ++c)
            text += r == 0 ? QStringLiteral(" 项目%1 |").arg(c) : QStringLiteral(" 第%1条%2款 |").arg(r).arg(c);
        text += u'\n';
        // The delimiter row follows the header only, with one "---|" per column.
        if (r == 0)
            text += prefix + u'|' + repeated(QStringLiteral("---|"), columns) + u'\n';
    }
    return text;
}

} // namespace

class TestResultCardMarkdown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void highlights_data()
    {
        // Columns are the source, the highlighted texts expected, and the text the view shows.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("plain");
        QTest::newRow("one word") << "本院认为<mark>合同</mark>有效" << QStringList{"合同"} << "本院认为合同有效";
        QTest::newRow("two highlights") << "<mark>甲</mark>与<mark>乙</mark>" << QStringList{"甲", "乙"} << "甲与乙";
        // Lines of Chinese text run on without a space, as in the chat.
        QTest::newRow("across a line break")
            << "前<mark>违约\n责任</mark>后" << QStringList{"违约责任"} << "前违约责任后";
        QTest::newRow("across a blank line")
            << "a <mark>one\n\ntwo</mark> b" << QStringList{"one two"} << "a one two b";
        // Only the lowercase tag is recognised. The capital form stays as literal text.
        QTest::newRow("capital tags are no highlight") << "<MARK>x</MARK>" << QStringList{} << "<MARK>x</MARK>";
        QTest::newRow("empty highlight shows nothing") << "a<mark></mark>b" << QStringList{} << "ab";
        QTest::newRow("shortest match") << "<mark>a</mark>b<mark>c</mark>" << QStringList{"a", "c"} << "abc";
        // An opening tag with no closing tag stays as literal text, and nothing is highlighted.
        QTest::newRow("unclosed tag stays text") << "<mark>a" << QStringList{} << "<mark>a";
        QTest::newRow("code keeps the tags") << "`<mark>x</mark>`" << QStringList{} << "<mark>x</mark>";
        QTest::newRow("inside emphasis") << "*前<mark>中</mark>后*" << QStringList{"中"} << "前中后";
        // A link inside a highlight shows only its label, and that label is highlighted.
        QTest::newRow("a link inside is its words")
            << "<mark>[条款](https://example.org)</mark>" << QStringList{"条款"} << "条款";
    }

    void highlights()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, expected);
        QFETCH(QString, plain);
        const auto view = card(markdown);
        // The shown text is compared as well as the highlights, so the tags must leave no
        // characters behind.
        QCOMPARE(::highlights(*view), expected);
        QCOMPARE(shownText(*view), plain);
        // Copying the whole text gives it as written.
        QCOMPARE(view->markdown(), markdown);
    }

    // A highlight too long to show as one shows its words, plain, read as
    // the text around them; tags that close nothing stay as written.
    void longHighlightsShowTheirWords_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QStringList>("expected");
        // over is one character past the highlight limit. far is forty times the limit.
        const int limit = int(MarkdownHighlights::kMaxMarkChars);
        const QString over = repeated(QStringLiteral("长"), limit + 1);
        const QString far = repeated(QStringLiteral("长"), 40 * limit);
        QTest::newRow("one character over") << "前<mark>" + over + "</mark>后"
                                            << "前" + over + "后" << QStringList{};
        QTest::newRow("far over, one paragraph") << "<mark>" + far + "</mark>" << far << QStringList{};
        // There are limit / 4 paragraphs of six characters each, so the highlight runs well past
        // the limit while no single paragraph does.
        const QString paragraphs = repeated(QStringLiteral("第一段。\n\n"), limit / 4) + QStringLiteral("末段");
        QTest::newRow("far over, many paragraphs")
            << "<mark>" + paragraphs + "</mark>" << QString(paragraphs).replace(QStringLiteral("\n\n"), "")
            << QStringList{};
        // Inline Markdown inside an over-long highlight still renders: bold and code lose their
        // markers, while $x$ stays as written.
        QTest::newRow("Markdown inside") << "<mark>**粗体** " + over + " `代码` $x$</mark>"
                                         << "粗体 " + over + " 代码 $x$" << QStringList{};
        // A long highlight does not stop a short one next to it from being highlighted.
        QTest::newRow("beside a short highlight") << "<mark>短</mark> <mark>" + over + "</mark>"
                                                  << "短 " + over << QStringList{"短"};
        QTest::newRow("in code it stays as written") << "`<mark>" + over + "</mark>`"
                                                     << "<mark>" + over + "</mark>" << QStringList{};
        // An opening tag with no closing tag, followed by far more text, stays as written.
        QTest::newRow("no closing tag") << "<mark>" + far << "<mark>" + far << QStringList{};
        QTest::newRow("a closing tag only") << over + "</mark>" << over + "</mark>" << QStringList{};
    }
    void longHighlightsShowTheirWords()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, plain);
        QFETCH(QStringList, expected);
        const auto view = card(markdown);
        // Blocks are built in steps, so the checks wait until no block is still pending.
        QTRY_COMPARE(view->pendingBlockCount(), 0);
        QCOMPARE(::highlights(*view), expected);
        // Blocks and the pieces of a long one are shown one under the other.
        QCOMPARE(shownText(*view).remove(u'\n'), plain);
        QCOMPARE(view->markdown(), markdown);
    }

    void emphasisInsideAHighlight()
    {
        const auto view = card(QStringLiteral("应当承担<mark>**违约责任**</mark>。"));
        QCOMPARE(::highlights(*view), QStringList{"违约责任"});
        // Every highlighted run keeps the bold that the ** inside the tag asked for.
        for (const Run &r : runsOf(*view))
            if (isHighlighted(r.format))
                QCOMPARE(r.format.font().weight(), int(QFont::Bold));
    }

    void highlightKeepsTheSurroundingSize()
    {
        // With a 12.5 px body, a level-one heading is 16.5 px. Every run, the highlighted one
        // included, must keep that size and bold weight.
        const auto view = card(QStringLiteral("# 标题<mark>命中</mark>"), 12.5);
        QCOMPARE(::highlights(*view), QStringList{"命中"});
        for (const Run &r : runsOf(*view)) {
            QCOMPARE(pixelSize(r.format), 16.5);
            QCOMPARE(r.format.font().weight(), int(QFont::Bold));
        }
    }

    void blockStyles()
    {
        const auto view =
            card(QStringLiteral("## 二级\n\n正文 [链接](https://example.org/a) `代码`\n\n> 引用\n\n~~删~~"));
        bool sawLink = false, sawCode = false, sawQuote = false, sawStrike = false, sawHeading = false;
        for (const Run &r : runsOf(*view)) {
            const QFont font = r.format.font();
            // Bold and larger than 14 px can only be the heading here. A level-two heading over a
            // 13 px body is 15 px.
            if (font.weight() == QFont::Bold && pixelSize(r.format) > 14) {
                sawHeading = true;
                QCOMPARE(pixelSize(r.format), 15.0);
            }
            if (r.format.isAnchor()) {
                sawLink = true;
                QVERIFY(r.format.fontUnderline());
                QCOMPARE(r.format.foreground().color(), QColor(theme::palette::blue));
            }
            // Code is recognised by the theme's monospace family and is set at 12 px.
            if (font.families().contains(QString::fromLatin1(theme::font::kMonospace))) {
                sawCode = true;
                QCOMPARE(pixelSize(r.format), 12.0);
            }
            // Italic marks the quote, whose text is drawn at 70% opacity.
            if (font.italic()) {
                sawQuote = true;
                QVERIFY(qAbs(r.format.foreground().color().alphaF() - 0.7) < 0.01);
            }
            sawStrike = sawStrike || font.strikeOut();
        }
        QVERIFY(sawLink);
        QVERIFY(sawCode);
        QVERIFY(sawQuote);
        QVERIFY(sawStrike);
        QVERIFY(sawHeading);
        // Lines 1.6 times the 13 px font apart.
        const QTextBlockFormat paragraph = view->blockDocument(1)->begin().blockFormat();
        QCOMPARE(paragraph.lineHeight(), 13 * 1.6);
    }

    // Ten thousand levels of nesting in a few kilobytes: the document stops
    // nesting at a fixed depth, keeps the innermost text and lays out.
    void boundsNesting_data()
    {
        QTest::addColumn<QString>("markdown");
        // Each case nests thousands of levels deep in a few kilobytes, and each ends in a word
        // that must still be shown.
        QTest::newRow("block quotes") << repeated(QStringLiteral(">"), 10000) + QStringLiteral(" deep");
        QTest::newRow("bullet list markers") << repeated(QStringLiteral("- "), 10000) + QStringLiteral("deep");
        QTest::newRow("quotes in list items") << repeated(QStringLiteral("1. > "), 5000) + QStringLiteral("deep");
        // There are 900 pairs of strikeout and bold, which makes 1800 emphasis levels inside a
        // single highlight.
        QTest::newRow("emphasis in a highlight") << QStringLiteral("<mark>") + repeated(QStringLiteral("~~**"), 900) +
                                                        QStringLiteral("deep") + repeated(QStringLiteral("**~~"), 900) +
                                                        QStringLiteral("</mark>");
        QTest::newRow("links in images") << repeated(QStringLiteral("![a"), 5000) + QStringLiteral("deep") +
                                                repeated(QStringLiteral("](u)"), 5000);
    }
    void boundsNesting()
    {
        QFETCH(QString, markdown);
        const auto view = card(markdown);
        QTRY_COMPARE(view->pendingBlockCount(), 0);
        QVERIFY(shownText(*view).contains(QStringLiteral("deep")));
        // The depth limit applies to every block document and every part, not just the first.
        for (int i = 0; i < view->blockDocumentCount(); ++i)
            QVERIFY2(nestingOf(*view->blockDocument(i)).depth <= 20,
                     qPrintable(QString::number(nestingOf(*view->blockDocument(i)).depth)));
        // A positive height for a 500 px width shows that the whole card still lays out.
        QVERIFY(view->heightForWidth(500) > 0);
    }

    // A table inside quotes is laid out with the quotes' document: quotes are
    // frames beside a painted rule, never tables around it, and a long one
    // is shown in parts of at most a table's rows, each in a document of its
    // own, all in the same quotes.
    void tablesInQuotes_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("quotes");
        QTest::newRow("4x20 in 6 quotes") << 4 << 20 << 6;
        QTest::newRow("10x50 in 6 quotes") << 10 << 50 << 6;
        QTest::newRow("20x100 in 6 quotes") << 20 << 100 << 6;
        QTest::newRow("10x50 in a list item in a quote") << 10 << 50 << 1;
    }
    void tablesInQuotes()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, quotes);
        // The list case puts the table inside "1. " in a single quote and indents it three spaces,
        // so it belongs to the list item.
        const bool inList = QByteArray(QTest::currentDataTag()).contains("list");
        // The item text is written on the quote's own line. quotedTable then adds the table lines
        // with their own quote prefix.
        const QString text = inList ? QStringLiteral("> 1. 条款对照\n") + quotedTable(columns, rows, quotes, "   ")
                                    : quotedTable(columns, rows, quotes);
        const auto view = card(text);
        QTRY_COMPARE(view->pendingBlockCount(), 0);
        int tableRows = 0;
        for (int i = 0; i < view->blockDocumentCount(); ++i) {
            const QTextDocument *doc = view->blockDocument(i);
            const Nesting nesting = nestingOf(*doc);
            QVERIFY(!nesting.tableInTable);
            int rowsHere = 0;
            // Counts the rows of every table at any depth under the root, including tables inside
            // quote frames.
            for (QTextFrame *frame : doc->rootFrame()->childFrames()) {
                std::vector<QTextFrame *> open{frame};
                while (!open.empty()) {
                    QTextFrame *f = open.back();
                    open.pop_back();
                    if (auto *table = qobject_cast<QTextTable *>(f))
                        rowsHere += table->rows();
                    for (QTextFrame *child : f->childFrames())
                        open.push_back(child);
                }
            }
            // No document may hold more rows than one part allows, counting its repeated header.
            QVERIFY2(rowsHere <= markdown_limits::tableRowsPerPart(columns), qPrintable(QString::number(rowsHere)));
            tableRows += rowsHere;
        }
        // Every row shows, a long table's header once more over each part.
        const int perPart = markdown_limits::tableRowsPerPart(columns) - 1;
        const int parts = (rows - 1 + perPart - 1) / perPart;
        QCOMPARE(tableRows, rows + parts - 1);
        const QString shown = shownText(*view);
        // The last cell of the last row must appear, so the final part is not dropped.
        QVERIFY(shown.contains(QStringLiteral("第%1条%2款").arg(rows - 1).arg(columns - 1)));
        QVERIFY(view->heightForWidth(500) > 0);
    }

    // The consultation panel holding model output of a heavy shape costs
    // nothing once it has settled, nor once it has settled again after a
    // resize: its parts are laid out in steps until they are done, and then
    // nothing paints again.
    void aSettledPanelCostsNothing_data()
    {
        QTest::addColumn<QString>("text");
        // This header has six columns, and the fourth is right-aligned.
        QString table = QStringLiteral("| 序号 | 条款 | 约定 | 风险 | 依据 | 建议 |\n|---|---|---|---:|---|---|\n");
        for (int i = 1; i <= 300; ++i)
            table += QStringLiteral("| %1 | 第 %1 条 | 逾期付款按日万分之五 | 过高 | 第五百八十五条 | 上限 |\n").arg(i);
        QTest::newRow("a 300-row table") << table;
        QString consultation;
        // Sections repeat until the text reaches 40,000 characters. Each section has a heading, a
        // highlight, an ordered list and a quote.
        for (int i = 0; consultation.size() < 40000; ++i)
            consultation +=
                QStringLiteral("## 第%1部分\n\n当事人一方不履行<mark>合同义务</mark>的，应当承担违约责任。\n\n"
                               "1. 保留书面证据\n2. 及时发出催告函\n\n> 提示：仅供参考。\n\n")
                    .arg(i);
        QTest::newRow("a 40 KB consultation") << consultation;
    }
    void aSettledPanelCostsNothing()
    {
        QFETCH(QString, text);
        // The panel takes its text from the "content" field of its detail JSON.
        Json detail = Json::object();
        detail["content"] = json::toStd(text);
        LegalConsultDetailPanel panel(detail);
        panel.resize(420, 700);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *view = panel.findChild<ResultCardMarkdown *>();
        QVERIFY(view);
        // The counter is attached before the resizes, so it sees the paints that each one causes.
        testsupport::PaintCounter counter(view);
        // The first pass settles the first layout. The second pass checks that a wider relayout
        // also finishes with no layout work left.
        for (const int width : {420, 600}) {
            panel.resize(width, 700);
            QVERIFY(counter.settles());
            QCOMPARE(view->pendingLayoutCount(), 0);
        }
    }

    // Model output far longer than a card shows: its start in bounded blocks,
    // then the cut line, whose link copies the text as written.
    void hugeTextsShowTheirStartAndCopyWhole()
    {
        QString text;
        // Appends numbered articles, each with one highlight, until the text passes a million
        // characters.
        for (int i = 0; text.size() < 1000000; ++i)
            text += QStringLiteral("第%1条 当事人一方不履行<mark>合同义务</mark>的，应当承担违约责任。\n\n").arg(i);
        const auto view = card(text);
        // Building runs in steps, so this check allows up to a minute for it to finish.
        QTRY_COMPARE_WITH_TIMEOUT(view->pendingBlockCount(), 0, 60000);
        // Only the start is shown, but markdown() still returns the whole source unchanged.
        QCOMPARE(view->markdown(), text);
        qsizetype shown = 0;
        for (int i = 0; i < view->blockDocumentCount(); ++i) {
            // No block may exceed the per-block limit, and all blocks together stay within the
            // shown total.
            QVERIFY(view->blockText(i).size() <= markdown_limits::kMaxBlockChars);
            shown += view->blockText(i).size();
        }
        QVERIFY(shown <= markdown_limits::kMaxShownChars);
        // The last block is the cut line. Its text contains 复制全文.
        QVERIFY(view->blockText(view->blockDocumentCount() - 1).contains(QStringLiteral("复制全文")));
        // More than a thousand highlights show that the shown start is still fully styled.
        QVERIFY(::highlights(*view).size() > 1000);
    }

    void oddInputNeverBreaks()
    {
        // Placeholder-like code points in the input show as written; huge inputs and tables build.
        const char32_t pua = 0xF0001;
        // A supplementary private-use code point, two QChars long, followed by a private-use
        // character from the Basic Multilingual Plane. Both must appear unchanged.
        const QString odd = QStringLiteral("a") + QString::fromUcs4(&pua, 1) + QChar(0xF8FE);
        const auto view = card(odd + QStringLiteral("<mark>b</mark>"));
        QCOMPARE(shownText(*view), odd + QStringLiteral("b"));
        QCOMPARE(::highlights(*view), QStringList{"b"});
        // A highlight inside a table cell, then a task list whose checked item must still show its
        // text.
        const auto table = card(QStringLiteral("| a | b |\n|---|---|\n| <mark>1</mark> | 2 |\n\n- [x] 已完成\n- 项"));
        QCOMPARE(::highlights(*table), QStringList{"1"});
        QVERIFY(shownText(*table).contains(QStringLiteral("已完成")));
        // Empty markdown builds and shows no text.
        QVERIFY(shownText(*card(QString())).isEmpty());
        // Many opening tags and no closing one: read once, shown as written.
        const QString opens = repeated(QStringLiteral("<mark>甲"), 50000);
        const auto unclosed = card(opens);
        QTRY_COMPARE_WITH_TIMEOUT(unclosed->pendingBlockCount(), 0, 60000);
        QVERIFY(::highlights(*unclosed).isEmpty());
        QCOMPARE(unclosed->markdown(), opens);
    }

    void linksOpenByTheChatsRule()
    {
        QList<QUrl> opened;
        // The opener records each URL and reports success, so no real browser is started.
        link_opener::setOpenerForTesting([&](const QUrl &url) {
            opened << url;
            return true;
        });
        const auto view = card(QStringLiteral("[裁判文书](https://example.org/case) <mark>命中</mark>"));
        // The view is sized to the height its text needs at 400 px, so the first line lies inside
        // the widget.
        view->resize(400, view->heightForWidth(400));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Clicks along y = 10 every 4 px and stops at the first click that opens something. The
        // link starts the line, so it is reached before the highlight.
        for (int x = 2; x < 60 && opened.isEmpty(); x += 4)
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(x, 10));
        // Exactly one URL, the link's, must have been opened.
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/case"))});
        // Resets the opener so that later tests use the default.
        link_opener::setOpenerForTesting({});
    }
};

ORVANTA_TEST_MAIN(TestResultCardMarkdown)
#include "test_result_card_markdown.moc"
