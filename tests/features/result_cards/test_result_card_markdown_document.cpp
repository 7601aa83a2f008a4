// The document behind a result card's markdown: highlights from <mark> tags
// and the block styles, read back from the built text document.
#include "features/result_cards/ui/result_card_markdown_document.h"
#include "support/test_main.h"
#include "ui/look/theme.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

namespace {

// One fragment of the built document: its text and its character format.
struct Run {
    QString text;
    QTextCharFormat format;
};

// Reads every fragment of every block in order, so runs that sit next to each other on the page
// are neighbours in the list.
QList<Run> runsOf(const QTextDocument &doc)
{
    QList<Run> runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                runs << Run{it.fragment().text(), it.fragment().charFormat()};
    return runs;
}

// Formats here carry point sizes, converted at 96 dpi. A format with no point size gives 0.
qreal pixelSize(const QTextCharFormat &f) { return f.fontPointSize() * 96.0 / 72.0; }

bool isHighlighted(const QTextCharFormat &f)
{
    // Needs a brush style plus both theme colours. A matching colour with no brush does not count.
    return f.background().style() != Qt::NoBrush && f.background().color() == QColor(theme::palette::highlightFill) &&
           f.foreground().color() == QColor(theme::palette::highlightText);
}

// The highlighted texts, adjacent highlighted runs joined.
QStringList highlights(const QTextDocument &doc)
{
    // Highlighted runs that follow each other join into one entry, and a plain run ends the entry.
    QStringList out;
    bool open = false;
    for (const Run &r : runsOf(doc)) {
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

std::unique_ptr<QTextDocument> built(const QString &markdown, qreal size = 13)
{
    // Each call builds into a fresh document. The options are the body colour and the font size in
    // pixels.
    auto doc = std::make_unique<QTextDocument>();
    ResultCardMarkdownDocument::build(doc.get(), markdown, {QColor(theme::palette::textBody), size});
    return doc;
}

// How deep the document's frames (quotes, tables, code) nest, without recursion.
int frameDepth(const QTextDocument &doc)
{
    int deepest = 0;
    // A work stack of frames and their depths. The root is depth 0, and each child frame adds one.
    std::vector<std::pair<QTextFrame *, int>> open{{doc.rootFrame(), 0}};
    while (!open.empty()) {
        const auto [frame, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        for (QTextFrame *child : frame->childFrames())
            open.push_back({child, depth + 1});
    }
    return deepest;
}

QString repeated(const QString &piece, int times)
{
    // Appends piece times times, so a count of zero or less gives an empty string.
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

class TestResultCardMarkdownDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void highlights_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("plain");
        QTest::newRow("one word") << "本院认为<mark>合同</mark>有效" << QStringList{"合同"} << "本院认为合同有效";
        QTest::newRow("two highlights") << "<mark>甲</mark>与<mark>乙</mark>" << QStringList{"甲", "乙"} << "甲与乙";
        // When the document is built, the soft break inside the highlight becomes a space, and the
        // plain text keeps that space.
        QTest::newRow("across a line break")
            << "前<mark>违约\n责任</mark>后" << QStringList{"违约 责任"} << "前违约 责任后";
        QTest::newRow("capital tags are no highlight") << "<MARK>x</MARK>" << QStringList{} << "<MARK>x</MARK>";
        QTest::newRow("empty highlight shows nothing") << "a<mark></mark>b" << QStringList{} << "ab";
        QTest::newRow("shortest match") << "<mark>a</mark>b<mark>c</mark>" << QStringList{"a", "c"} << "abc";
        QTest::newRow("unclosed tag stays text") << "<mark>a" << QStringList{} << "<mark>a";
        QTest::newRow("code keeps the tags") << "`<mark>x</mark>`" << QStringList{} << "<mark>x</mark>";
        QTest::newRow("inside emphasis") << "*前<mark>中</mark>后*" << QStringList{"中"} << "前中后";
    }

    void highlights()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, expected);
        QFETCH(QString, plain);
        const auto doc = built(markdown);
        QCOMPARE(::highlights(*doc), expected);
        // toPlainText reads the whole document, so it checks that no tag characters are left
        // behind.
        QCOMPARE(doc->toPlainText(), plain);
    }

    void emphasisInsideAHighlight()
    {
        const auto doc = built(QStringLiteral("应当承担<mark>**违约责任**</mark>。"));
        QCOMPARE(::highlights(*doc), QStringList{"违约责任"});
        for (const Run &r : runsOf(*doc))
            if (isHighlighted(r.format))
                QCOMPARE(r.format.fontWeight(), int(QFont::Bold));
    }

    void highlightKeepsTheSurroundingSize()
    {
        const auto doc = built(QStringLiteral("# 标题<mark>命中</mark>"), 12.5);
        for (const Run &r : runsOf(*doc)) {
            // A 12.5 px body makes the level-one heading 16.5 px, which is 12.375 pt. The
            // highlighted run keeps that size and the bold weight.
            QCOMPARE(pixelSize(r.format), 16.5);
            QCOMPARE(r.format.fontWeight(), int(QFont::Bold));
        }
    }

    void blockStyles()
    {
        const auto doc =
            built(QStringLiteral("## 二级\n\n正文 [链接](https://example.org/a) `代码`\n\n> 引用\n\n~~删~~"));
        bool sawLink = false, sawCode = false, sawQuote = false, sawStrike = false, sawHeading = false;
        for (const Run &r : runsOf(*doc)) {
            // Bold and larger than 14 px can only be the level-two heading, which is 15 px over a
            // 13 px body.
            if (r.format.fontWeight() == QFont::Bold && pixelSize(r.format) > 14) {
                sawHeading = true;
                QCOMPARE(pixelSize(r.format), 15.0);
            }
            if (r.format.isAnchor()) {
                sawLink = true;
                QVERIFY(r.format.isAnchor());
                // The link keeps its target as the anchor href.
                QCOMPARE(r.format.anchorHref(), QStringLiteral("https://example.org/a"));
                QVERIFY(r.format.fontUnderline());
            }
            // Code is recognised by its fixed-pitch flag and is 12 px.
            if (r.format.fontFixedPitch()) {
                sawCode = true;
                QCOMPARE(pixelSize(r.format), 12.0);
            }
            // Italic marks the quote, drawn at 70% opacity.
            if (r.format.fontItalic()) {
                sawQuote = true;
                QVERIFY(r.format.fontItalic());
                QVERIFY(qAbs(r.format.foreground().color().alphaF() - 0.7) < 0.01);
            }
            if (r.format.fontStrikeOut()) {
                sawStrike = true;
                QVERIFY(r.format.fontStrikeOut());
            }
        }
        QVERIFY(sawLink);
        QVERIFY(sawCode);
        QVERIFY(sawQuote);
        QVERIFY(sawStrike);
        QVERIFY(sawHeading);
        // Lines 1.6 times the 13 px font apart; taller content still grows its line.
        QCOMPARE(doc->begin().blockFormat().lineHeight(), 13 * 1.6);
        QCOMPARE(doc->begin().blockFormat().lineHeightType(), int(QTextBlockFormat::MinimumHeight));
    }

    // Ten thousand levels of nesting in a few kilobytes: the document stops
    // nesting at a fixed depth, keeps the innermost text and lays out.
    void boundsNesting_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("block quotes") << repeated(QStringLiteral(">"), 10000) + QStringLiteral(" deep");
        QTest::newRow("bullet list markers") << repeated(QStringLiteral("- "), 10000) + QStringLiteral("deep");
        QTest::newRow("quotes in list items") << repeated(QStringLiteral("1. > "), 5000) + QStringLiteral("deep");
        QTest::newRow("emphasis in a highlight")
            << QStringLiteral("<mark>") + repeated(QStringLiteral("~~**"), 3000) + QStringLiteral("deep") +
                   repeated(QStringLiteral("**~~"), 3000) + QStringLiteral("</mark>");
        QTest::newRow("links in images") << repeated(QStringLiteral("![a"), 5000) + QStringLiteral("deep") +
                                                repeated(QStringLiteral("](u)"), 5000);
    }
    void boundsNesting()
    {
        QFETCH(QString, markdown);
        const auto doc = built(markdown);
        // Quotes are tables, and nested tables lay out in time exponential in their depth.
        QVERIFY2(frameDepth(*doc) <= 8, qPrintable(QString::number(frameDepth(*doc))));
        QVERIFY(doc->toPlainText().contains(QStringLiteral("deep")));
        // Setting a width forces layout. A positive height shows that the deep input still lays
        // out.
        doc->setTextWidth(500);
        QVERIFY(doc->size().height() > 0);
    }

    void oddInputNeverBreaks()
    {
        // Placeholder-like code points in the input are dropped; huge inputs and tables build.
        const char32_t pua = 0xF0001;
        // The private-use code point is dropped, so only a and the highlighted b remain.
        const auto doc = built(QStringLiteral("a") + QString::fromUcs4(&pua, 1) + QStringLiteral("<mark>b</mark>"));
        QCOMPARE(doc->toPlainText(), QStringLiteral("ab"));
        QCOMPARE(::highlights(*doc), QStringList{"b"});
        // A highlight in a table cell, then a task list whose checked item must keep its text.
        const auto table = built(QStringLiteral("| a | b |\n|---|---|\n| <mark>1</mark> | 2 |\n\n- [x] 已完成\n- 项"));
        QCOMPARE(::highlights(*table), QStringList{"1"});
        QVERIFY(table->toPlainText().contains(QStringLiteral("已完成")));
        // Empty markdown builds an empty document.
        QVERIFY(built(QString())->toPlainText().isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestResultCardMarkdownDocument)
#include "test_result_card_markdown_document.moc"
