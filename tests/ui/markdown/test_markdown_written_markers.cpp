// Characters that the reading of Markdown uses as markers of its own (for
// formulas and highlights) show as written when a reply holds them: never a
// formula, a highlight or nothing in their place.
#include "support/test_main.h"
#include "ui/markdown/markdown_text_objects.h"
#include "ui/markdown/markdown_view.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

// kOpen and kClose are the two ends of a formula's placeholder, as kWritten below puts them
// together; the rows also write them alone, swapped, around a formula or around another number,
// and expect each shown exactly as written.
const QString kOpen(QChar(0xE000));
const QString kClose(QChar(0xE001));
// Rows write kFiller in a run of twelve after kFirstMark and right after a highlight; it must stay
// in the shown text and never join or end a highlight early.
const QChar kFiller(0xF8FE);
// A formula's placeholder as a reply may write it.
const QString kWritten = kOpen + QStringLiteral("0") + kClose;
// The code point that stands for a text's first highlight.
const QString kFirstMark = QString::fromUcs4(U"\U000F0000", 1);

// What the view shows as text, its documents one under the other, formulas as
// their source.
QString shownText(const MarkdownView &view)
{
    // Documents are joined with a blank line, so the fenced-code row expects "$x$\n\n" plus the
    // placeholder: one document for the formula's paragraph and one for the code block.
    QStringList texts;
    for (int i = 0; i < view.blockDocumentCount(); ++i)
        texts << view.blockText(i);
    return texts.join(QStringLiteral("\n\n"));
}

// The sources of the formulas shown, and the highlighted texts (adjacent
// highlighted runs joined), in order.
struct Shown {
    QStringList formulas;
    QStringList highlights;
};
// Walks every fragment of every block of every document in order, so both lists follow reading
// order. A formula is found by its object type and reported by the source stored on its format.
Shown shownObjects(const MarkdownView &view)
{
    Shown out;
    // The flag carries across fragments, blocks and documents. A highlight split into several
    // fragments becomes one entry, and any unhighlighted fragment ends it.
    bool open = false;
    for (int i = 0; i < view.blockDocumentCount(); ++i) {
        for (QTextBlock b = view.blockDocument(i)->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.objectType() == markdown_objects::Formula)
                    out.formulas << format.stringProperty(markdown_objects::FormulaSource);
                // A fragment counts as highlighted only when it has a background brush at all and
                // that brush's colour is the style's highlight fill. Other backgrounds, or
                // fragments without one, are not counted.
                const bool highlighted = format.background().style() != Qt::NoBrush &&
                                         format.background().color() == view.markdownStyle().highlightFill;
                if (highlighted && open)
                    out.highlights.last() += it.fragment().text();
                else if (highlighted)
                    out.highlights << it.fragment().text();
                open = highlighted;
            }
        }
    }
    return out;
}

} // namespace

