// Result-card markdown benchmark: model output of several shapes shown as the
// consultation panel shows it (a column in a scrolling area, 420 px wide).
// For each text: how long the card takes to build, to show (until its last
// part is built and painted) and to resize (to 600 px and back, the mean of
// the two), and the longest single step the UI thread took on the way (a
// step over 100 ms is a freeze a user notices). A table in quotes is set
// beside the same table without them. Two replies under the most a reply
// shows, shown whole: 25,000 one-line paragraphs (250,000 characters) and a
// 3,000-row table. `BENCH_CASES=name,name` runs some only.
#include "features/result_cards/ui/result_card_markdown.h"
#include "ui/look/appearance.h"
#include "ui/look/theme.h"
#include "ui/markdown/markdown_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A table of `columns` by `rows` (header included), in `quotes` block quotes.
QString quotedTable(int columns, int rows, int quotes)
{
    const QString prefix = repeated(QStringLiteral("> "), quotes);
    QString text = prefix + QStringLiteral("裁判要旨对照\n") + prefix + QStringLiteral("\n");
    for (int r = 0; r < rows; ++r) {
        text += prefix + u'|';
        for (int c = 0; c < columns; ++c)
            text += r == 0 ? QStringLiteral(" 项目%1 |").arg(c) : QStringLiteral(" 第%1条 |").arg(r * columns + c);
        text += u'\n';
        if (r == 0)
            text += prefix + u'|' + repeated(QStringLiteral("---|"), columns) + u'\n';
    }
    return text;
}

// A consultation of about `size` characters: sections with headings, running
// text with highlights, lists, a quote and now and then a table.
QString consultation(qsizetype size)
{
    QString text;
    for (int i = 0; text.size() < size; ++i) {
        text += QStringLiteral("## 第%1部分 违约责任分析\n\n").arg(i);
        text += QStringLiteral("根据《民法典》第五百七十七条，当事人一方不履行合同义务或者履行合同义务不符合约定的，"
                               "应当承担<mark>继续履行</mark>、采取补救措施或者<mark>赔偿损失</mark>等违约责任。"
                               "本案中，被告逾期付款已构成**违约**，原告可主张 `违约金`。\n\n");
        text += QStringLiteral("1. 保留书面证据\n2. 及时发出催告函\n3. 注意诉讼时效\n\n");
        text += QStringLiteral("> 提示：以上意见仅供参考，具体以法院认定为准。\n\n");
        if (i % 4 == 3)
            text += QStringLiteral("| 项目 | 金额 | 依据 |\n|---|---|---|\n| 本金 | 100000 | 合同第3条 |\n"
                                   "| 违约金 | 5000 | 合同第8条 |\n\n");
    }
    return text;
}

// Lists nested four deep, about `size` characters of them.
QString nestedLists(qsizetype size)
{
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += repeated(QStringLiteral("  "), i % 4) +
                QStringLiteral("- 第%1项 **合同**条款，见 [附件](https://example.org/%1)\n").arg(i);
    return text;
}

struct Case {
    const char *name;
    std::function<QString()> make;
};

struct Figures {
    double buildMs = 0;
    double showMs = 0;
    double resizeMs = 0;
    double longestStepMs = 0;
    double totalMs() const { return buildMs + showMs + resizeMs; }
};

// Runs the event loop until the card is built (a long text is built over
// several turns), timing each turn; returns the time it took.
double settle(QWidget *window, QWidget *card, double &longest)
{
    QElapsedTimer total;
    total.start();
    const auto pending = [card] {
        const auto *view = qobject_cast<const MarkdownView *>(card);
        return view && view->pendingBlockCount() > 0;
    };
    int idle = 0;
    while (idle < 3) {
        QElapsedTimer step;
        step.start();
        QApplication::processEvents();
        window->repaint();
        longest = std::max(longest, step.nsecsElapsed() / 1e6);
        idle = pending() ? 0 : idle + 1;
    }
    return total.nsecsElapsed() / 1e6;
}

Figures measure(const QString &text)
{
    Figures f;
    QWidget window;
    window.resize(420, 700);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    scroll->setWidget(body);
    layout->addWidget(scroll);

    QElapsedTimer clock;
    clock.start();
    auto *card = new ResultCardMarkdown(text, QColor(theme::palette::textBody), 13, body);
    column->addWidget(card);
    column->addStretch(1);
    f.buildMs = clock.nsecsElapsed() / 1e6;
    f.longestStepMs = f.buildMs;

    clock.restart();
    window.show();
    f.showMs = clock.nsecsElapsed() / 1e6 + settle(&window, card, f.longestStepMs);

    double resize = 0;
    for (const int width : {600, 420}) {
        clock.restart();
        window.resize(width, 700);
        const double step = clock.nsecsElapsed() / 1e6;
        resize += step + settle(&window, card, f.longestStepMs);
        f.longestStepMs = std::max(f.longestStepMs, step);
    }
    f.resizeMs = resize / 2;
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ui::installAppearance();

    const std::vector<Case> cases{
        {"hit paragraph", [] { return consultation(1).left(160); }},
        {"4x20 table in 6 quotes", [] { return quotedTable(4, 20, 6); }},
        {"10x50 table", [] { return quotedTable(10, 50, 0); }},
        {"10x50 table in 6 quotes", [] { return quotedTable(10, 50, 6); }},
        {"20x100 table in 6 quotes", [] { return quotedTable(20, 100, 6); }},
        {"64 KB table in 6 quotes", [] { return quotedTable(10, 400, 6); }},
        {"64 KB of nested lists", [] { return nestedLists(64000); }},
        {"20 KB of unclosed formulas", [] { return repeated(QStringLiteral("\\(a $x "), 2500); }},
        {"10 KB consultation", [] { return consultation(10000); }},
        {"64 KB consultation", [] { return consultation(64000); }},
        {"1 MB consultation", [] { return consultation(1000000); }},
        {"25,000 one-line paragraphs",
         [] {
             QString text;
             for (int i = 1; i <= 25000; ++i)
                 text += QStringLiteral("第%1段。\n\n").arg(i, 5, 10, QLatin1Char('0'));
             return text;
         }},
        {"3,000-row table",
         [] {
             QString text = QStringLiteral("| 序号 | 条款 | 约定 |\n|---|---|---|\n");
             for (int i = 1; i <= 3000; ++i)
                 text += QStringLiteral("| %1 | 第 %1 条 | 万分之五/日 |\n").arg(i);
             return text;
         }},
    };
    const QStringList only = qEnvironmentVariable("BENCH_CASES").split(u',', Qt::SkipEmptyParts);

    // The first card opens the fonts: not counted.
    (void)measure(consultation(2000));

    std::printf("%-28s %10s %10s %10s %10s %14s\n", "result-card markdown", "chars", "build ms", "show ms", "resize ms",
                "longest step");
    double quoted = -1;
    double plain = -1;
    for (const Case &c : cases) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(c.name)))
            continue;
        const QString text = c.make();
        const Figures f = measure(text);
        std::printf("%-28s %10lld %10.1f %10.1f %10.1f %11.1f ms\n", c.name, static_cast<long long>(text.size()),
                    f.buildMs, f.showMs, f.resizeMs, f.longestStepMs);
        std::fflush(stdout);
        if (qstrcmp(c.name, "10x50 table in 6 quotes") == 0)
            quoted = f.totalMs();
        if (qstrcmp(c.name, "10x50 table") == 0)
            plain = f.totalMs();
    }
    if (quoted > 0 && plain > 0)
        std::printf("10x50 table: in 6 quotes / without quotes (build + show + resize): %.2f\n", quoted / plain);
    return 0;
}
