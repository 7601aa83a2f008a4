// The looks every screen gets from the kit by default: line height as a
// factor of the font size, thin scroll bars only where something scrolls,
// focus rings for keyboard focus only, busy buttons as
// pale as disabled ones, edges that fade where content goes on, and wrapped
// lines of about equal length.
#include "features/result_cards/ui/result_card_markdown.h"
#include "support/async_wait.h"
#include "support/test_main.h"
#include "ui/dialogs/dialog.h"
#include "ui/look/keyboard_focus.h"
#include "ui/look/theme.h"
#include "ui/markdown/markdown_document_builder.h"
#include "ui/markdown/markdown_parser.h"
#include "ui/markdown/markdown_style.h"
#include "ui/widgets/balanced_wrap.h"
#include "ui/widgets/button.h"
#include "ui/widgets/scroll_edge_fade.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kLongParagraph =
    QStringLiteral("承租人应当按照约定的方法使用租赁物，对租赁物有妥善保管的义务。租赁期限届满，承租人应当返还租赁物，"
                   "返还的租赁物应当符合按照约定或者根据租赁物的性质使用后的状态。");

// The distance between the first two lines of the document's first block
// that wraps, at `width`.
qreal linePitch(QTextDocument &doc, int width)
{
    doc.setTextWidth(width);
    (void)doc.documentLayout()->documentSize();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (layout && layout->lineCount() >= 2)
            return layout->lineAt(1).y() - layout->lineAt(0).y();
    }
    return -1;
}

QTextDocument *chatMarkdown(QTextDocument *doc, const QString &markdown, const MarkdownStyle &style = {})
{
    const MdDocument parsed = MarkdownParser::parse(markdown);
    MarkdownDocumentBuilder::build(doc, parsed.blocks.front(), style);
    return doc;
}

// A scroll area holding a column `contentHeight` high, under a parent whose
// own style sheet sets a background (as many screens do).
struct StyledScrollArea {
    QWidget parent;
    QScrollArea *area;
    QWidget *content;
    explicit StyledScrollArea(int contentHeight)
    {
        parent.setStyleSheet(QStringLiteral("background: white;"));
        auto *column = new QVBoxLayout(&parent);
        column->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&parent);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        content = new QWidget;
        content->setMinimumHeight(contentHeight);
        area->setWidget(content);
        column->addWidget(area);
        parent.resize(300, 200);
        parent.show();
        (void)QTest::qWaitForWindowExposed(&parent);
    }
};

} // namespace

class TestKitLooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The factor multiplies the font's size (14 px at 1.5: 21 px apart), not
    // the font's own line spacing, which would put the lines half again as far.
    void lineHeightIsAFactorOfTheFontSize()
    {
        const MarkdownStyle style;
        QTextDocument paragraph;
        QVERIFY(qAbs(linePitch(*chatMarkdown(&paragraph, kLongParagraph), 120) - style.fontPx * style.lineHeight) <= 1);

        QTextDocument code;
        chatMarkdown(&code, QStringLiteral("```\n") + kLongParagraph + QStringLiteral("\n```\n"));
        QVERIFY(qAbs(linePitch(code, 160) - style.codePx * style.codeLineHeight) <= 1);

        QTextDocument card;
        chatMarkdown(&card, kLongParagraph, ResultCardMarkdown::style(QColor(theme::palette::textBody), 13));
        QVERIFY(qAbs(linePitch(card, 120) - 13 * 1.6) <= 1);
    }

    // The parser ends a fenced code with a line break; the box holds the code's
    // lines and no blank one under them.
    void codeBlockEndsWithItsLastLine()
    {
        QTextDocument single;
        chatMarkdown(&single, QStringLiteral("```\nonly\n```\n"));
        int blank = 0;
        for (QTextBlock block = single.begin(); block.isValid(); block = block.next())
            blank +=
                block.text().isEmpty() && block.layout()->lineCount() > 0 && block.layout()->lineAt(0).height() > 2;
        QCOMPARE(blank, 0);
    }

    void alertTitlesAreChinese_data()
    {
        QTest::addColumn<int>("alert");
        QTest::addColumn<QString>("title");
        QTest::newRow("note") << int(MdAlert::Note) << "注意";
        QTest::newRow("tip") << int(MdAlert::Tip) << "提示";
        QTest::newRow("important") << int(MdAlert::Important) << "重要";
        QTest::newRow("warning") << int(MdAlert::Warning) << "警告";
        QTest::newRow("caution") << int(MdAlert::Caution) << "小心";
    }
    void alertTitlesAreChinese()
    {
        QFETCH(int, alert);
        QFETCH(QString, title);
        QCOMPARE(MarkdownDocumentBuilder::alertTitle(MdAlert(alert)), title);
    }

    // Also under a parent whose style sheet sets a background, which used to
    // give Qt's wide grey bar with arrow buttons.
    void scrollBarsAreThinAndShowOnlyWhenSomethingScrolls()
    {
        StyledScrollArea tall(1000);
        QScrollBar *bar = tall.area->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->width(), ui::kScrollBarWidth);
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = bar->value();
        option.subControls = QStyle::SC_All;
        for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            QVERIFY(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());

        StyledScrollArea fitting(50);
        QCoreApplication::processEvents();
        QVERIFY(!fitting.area->verticalScrollBar()->isVisible());
    }

    void focusRingOnlyForKeyboardFocus()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *first = new ui::Button(ui::ButtonStyle::tinted, QStringLiteral("拒绝"), &window);
        auto *second = new ui::Button(ui::ButtonStyle::tinted, QStringLiteral("运行"), &window);
        row->addWidget(first);
        row->addWidget(second);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::mouseClick(first, Qt::LeftButton);
        QVERIFY(first->hasFocus());
        QVERIFY(!ui::showsFocusRing(first));

        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY(second->hasFocus());
        QVERIFY(ui::showsFocusRing(second));

        QTest::keyClick(&window, Qt::Key_Backtab);
        QVERIFY(ui::showsFocusRing(first));
        QVERIFY(!ui::showsFocusRing(second));

        QTest::mouseClick(second, Qt::LeftButton);
        QVERIFY(second->hasFocus());
        QVERIFY(!ui::showsFocusRing(second));
        QVERIFY(!ui::showsFocusRing(first));

        // A clicked button that goes away hands focus on with the Tab reason:
        // still no ring, the pointer did it.
        second->hide();
        QVERIFY(first->hasFocus());
        QVERIFY(!ui::showsFocusRing(first));
    }

    // "运行中" and a submitting "提交反馈" read as not clickable, like any
    // disabled button of the same style.
    void busyButtonLooksDisabled_data()
    {
        QTest::addColumn<int>("style");
        QTest::newRow("filled") << int(ui::ButtonStyle::filled);
        QTest::newRow("tinted") << int(ui::ButtonStyle::tinted);
    }
    void busyButtonLooksDisabled()
    {
        QFETCH(int, style);
        ui::Button busy(ui::ButtonStyle(style), QStringLiteral("运行"));
        ui::Button disabled(ui::ButtonStyle(style), QStringLiteral("运行"));
        ui::Button enabled(ui::ButtonStyle(style), QStringLiteral("运行"));
        for (ui::Button *b : {&busy, &disabled, &enabled})
            b->resize(120, 36);
        busy.setBusy(true, QStringLiteral("运行中"));
        disabled.setEnabled(false);
        const QPoint edge(3, 18); // fill or border, away from text and spinner
        const QColor busyLook = busy.grab().toImage().pixelColor(edge);
        QCOMPARE(busyLook, disabled.grab().toImage().pixelColor(edge));
        QVERIFY(busyLook != enabled.grab().toImage().pixelColor(edge));
    }

    void edgesFadeWhereContentGoesOn()
    {
        StyledScrollArea tall(1000);
        auto *fade = new ui::ScrollEdgeFade(tall.area, Qt::Vertical, Qt::white);
        QCoreApplication::processEvents();
        QCOMPARE(fade->geometry(), tall.area->viewport()->geometry());
        QVERIFY(!fade->fadesStart());
        QVERIFY(fade->fadesEnd());
        QScrollBar *bar = tall.area->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QVERIFY(fade->fadesStart() && fade->fadesEnd());
        bar->setValue(bar->maximum());
        QVERIFY(fade->fadesStart());
        QVERIFY(!fade->fadesEnd());

        StyledScrollArea fitting(50);
        auto *none = new ui::ScrollEdgeFade(fitting.area, Qt::Vertical, Qt::white);
        QVERIFY(!none->fadesStart() && !none->fadesEnd());
    }

    // The empty case guide's message: two lines of about equal length
    // instead of a full line and a lone "中。".
    void balancedWrapLeavesNoLoneEnd()
    {
        const QString text = QStringLiteral("案件用于绑定本地工作目录，案件下的所有对话与产出会自动归档到工作目录中。");
        const QFont font = theme::font::ui(theme::font::kText);
        const int full = QFontMetrics(font).horizontalAdvance(text);
        const int width = full - 10; // one line and a bit
        QCOMPARE(ui::wrappedLineCount(text, font, width), 2);
        const int balanced = ui::balancedWrapWidth(text, font, width);
        QCOMPARE(ui::wrappedLineCount(text, font, balanced), 2);
        QVERIFY2(balanced < full * 0.6, qPrintable(QString::number(balanced)));
        QCOMPARE(ui::wrappedLineCount(text, font, balanced - 1), 3);
        // One line stays as wide as it is given.
        QCOMPARE(ui::balancedWrapWidth(text, font, full + 20), full + 20);
    }
};

ORVANTA_TEST_MAIN(TestKitLooks)
#include "test_kit_looks.moc"