// One data-driven test. Each row sets Markdown on a fresh view and checks the shown text, the
// formulas, the highlights and the round trip back to Markdown.
class TestMarkdownWrittenMarkers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Columns give the input, whether it goes through setHighlightedMarkdown, the expected text,
    // and the expected formula sources and highlighted texts.
    void showsWhatWasWritten_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("highlighted"); // a result card's text, whose <mark> tags highlight
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("formulas");
        QTest::addColumn<QStringList>("highlights");
        const QString a = QStringLiteral("a");
        const QString x = QStringLiteral("$x$");

        QTest::newRow("a lone opening marker")
            << a + kOpen + a << false << a + kOpen + a << QStringList{} << QStringList{};
        QTest::newRow("a lone closing marker before a formula")
            << a + kClose + " " + x << false << a + kClose + " " + x << QStringList{x} << QStringList{};
        QTest::newRow("a written placeholder")
            << "a " + kWritten + " b" << false << "a " + kWritten + " b" << QStringList{} << QStringList{};
        QTest::newRow("a written placeholder after a formula")
            << x + " and " + kWritten << false << x + " and " + kWritten << QStringList{x} << QStringList{};
        QTest::newRow("a written placeholder right after a formula")
            << x + kWritten << false << x + kWritten << QStringList{x} << QStringList{};
        QTest::newRow("markers around a formula")
            << kOpen + x + kClose << false << kOpen + x + kClose << QStringList{x} << QStringList{};
        QTest::newRow("the next formula's number written")
            << x + " " + kOpen + "1" + kClose + " $y$" << false << x + " " + kOpen + "1" + kClose + " $y$"
            << QStringList{x, "$y$"} << QStringList{};
        QTest::newRow("both markers together")
            << kOpen + kClose + x << false << kOpen + kClose + x << QStringList{x} << QStringList{};
        // The backticks vanish from the shown text, but the placeholder inside stays literal while
        // the formula after it is still found.
        QTest::newRow("in a code span") << "`" + kWritten + "` " + x << false << kWritten + " " + x << QStringList{x}
                                        << QStringList{};
        QTest::newRow("in a fenced code block") << x + "\n\n```\n" + kWritten + "\n```" << false
                                                << x + "\n\n" + kWritten << QStringList{x} << QStringList{};
        QTest::newRow("in a formula") << "$" + kWritten + "$" << false << "$" + kWritten + "$"
                                      << QStringList{"$" + kWritten + "$"} << QStringList{};
        // Character references name the characters they show.
        QTest::newRow("references to the markers")
            << x + " &#xE000;0&#xE001; &#57344;1&#57345; &#X0000E000;" << false
            << x + " " + kWritten + " " + kOpen + "1" + kClose + " " + kOpen << QStringList{x} << QStringList{};
        // Expected text keeps each reference as written. In a code span it is verbatim, the
        // backslash escape is dropped but the reference stays text, and the long-digit form is not
        // turned into a character.
        QTest::newRow("references the parser leaves as text")
            << x + " `&#xE000;0` \\&#xE000;0 &#x00000E000;" << false << x + " &#xE000;0 &#xE000;0 &#x00000E000;"
            << QStringList{x} << QStringList{};
        // These rows set highlighted, so <mark> tags become highlighted runs and disappear from
        // the shown text; a placeholder inside one stays literal text.
        QTest::newRow("in a highlight") << "<mark>" + kWritten + "</mark> " + x << true << kWritten + " " + x
                                        << QStringList{x} << QStringList{kWritten};
        QTest::newRow("in a card with a formula") << x + " " + kWritten + " <mark>b</mark>" << true
                                                  << x + " " + kWritten + " b" << QStringList{x} << QStringList{"b"};
        // A written kFirstMark must show as itself and not take the place of the highlight that
        // follows it; only "b" is highlighted.
        QTest::newRow("a highlight's code point")
            << a + kFirstMark + "<mark>b</mark>" << true << a + kFirstMark + "b" << QStringList{} << QStringList{"b"};
        QTest::newRow("a highlight's code point and fillers")
            << kFirstMark + QString(12, kFiller) + " <mark>b</mark>" << true << kFirstMark + QString(12, kFiller) + " b"
            << QStringList{} << QStringList{"b"};
        QTest::newRow("a filler right after a highlight")
            << "<mark>b</mark>" + QString(kFiller) + a << true << "b" + QString(kFiller) + a << QStringList{}
            << QStringList{"b"};
        QTest::newRow("a highlight's code point in a highlight")
            << "<mark>" + kFirstMark + "</mark>" << true << kFirstMark << QStringList{} << QStringList{kFirstMark};
        QTest::newRow("references to a highlight's code point and a filler")
            << "&#xF0000;<mark>b</mark>&#xf8fe;" << true << kFirstMark + "b" + QString(kFiller) << QStringList{}
            << QStringList{"b"};
        // Inside a code span even the <mark> tags stay as text, so no highlight is found.
        QTest::newRow("a highlight's code point in code")
            << "`" + kFirstMark + "<mark>b</mark>`" << true << kFirstMark + "<mark>b</mark>" << QStringList{}
            << QStringList{};
    }
    void showsWhatWasWritten()
    {
        QFETCH(QString, markdown);
        QFETCH(bool, highlighted);
        QFETCH(QString, shown);
        QFETCH(QStringList, formulas);
        QFETCH(QStringList, highlights);
        // A fresh view with no parent per row, so no state from an earlier row reaches this one.
        MarkdownView view(nullptr);
        if (highlighted)
            view.setHighlightedMarkdown(markdown);
        else
            view.setMarkdown(markdown);
        // (A code block's document may end in an empty line.)
        QCOMPARE(shownText(view).trimmed(), shown);
        const Shown objects = shownObjects(view);
        QCOMPARE(objects.formulas, formulas);
        QCOMPARE(objects.highlights, highlights);
        // The view must hand back exactly the Markdown it was given, markers, references and tags
        // included, whichever setter was used.
        QCOMPARE(view.markdown(), markdown);
    }
};

ORVANTA_TEST_MAIN(TestMarkdownWrittenMarkers)
#include "test_markdown_written_markers.moc"
