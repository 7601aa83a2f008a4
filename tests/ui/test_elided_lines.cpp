// Previews of long texts: the lines equal those of the whole text laid out,
// for every kind of text that could make a start of it too short (white space
// and line breaks in floods, long words, marks, pairs and joined emoji), and
// only a start of the text is ever read.
#include "support/guarded_text.h"
#include "support/test_main.h"
#include "ui/look/theme.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/elided_lines.h"
#include "ui/widgets/elided_lines_cache.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <memory>

namespace {

constexpr QChar kLineSeparator(QChar::LineSeparator);

QString repeated(const QString &piece, qsizetype length) { return testsupport::repeatedText(piece, length); }

// Line ends as the kept preview reads them: one separator each ("\r\n" one),
// tabs as spaces.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(kLineSeparator));
    for (const char16_t c : {u'\n', u'\r', u'\v', u'\f', char16_t(0x85), char16_t(0x2029)})
        text.replace(QChar(c), kLineSeparator);
    return text.replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// The preview of the whole text, laid out whole: what a bounded preview must
// equal (and what costs seconds for a text of megabytes).
ui::ElidedText wholeTextPreview(const QString &text, const QFont &font, int width, int maxLines, ui::LineBreaks breaks)
{
    const bool flowing = breaks == ui::LineBreaks::asSpaces;
    const QString whole = flowing ? text.simplified() : withLineSeparators(text);
    ui::ElidedText out;
    if (whole.isEmpty())
        return out;
    QTextLayout layout(whole, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (out.lines.size() == maxLines - 1) {
            QString rest = whole.mid(line.textStart());
            rest.replace(kLineSeparator, QLatin1Char(' '));
            const QString shown = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width, Qt::TextLongestVariant);
            out.lines << shown;
            out.elided = shown != rest;
            break;
        }
        QString piece = whole.mid(line.textStart(), line.textLength());
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        out.lines << (flowing ? piece.trimmed() : piece);
    }
    layout.endLayout();
    return out;
}

QString shown(const ui::ElidedText &text)
{
    return text.lines.join(QStringLiteral(" | ")) + (text.elided ? QStringLiteral(" (elided)") : QString());
}

} // namespace

class TestElidedLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Long texts of every kind, at narrow to wide widths, on one to four
    // lines, flowing or with their line breaks: the same lines and ellipsis
    // as the whole text laid out.
    void longTextsShowAsWhole_data()
    {
        QTest::addColumn<QString>("text");
        constexpr qsizetype kLong = 10000;
        const QString clause = QStringLiteral("甲方应于合同签订之日起十五日内支付货款，逾期按日万分之五支付违约金。");
        QTest::newRow("Chinese prose") << repeated(clause, kLong);
        QTest::newRow("Latin words") << repeated(QStringLiteral("The parties agree to settle any dispute. "), kLong);
        QTest::newRow("one long word") << repeated(QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3"), kLong);
        QTest::newRow("short lines") << repeated(QStringLiteral("第一条：甲方\n"), kLong);
        QTest::newRow("Windows line ends and tabs") << repeated(QStringLiteral("名称\t数量\r\n合同\t3\r\n"), kLong);
        QTest::newRow("blank lines between words")
            << QStringLiteral("首行") + QString(kLong, QLatin1Char('\n')) + repeated(clause, 2000);
        // Runs far wider than any line. (The whole text's layout shapes it in
        // pieces of 4,096 characters and would put the part of a run after
        // such a cut on a line of its own: the pieces here start at words.)
        QTest::newRow("spaces between words")
            << repeated(QStringLiteral("条款") + QString(1022, QLatin1Char(' ')), kLong);
        QTest::newRow("white space of every kind")
            << repeated(QStringLiteral("词 \t\n\u3000\u2003\u00A0\u200A \r\n"), kLong);
        QTest::newRow("a word, then only white space")
            << QStringLiteral("结论") + repeated(QStringLiteral(" \n\t"), kLong);
        QTest::newRow("emoji, joined emoji and flags") << repeated(QStringLiteral("合同😀👨\u200D👩\u200D👧🇨🇳🇺🇸 "), 2500);
        QTest::newRow("combining marks") << repeated(QStringLiteral("Tie\u0302\u0301ng Vie\u0323\u0302t "), kLong);
        QTest::newRow("right to left") << repeated(QStringLiteral("שלום עולם مرحبا بالعالم "), kLong);
        QTest::newRow("zero-width spaces") << repeated(QStringLiteral("词\u200B"), kLong);
        QTest::newRow("short text") << QStringLiteral("合同审查意见");
        QTest::newRow("two short lines") << QStringLiteral("第一行\n第二行");
    }
    void longTextsShowAsWhole()
    {
        QFETCH(QString, text);
        const QFont fonts[] = {theme::font::ui(theme::font::kSmall), theme::font::mono(theme::font::kSmall)};
        for (const QFont &font : fonts) {
            for (const ui::LineBreaks breaks : {ui::LineBreaks::asSpaces, ui::LineBreaks::kept}) {
                for (const int width : {23, 150, 347}) {
                    for (const int maxLines : {1, 2, 4}) {
                        const QString bounded = shown(ui::elideText(text, font, width, maxLines, breaks));
                        const QString whole = shown(wholeTextPreview(text, font, width, maxLines, breaks));
                        QVERIFY2(bounded == whole,
                                 qPrintable(QStringLiteral("%1 px, %2 lines, %3, %4:\n  %5\n  %6")
                                                .arg(width)
                                                .arg(maxLines)
                                                .arg(breaks == ui::LineBreaks::kept ? "kept" : "as spaces",
                                                     font.family(), bounded, whole)));
                    }
                }
            }
        }
    }

    // Every preview of a text of megabytes reads only its start (lines, a
    // label, a tooltip): the text's characters past its first 64 K cannot be
    // read at all, and what shows is what a text like it of 40 K characters
    // shows; a tag of megabytes too.
    void onlyTheStartIsRead()
    {
        const QString sentence = QStringLiteral("双方约定 the seller delivers 货物 within 15 days；");
        testsupport::GuardedText huge(sentence, 64 * 1024, 8 * 1024 * 1024);
        const QString likeIt = repeated(sentence, 40 * 1024);
        const QFont font = theme::font::ui(theme::font::kSmall);
        for (const int width : {60, 300, 900}) {
            for (const int maxLines : {1, 2, 4}) {
                const QStringList lines = ui::elidedLines(huge.text(), font, width, maxLines);
                QCOMPARE(lines, ui::elidedLines(likeIt, font, width, maxLines));
                QCOMPARE(lines.size(), maxLines);
                QVERIFY(lines.last().endsWith(QChar(0x2026)));
            }
        }

        ui::ElidedLabel label(huge.text(), 3);
        label.setFont(font);
        label.resize(label.sizeHint().width(), label.heightForWidth(label.sizeHint().width()));
        QCOMPARE(label.height(), 3 * QFontMetrics(font).lineSpacing());
        QVERIFY(label.isElided());
        QVERIFY(!label.grab().isNull());
        ui::ElidedLabel likeItLabel(likeIt, 3);
        likeItLabel.setFont(font);
        likeItLabel.resize(label.size());
        QCOMPARE(label.sizeHint(), likeItLabel.sizeHint());
        QCOMPARE(label.shownText(), likeItLabel.shownText());

        // A name in a list: its tooltip holds the start of the text.
        std::unique_ptr<ui::ElidedLabel> row(ui::ElidedLabel::rowLabel(nullptr));
        row->setText(huge.text());
        row->resize(200, 20);
        QCOMPARE(row->toolTip(), huge.text().left(ui::kToolTipCharacters) + QChar(0x2026));
        QVERIFY(row->isElided());

        // A tag: as wide as the same prose of a few pages makes it, and drawn
        // alike. (A button reads its whole text once, for a shortcut key.)
        ui::Chip chip(repeated(sentence, huge.text().size()));
        ui::Chip likeItChip(likeIt);
        QCOMPARE(chip.sizeHint(), likeItChip.sizeHint());
        for (ui::Chip *c : {&chip, &likeItChip})
            c->resize(300, c->sizeHint().height());
        QCOMPARE(chip.grab().toImage(), likeItChip.grab().toImage());
    }

    // The cache gives the lines of its text, font, width and line count as
    // they are now: every change of one of them is seen, and a width asked
    // for again gives the lines it had.
    void cachedLinesFollowEveryChange()
    {
        const QString first = repeated(QStringLiteral("合同约定的付款期限 "), 5000);
        const QString second = repeated(QStringLiteral("Second text, other words. "), 5000);
        const QFont small = theme::font::ui(theme::font::kSmall);
        const QFont large = theme::font::ui(theme::font::kHeading);
        ui::ElidedLinesCache cache(2);
        cache.setText(first);
        const auto fresh = [&](const QString &text, const QFont &font, int width, int lines) {
            return ui::elidedLines(text, font, width, lines);
        };
        for (const int width : {120, 200, 280, 360, 440, 120, 200})
            QCOMPARE(cache.lines(small, width), fresh(first, small, width, 2));
        QCOMPARE(cache.lines(large, 200), fresh(first, large, 200, 2));
        cache.setText(second);
        QCOMPARE(cache.lines(large, 200), fresh(second, large, 200, 2));
        cache.setMaxLines(3);
        QCOMPARE(cache.lines(large, 200), fresh(second, large, 200, 3));
        QCOMPARE(cache.lines(small, 200), fresh(second, small, 200, 3));
        QCOMPARE(cache.text(), second);
        QVERIFY(cache.text().isSharedWith(second));
    }
};

ORVANTA_TEST_MAIN(TestElidedLines)
#include "test_elided_lines.moc"
