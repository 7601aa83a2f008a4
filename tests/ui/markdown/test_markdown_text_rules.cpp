// The text rules under the Markdown view: where formulas are found, emoji
// short codes and colour swatches.
#include "support/test_main.h"
#include "ui/markdown/color_swatch.h"
#include "ui/markdown/emoji_shortcodes.h"
#include "ui/markdown/math_segments.h"

namespace {

// The protected text with placeholders written as «n», and the formulas as
// "D:" or "I:" followed by the TeX.
QString describe(const ProtectedMarkdown &p)
{
    // Placeholders come back through math_segments::split, so the text reads as protect left it:
    // plain runs unchanged and each placeholder as «n». For example, 'a $x^2$ b' becomes 'a «0» b
    // |I:x^2'.
    QString out;
    for (const auto &piece : math_segments::split(p.text)) {
        if (const QString *plain = std::get_if<QString>(&piece))
            out += *plain;
        else
            out += QStringLiteral("«%1»").arg(std::get<int>(piece));
    }
    // Spans follow in stored order, with display formulas tagged D: and inline formulas tagged I:.
    for (const MathSpan &span : p.spans)
        out += QStringLiteral(" |") + (span.display ? QStringLiteral("D:") : QStringLiteral("I:")) + span.tex;
    return out;
}

} // namespace

class TestMarkdownTextRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findsFormulas_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");

        QTest::newRow("inline dollars") << "a $x^2$ b"
                                        << "a «0» b |I:x^2";
        QTest::newRow("display dollars") << "$$\\int_0^1 f$$"
                                         << "«0» |D:\\int_0^1 f";
        // A display formula may span lines. Its TeX keeps the inner newlines but not the ones next
        // to the dollars.
        QTest::newRow("display across lines") << "$$\na_1 \\\\\nb_2\n$$"
                                              << "«0» |D:a_1 \\\\\nb_2";
        // Placeholders are numbered in order of appearance, with display and inline formulas
        // counted together.
        QTest::newRow("brackets and parentheses") << "\\[a\\] and \\(b\\)"
                                                  << "«0» and «1» |D:a |I:b";
        QTest::newRow("markdown characters inside") << "$a_1 * b_2 | c$"
                                                    << "«0» |I:a_1 * b_2 | c";
        // The possible closing dollar has a blank before it and a digit after it, so no formula
        // forms.
        QTest::newRow("prices stay text") << "costs $5 and $10 today"
                                          << "costs $5 and $10 today";
        // A dollar directly before a digit does not close a formula.
        QTest::newRow("closing dollar before a digit") << "$x$1"
                                                       << "$x$1";
        QTest::newRow("blank after opening dollar") << "$ x$"
                                                    << "$ x$";
        QTest::newRow("blank before closing dollar") << "$x $"
                                                     << "$x $";
        // Single dollars do not pair across a newline.
        QTest::newRow("single dollar stays on its line") << "$a\nb$"
                                                         << "$a\nb$";
        QTest::newRow("escaped dollar") << "\\$x$ and $y$"
                                        << "\\$x$ and «0» |I:y";
        // The doubled backslash is an escaped backslash, so the parentheses after it are not
        // delimiters.
        QTest::newRow("escaped backslash before parenthesis") << "\\\\(a\\\\)"
                                                              << "\\\\(a\\\\)";
        // A blank line ends the search before a closer is found.
        QTest::newRow("no blank line inside") << "$$a\n\nb$$"
                                              << "$$a\n\nb$$";
        // A display formula with only blanks inside stays text.
        QTest::newRow("empty display formula") << "$$ $$"
                                               << "$$ $$";
        QTest::newRow("code span kept") << "`$x$` and $y$"
                                        << "`$x$` and «0» |I:y";
        QTest::newRow("double backtick code span") << "``a `$x$` b`` $y$"
                                                   << "``a `$x$` b`` «0» |I:y";
        // A lone backtick opens no code span, so the formula after it is still found.
        QTest::newRow("unclosed backtick is text") << "`$x$"
                                                   << "`«0» |I:x";
        QTest::newRow("fenced code kept") << "```\n$x$\n```\n$y$"
                                          << "```\n$x$\n```\n«0» |I:y";
        QTest::newRow("tilde fence inside a quote") << "> ~~~\n> $x$\n> ~~~\n$y$"
                                                    << "> ~~~\n> $x$\n> ~~~\n«0» |I:y";
        // A fence with no closer keeps everything after it as code.
        QTest::newRow("unclosed fence runs to the end") << "```\n$x$\n"
                                                        << "```\n$x$\n";
        // Only a fence at least as long as the opener closes it, so the three-backtick line sits
        // inside the four-backtick block.
        QTest::newRow("shorter fence does not close") << "````\n```\n$x$\n````\n$y$"
                                                      << "````\n```\n$x$\n````\n«0» |I:y";
        QTest::newRow("nothing to find") << "plain text"
                                         << "plain text";
        // Openers that share a closer, or find none: each is read as when it
        // is the only one (the text is read once, however many there are).
        QTest::newRow("openers before one closer") << "\\(a \\(b\\) \\(c"
                                                   << "«0» \\(c |I:a \\(b";
        // The dollar before y has a blank before it, so it cannot close. The first dollar
        // therefore pairs with the one after y, giving 'x $y', and '$z $' fails the same way.
        QTest::newRow("dollars that do not close") << "$x $y$ $z $"
                                                   << "«0» $z $ |I:x $y";
        // A single-dollar search gives up at a $$, so neither dollar pairs.
        QTest::newRow("dollar search stops at a double dollar") << "$x $$ y$"
                                                                << "$x $$ y$";
        // A code span closes only on a backtick run of the same length, so the whole row is one
        // span and the formula inside stays text.
        QTest::newRow("backtick runs of other lengths") << "``a` $x$ ``"
                                                        << "``a` $x$ ``";
        // A line of only spaces and a tab counts as blank and stops the first formula, yet the
        // search goes on and finds $$c$$.
        QTest::newRow("a blank line between opener and closer") << "$$a\n \t\nb$$ $$c$$"
                                                                << "$$a\n \t\nb$$ «0» |D:c";
        // Marker characters a text holds stay its own, formulas or not.
        const QString written = QChar(0xE000) + QStringLiteral("0") + QChar(0xE001);
        QTest::newRow("written placeholder") << written << written;
        QTest::newRow("written placeholder beside a formula") << "$x$" + written + " `" + written + "`"
                                                              << "«0»" + written + " `" + written + "` |I:x";
    }
    void findsFormulas()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        // protect finds the formulas, and describe turns its result back into readable text.
        QCOMPARE(describe(math_segments::protect(markdown)), expected);
    }

    void keepsTheWrittenSource()
    {
        const auto p = math_segments::protect(QStringLiteral("see \\( a+b \\) and $$ c $$"));
        QCOMPARE(p.spans.size(), 2);
        // source keeps the delimiters and blanks as written, while tex is trimmed: '\( a+b \)'
        // gives 'a+b'.
        QCOMPARE(p.spans[0].source, QStringLiteral("\\( a+b \\)"));
        QCOMPARE(p.spans[0].tex, QStringLiteral("a+b"));
        QCOMPARE(p.spans[1].source, QStringLiteral("$$ c $$"));
    }

    void splitsPlaceholders()
    {
        const QString text = QStringLiteral("a") + math_segments::placeholder(12) + QStringLiteral("b") +
                             QChar(0xE000) + QStringLiteral("x") + QChar(0xE001);
        const auto pieces = math_segments::split(text);
        QCOMPARE(pieces.size(), 3);
        QCOMPARE(std::get<QString>(pieces[0]), QStringLiteral("a"));
        // A real placeholder splits out as its number. The one with a letter in place of digits is
        // not a placeholder and joins the plain text after it, so only three pieces come back.
        QCOMPARE(std::get<int>(pieces[1]), 12);
        // A broken placeholder is plain text.
        QCOMPARE(std::get<QString>(pieces[2]),
                 QStringLiteral("b") + QChar(0xE000) + QStringLiteral("x") + QChar(0xE001));
    }

    void replacesEmojiShortcodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("alias") << ":smile: ok"
                               << "😄 ok";
        // Adjacent codes share no colon between them, so both are replaced.
        QTest::newRow("plus one and minus one") << ":+1::-1:"
                                                << "👍👎";
        QTest::newRow("English name") << ":rocket:"
                                      << "🚀";
        QTest::newRow("unknown name kept") << ":nosuchemoji: :tada:"
                                           << ":nosuchemoji: 🎉";
        // Colons between digits are not read as short codes.
        QTest::newRow("times stay") << "10:30:45"
                                    << "10:30:45";
        // A colon followed by a blank does not start a name, so the following pair is still found.
        QTest::newRow("colon pairs") << "a: :heart:"
                                     << "a: ❤️";
        // Colons with no name between them stay as they are.
        QTest::newRow("lone colons") << ":::"
                                     << ":::";
    }
    void replacesEmojiShortcodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(emoji_shortcodes::replaceAll(text), expected);
    }

    void readsColourSwatches_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("rgba");
        // HexArgb puts alpha first, so every expected value reads #AARRGGBB. An input of
        // #11223380, with alpha last, comes out as #80112233.
        QTest::newRow("#RRGGBB") << "#0969DA" << true << "#ff0969da";
        // Each of the three digits is doubled, so f becomes ff.
        QTest::newRow("#RGB") << "#f00" << true << "#ffff0000";
        QTest::newRow("#RRGGBBAA") << "#11223380" << true << "#80112233";
        QTest::newRow("rgb") << "rgb(9, 105, 218)" << true << "#ff0969da";
        // An alpha of 0.5 comes out as 80 in hex.
        QTest::newRow("rgba") << "rgba(255,0,0,0.5)" << true << "#80ff0000";
        QTest::newRow("rgb percentages") << "rgb(100%, 0%, 0%)" << true << "#ffff0000";
        QTest::newRow("hsl") << "hsl(120, 100%, 50%)" << true << "#ff00ff00";
        // Function names match in any case, and a hue of -240 wraps round to 120.
        QTest::newRow("hsla negative hue") << "HSLA(-240, 100%, 50%, 1)" << true << "#ff00ff00";
        // hsl needs its saturation and lightness given as percentages.
        QTest::newRow("hsl without percent") << "hsl(120, 100, 50)" << false << "";
        QTest::newRow("rgb out of range") << "rgb(256, 0, 0)" << false << "";
        // rgba needs all four values.
        QTest::newRow("rgba without alpha") << "rgba(1, 2, 3)" << false << "";
        QTest::newRow("five hex digits") << "#12345" << false << "";
        QTest::newRow("colour name") << "red" << false << "";
        // The whole string must be the colour code, so text around it makes the input invalid.
        QTest::newRow("text around") << "color: #fff" << false << "";
    }
    void readsColourSwatches()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QFETCH(QString, rgba);
        const auto color = color_swatch::parse(code);
        QCOMPARE(color.has_value(), valid);
        if (valid)
            QCOMPARE(color->name(QColor::HexArgb), rgba);
    }
};

ORVANTA_TEST_MAIN(TestMarkdownTextRules)
#include "test_markdown_text_rules.moc"
