// The Markdown view: links, selection, formulas and incremental rebuilding.
#include "services/tex/tex_renderer.h"
#include "support/long_replies.h"
#include "support/test_main.h"
#include "ui/markdown/link_opener.h"
#include "ui/markdown/markdown_block_document.h"
#include "ui/markdown/markdown_block_limits.h"
#include "ui/markdown/markdown_parser.h"
#include "ui/markdown/markdown_view.h"

#include <QTextFrame>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>

class TestMarkdownView : public QObject {
    Q_OBJECT

    // `sections` sections of a legal draft: a heading, a paragraph, a list, a
    // table, code and a quote each.
    static QString draft(int sections)
    {
        QString text;
        for (int i = 0; i < sections; ++i)
            text += QStringLiteral("## 第 %1 条\n\n违约金**过高**，可以请求调整 `code`。\n\n- 一\n- 二\n\n"
                                   "| a | b |\n|---|---|\n| %1 | 2 |\n\n```\nlet x = %1;\n```\n\n> 提示 %1\n\n")
                        .arg(i);
        return text;
    }

    // What a view shows as text: its documents' texts, one under the other
    // (documents may hold one block or several), as a selection copies them.
    static QString shownText(const MarkdownView &view)
    {
        QStringList texts;
        for (int i = 0; i < view.blockDocumentCount(); ++i)
            texts << view.blockText(i);
        return texts.join(QStringLiteral("\n\n"));
    }

    // A run of letters with no break, as base64 or a hex dump comes.
    static QString letterRun(int size)
    {
        QString run;
        run.reserve(size);
        for (int i = 0; i < size; ++i)
            run += QChar(u'A' + (i * 7919) % 26);
        return run;
    }

    // `text` streamed into `view` `piece` characters at a time, then given whole.
    static void stream(MarkdownView &view, const QString &text, qsizetype piece)
    {
        view.setMarkdown(text.left(piece), true);
        for (qsizetype at = piece; at < text.size(); at += piece)
            view.appendMarkdown(QStringView(text).mid(at, piece));
        view.setMarkdown(text, false);
    }

    // The height of `view` at `width` once every block is laid out (a long
    // text is laid out over several turns of the event loop).
    static int laidOutHeight(const MarkdownView &view, int width)
    {
        (void)view.heightForWidth(width);
        const bool settled = QTest::qWaitFor([&] { return view.pendingLayoutCount() == 0; }, 20000);
        return settled ? view.heightForWidth(width) : -1;
    }

    // The bottom of a cut reply shown in a scrolling area, and where its cut
    // line's link answers the pointer (null when nowhere does).
    struct CutLineInView {
        QScrollArea area;
        QPoint link;
        explicit CutLineInView(MarkdownView &view)
        {
            area.resize(640, 300);
            area.setWidget(&view);
            view.resize(600, laidOutHeight(view, 600));
            area.show();
            if (!QTest::qWaitForWindowExposed(&area))
                return;
            area.ensureVisible(0, view.height() - 1);
            for (int x = 0; x < 600 && link.isNull(); x += 4) {
                QTest::mouseMove(&view, QPoint(x, view.height() - 8));
                if (view.cursor().shape() == Qt::PointingHandCursor)
                    link = QPoint(x, view.height() - 8);
            }
        }
        ~CutLineInView() { area.takeWidget(); }
    };

    // `grown` shows what a view given all of `text` at once shows.
    static void expectSameAsWhole(const MarkdownView &grown, const QString &text)
    {
        MarkdownView whole(nullptr);
        whole.setMarkdown(text, false);
        QCOMPARE(shownText(grown), shownText(whole));
        QCOMPARE(laidOutHeight(grown, 500), laidOutHeight(whole, 500));
        QCOMPARE(grown.idealWidth(500), whole.idealWidth(500));
    }

private Q_SLOTS:
    void linkPolicy_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("decision");
        using D = link_opener::Decision;
        QTest::newRow("https") << "https://example.com/a?b=1" << int(D::Open);
        QTest::newRow("http") << "http://example.com" << int(D::Open);
        QTest::newRow("mailto") << "mailto:someone@example.com" << int(D::Open);
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << int(D::Open);
        QTest::newRow("blank") << "   " << int(D::Ignore);
        QTest::newRow("file") << "file:///etc/passwd" << int(D::Invalid);
        QTest::newRow("javascript") << "javascript:alert(1)" << int(D::Invalid);
        QTest::newRow("custom scheme") << "vscode://open?x" << int(D::Invalid);
        QTest::newRow("relative path") << "docs/readme.md" << int(D::Invalid);
        QTest::newRow("http without a host") << "http:///path" << int(D::Invalid);
        QTest::newRow("not a URI") << "http://exa mple.com" << int(D::Invalid);
        QTest::newRow("mailto without an address") << "mailto:" << int(D::Invalid);
    }
    void linkPolicy()
    {
        QFETCH(QString, target);
        QFETCH(int, decision);
        QCOMPARE(int(link_opener::classify(target)), decision);
    }

    void clickingALinkOpensOnlyWebAndMailAddresses()
    {
        QList<QUrl> opened;
        link_opener::setOpenerForTesting([&](const QUrl &url) {
            opened << url;
            return true;
        });
        MarkdownView view(nullptr);
        view.setMarkdown(QStringLiteral("[web](https://example.com/x)\n\n[file](file:///etc/passwd)"));
        view.resize(400, view.heightForWidth(400));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Click along the first line until a link answers, then on the second block.
        auto clickLine = [&](int y) {
            for (int x = 2; x < 60; x += 4) {
                QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, y));
                if (!opened.isEmpty())
                    return;
            }
        };
        clickLine(10);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.front(), QUrl(QStringLiteral("https://example.com/x")));
        opened.clear();
        clickLine(view.height() - 8);
        QVERIFY(opened.isEmpty());
        link_opener::setOpenerForTesting({});
    }

    // Link targets are kept beside the text: each part of a line answers with
    // its own link, an image inside a link with the image's, and a link in a
    // group of short blocks with its own.
    void linksAnswerWhereTheyAre()
    {
        QStringList opened;
        link_opener::setOpenerForTesting([&](const QUrl &url) {
            opened << url.toString();
            return true;
        });
        QString text = QStringLiteral(
            "前文 [甲](https://a.example/1) 中间 [乙 ![图](https://img.example/p.png) 丙](https://b.example/2) 后文");
        for (int i = 0; i < 80; ++i)
            text += QStringLiteral("\n\n第 %1 段 [链接](https://c.example/%1)").arg(i);
        MarkdownView view(nullptr);
        view.resize(600, 400);
        // Streamed, so that the later paragraphs share documents.
        stream(view, text, 20);
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 30000);
        QVERIFY(view.blockDocumentCount() < 81);
        view.resize(600, view.heightForWidth(600));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto sweep = [&](int y) {
            QStringList seen;
            for (int x = 1; x < 600; x += 2) {
                opened.clear();
                QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, y));
                const QString now = opened.value(0);
                if (!now.isEmpty() && (seen.isEmpty() || seen.back() != now))
                    seen << now;
            }
            return seen;
        };
        QCOMPARE(sweep(10),
                 QStringList({QStringLiteral("https://a.example/1"), QStringLiteral("https://b.example/2"),
                              QStringLiteral("https://img.example/p.png"), QStringLiteral("https://b.example/2")}));
        QCOMPARE(sweep(view.height() - 8), QStringList({QStringLiteral("https://c.example/79")}));
        link_opener::setOpenerForTesting({});
    }

    // A code block stands as far from the text above it as from the text below.
    void codeBlockGaps()
    {
        MarkdownView view(nullptr);
        view.setMarkdown(QStringLiteral("第一段文字。\n\n```\nlet x = 1;\n```\n\n第二段文字。"));
        view.resize(500, view.heightForWidth(500));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Rows of the left part: text ink, the code box's fill, or blank.
        const QImage image = view.grab().toImage();
        const QColor backdrop = image.pixelColor(image.width() - 1, 0);
        QString rows;
        for (int y = 0; y < image.height(); ++y) {
            QChar kind = QLatin1Char('.');
            for (int x = 0; x < 200 && kind != QLatin1Char('T'); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() < 150)
                    kind = QLatin1Char('T');
                else if (c != backdrop)
                    kind = QLatin1Char('p');
            }
            rows += kind;
        }
        const int boxTop = int(rows.indexOf(QLatin1Char('p')));
        const int boxBottom = int(rows.lastIndexOf(QLatin1Char('p')));
        const int textAboveEnds = int(rows.lastIndexOf(QLatin1Char('T'), boxTop));
        const int textBelowStarts = int(rows.indexOf(QLatin1Char('T'), boxBottom));
        QVERIFY2(boxTop > 0 && textAboveEnds > 0 && textBelowStarts > boxBottom, qPrintable(rows));
        const int above = boxTop - textAboveEnds;
        const int below = textBelowStarts - boxBottom;
        QVERIFY2(qAbs(above - below) <= 4, qPrintable(QStringLiteral("%1 above, %2 below").arg(above).arg(below)));
    }

    void selectionCopiesTextWithFormulaSource()
    {
        MarkdownView view(nullptr);
        view.setMarkdown(QStringLiteral("# Title\n\nSee $x^2$ and **bold**.\n\n- a\n- b"));
        view.resize(500, view.heightForWidth(500));
        view.selectAll();
        QCOMPARE(view.selectedText(), QStringLiteral("Title\n\nSee $x^2$ and bold.\n\na\nb"));
        view.clearSelection();
        QVERIFY(!view.hasSelection());
        QVERIFY(view.selectedText().isEmpty());
    }

    void dragSelectsAcrossBlocks()
    {
        MarkdownView view(nullptr);
        view.setMarkdown(QStringLiteral("first paragraph\n\nsecond paragraph"));
        view.resize(400, view.heightForWidth(400));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(1, 5));
        QTest::mouseMove(&view, QPoint(399, view.height() - 2));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(399, view.height() - 2));
        QCOMPARE(view.selectedText(), QStringLiteral("first paragraph\n\nsecond paragraph"));
    }

    // A streaming reply rebuilds only its open blocks; a finished one is not rebuilt.
    void streamingRebuildsOnlyTheOpenBlocks()
    {
        MarkdownView view(nullptr);
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("Paragraph %1 with some words.\n\n").arg(i);
        QString shown;
        for (qsizetype at = 0; at < text.size(); at += 7) {
            shown = text.left(at + 7);
            view.setMarkdown(shown, true);
            view.heightForWidth(500);
        }
        // Past the first ones, the short blocks share documents.
        QVERIFY(view.blockDocumentCount() < 200);
        // About one or two documents per step, never the whole history.
        const quint64 steps = quint64((text.size() + 6) / 7);
        QVERIFY2(view.blocksBuilt() < 3 * steps, qPrintable(QString::number(view.blocksBuilt())));
        const quint64 before = view.blocksBuilt();
        view.setMarkdown(shown, false);
        QCOMPARE(view.blocksBuilt(), before);
        // A bubble hands its colours with every delta: the same style rebuilds nothing.
        view.setMarkdownStyle(MarkdownStyle(view.markdownStyle()));
        QCOMPARE(view.blocksBuilt(), before);
        QVERIFY(
            view.blockText(view.blockDocumentCount() - 1).endsWith(QStringLiteral("Paragraph 199 with some words.")));
    }

    // A reply grown piece by piece with appendMarkdown shows what the whole
    // text shows, for any size of piece, while parsing only its open blocks.
    void appendingShowsWhatTheWholeTextShows_data()
    {
        QTest::addColumn<int>("piece");
        for (int piece : {1, 3, 4, 17, 250})
            QTest::addRow("%d characters", piece) << piece;
    }
    void appendingShowsWhatTheWholeTextShows()
    {
        QFETCH(int, piece);
        QString text = QStringLiteral("  \n");
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("## 第 %1 条\n\n违约金**过高**，可以请求调整 `code`。\n\n- 一\n- 二\n\n"
                                   "| a | b |\n|---|---|\n| %1 | 2 |\n\n```\nlet x = %1;\n```\n\n> 提示 %1\n\n")
                        .arg(i);
        text += QStringLiteral("末段没有换行");
        MarkdownView grown(nullptr);
        grown.setMarkdown(text.left(piece), true);
        for (qsizetype at = piece; at < text.size(); at += piece) {
            grown.appendMarkdown(QStringView(text).mid(at, piece));
            grown.idealWidth(500);
            grown.heightForWidth(500);
        }
        MarkdownView whole(nullptr);
        whole.setMarkdown(text, true);
        QCOMPARE(grown.markdown(), text);
        QCOMPARE(shownText(grown), shownText(whole));
        QCOMPARE(laidOutHeight(grown, 500), laidOutHeight(whole, 500));
        QCOMPARE(grown.idealWidth(500), whole.idealWidth(500));
        // Committed blocks are never built again: about one open block per step.
        const quint64 steps = quint64((text.size() + piece - 1) / piece);
        QVERIFY2(grown.blocksBuilt() < 3 * steps + quint64(whole.blockDocumentCount()),
                 qPrintable(QString::number(grown.blocksBuilt())));
        // The finished reply keeps the blocks it has.
        const quint64 before = grown.blocksBuilt();
        grown.setMarkdown(text, false);
        QCOMPARE(grown.blocksBuilt(), before);
    }

    // The last deltas of a reply can come with its end: the finished text is
    // longer than the streamed one. Only the blocks after the committed ones
    // are built again, and the view shows what the whole text shows.
    void aStreamThatEndsOnMoreTextKeepsItsCommittedBlocks()
    {
        const QString text = draft(40) + QStringLiteral("末段");
        const qsizetype shownUpTo = text.indexOf(QStringLiteral("## 第 30 条"));
        MarkdownView grown(nullptr);
        grown.setMarkdown(text.left(40), true);
        for (qsizetype at = 40; at < shownUpTo; at += 40)
            grown.appendMarkdown(QStringView(text).mid(at, qMin<qsizetype>(40, shownUpTo - at)));
        QTRY_COMPARE(grown.pendingBlockCount(), 0);
        const quint64 before = grown.blocksBuilt();
        grown.setMarkdown(text, false);
        QTRY_COMPARE(grown.pendingBlockCount(), 0);
        // Ten sections of six blocks were not shown yet; a few open ones are rebuilt.
        QVERIFY2(grown.blocksBuilt() - before < 70, qPrintable(QString::number(grown.blocksBuilt() - before)));
        expectSameAsWhole(grown, text);
    }

    // A flood of text appended in one step, or a long live reply shown anew,
    // is built over several turns of the event loop (the window keeps
    // painting and taking input), then shows what the whole text shows.
    void aFloodOfStreamedTextIsBuiltInShares_data()
    {
        QTest::addColumn<bool>("appended");
        QTest::newRow("appended") << true;
        QTest::newRow("shown anew") << false;
    }
    void aFloodOfStreamedTextIsBuiltInShares()
    {
        QFETCH(bool, appended);
        const QString text = draft(150);
        MarkdownView grown(nullptr);
        if (appended) {
            grown.setMarkdown(text.left(10), true);
            grown.appendMarkdown(QStringView(text).mid(10));
        } else {
            grown.setStreamingMarkdown(text);
        }
        QVERIFY(grown.pendingBlockCount() > 0);
        QVERIFY(grown.builtTextLength() < text.size());
        QCOMPARE(grown.markdown(), text);
        QTRY_COMPARE(grown.pendingBlockCount(), 0);
        expectSameAsWhole(grown, text);
        QCOMPARE(grown.builtTextLength(), text.size());
    }

    // A flood is parsed a share at a time too; when the reply ends while
    // shares still wait, the view goes on to the end of the final text.
    void aReplyThatEndsDuringAFloodShowsItsWholeText()
    {
        const QString streamed = draft(150);
        const QString text = streamed + QStringLiteral("末段");
        MarkdownView grown(nullptr);
        grown.setMarkdown(streamed.left(10), true);
        grown.appendMarkdown(QStringView(streamed).mid(10));
        // Far less than the flood is parsed in the step that brought it.
        QVERIFY(grown.pendingBlockCount() > 0);
        QVERIFY2(grown.builtTextLength() < streamed.size() / 4, qPrintable(QString::number(grown.builtTextLength())));
        grown.appendMarkdown(u"末");
        grown.setMarkdown(text, false);
        QCOMPARE(grown.markdown(), text);
        QVERIFY(grown.pendingBlockCount() > 0);
        QTRY_COMPARE(grown.pendingBlockCount(), 0);
        QCOMPARE(grown.builtTextLength(), text.size());
        expectSameAsWhole(grown, text);
        // Given again, the final text changes nothing.
        const quint64 before = grown.blocksBuilt();
        grown.setMarkdown(text, false);
        QCOMPARE(grown.blocksBuilt(), before);
    }

    // A block longer than a share of parsing (a long code listing, a long
    // table) stays open over several shares and is shown whole in the end.
    void aBlockLongerThanAShareIsShownWhole_data()
    {
        QTest::addColumn<QString>("block");
        QString code = QStringLiteral("```\n");
        QString table = QStringLiteral("| 条款 | 约定 |\n|---|---|\n");
        for (int i = 0; i < 400; ++i) {
            code += QStringLiteral("第%1条 = 违约金(未付金额, 逾期天数);\n").arg(i);
            table += QStringLiteral("| %1 | 万分之五/日 |\n").arg(i);
        }
        code += QStringLiteral("```\n");
        QTest::newRow("code") << code;
        QTest::newRow("table") << table;
    }
    void aBlockLongerThanAShareIsShownWhole()
    {
        QFETCH(QString, block);
        const QString text = draft(2) + block + QStringLiteral("\n") + draft(2);
        MarkdownView grown(nullptr);
        grown.setMarkdown(text.left(10), true);
        grown.appendMarkdown(QStringView(text).mid(10));
        QTRY_COMPARE(grown.pendingBlockCount(), 0);
        expectSameAsWhole(grown, text);
        grown.setMarkdown(text, false);
        QCOMPARE(grown.pendingBlockCount(), 0);
        expectSameAsWhole(grown, text);
    }

    // A huge reply costs the view a bounded amount: it shows at most so much
    // of the text, each block is at most so long (a longer one shows in
    // pieces, a long table in parts, a long footnote section in parts), and
    // a cut reply ends with a line that copies the whole of it. Shown whole
    // or streamed, in big steps or small.
    void hugeRepliesAreShownInBoundedBlocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("a megabyte with no break") << letterRun(1000000) << true;
        QString table = QStringLiteral("| 条款 | 约定 |\n|---|---|\n");
        for (int i = 0; i < 3000; ++i)
            table += QStringLiteral("| 第 %1 条 | 万分之五/日 |\n").arg(i);
        QTest::newRow("a long table") << table << false;
        // Fifteen thousand rows are more characters than a reply shows.
        for (int i = 3000; i < 15000; ++i)
            table += QStringLiteral("| 第 %1 条 | 万分之五/日 |\n").arg(i);
        QTest::newRow("a table of fifteen thousand rows") << table << true;
        QString paragraph;
        for (int i = 0; paragraph.size() < 120000; ++i)
            paragraph += QStringLiteral("[条款 %1](https://example.org/%1) <span>x</span> ").arg(i) +
                         (i % 8 == 7 ? u'\n' : u' ');
        QTest::newRow("a long paragraph of links and tags") << paragraph << false;
        QString code = QStringLiteral("```py\n");
        for (int i = 0; code.size() < 60000; ++i)
            code += QStringLiteral("print(%1)\n\n").arg(i);
        QTest::newRow("a long code block") << code + QStringLiteral("```\n\nafter") << false;
        QString notes;
        QString defs;
        for (int i = 1; i <= 1000; ++i) {
            notes += QStringLiteral("见注[^%1] ").arg(i);
            defs += QStringLiteral("[^%1]: 注释 %1\n").arg(i);
        }
        QTest::newRow("a thousand footnotes") << notes + QStringLiteral("\n\n") + defs << false;
        // Headings share documents: thousands of them show whole.
        QString headings;
        for (int i = 0; i < 6000; ++i)
            headings += QStringLiteral("# 第 %1 条\n").arg(i);
        QTest::newRow("six thousand headings") << headings << false;
        // Each code box is a document of its own, built while in view.
        QString boxes;
        for (int i = 0; i < 3000; ++i)
            boxes += QStringLiteral("```\n%1\n```\n\n").arg(i);
        QTest::newRow("three thousand code boxes") << boxes << false;
    }
    void hugeRepliesAreShownInBoundedBlocks()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        for (const int step : {0, 50000, 3000}) {
            MarkdownView view(nullptr);
            view.resize(600, 400);
            if (step == 0) {
                view.setMarkdown(text);
            } else {
                stream(view, text, step);
            }
            QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 60000);
            QCOMPARE(view.markdown(), text);
            // The view shares the text it was given; it never copies it whole.
            QVERIFY(view.markdown().isSharedWith(text));
            qsizetype shown = 0;
            for (int i = 0; i < view.blockDocumentCount(); ++i) {
                const qsizetype length = view.blockText(i).size();
                QVERIFY2(length <= markdown_limits::kMaxBlockChars,
                         qPrintable(QStringLiteral("block %1: %2").arg(i).arg(length)));
                shown += length;
            }
            QVERIFY(shown <= markdown_limits::kMaxShownChars + 100); // and the cut line
            const QString last = view.blockText(view.blockDocumentCount() - 1);
            QCOMPARE(last.contains(QStringLiteral("复制全文")), cut);
            if (cut) {
                // The cut line's link copies the whole reply.
                QClipboard *clipboard = QGuiApplication::clipboard();
                clipboard->clear();
                const CutLineInView shown(view);
                QVERIFY(!shown.link.isNull());
                QTest::mouseClick(&view, Qt::LeftButton, {}, shown.link);
                QCOMPARE(clipboard->text().size(), text.size());
            }
        }
    }

    // A reply under the most characters shown shows whole, whatever its
    // shape (blocks are laid out as they come into view and in steps, so
    // their number is no cost of its own), given whole or streamed; and no
    // cut line shows while it streams, as nothing is hidden.
    void repliesUnderTheMostShownShowWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last");
        // A draft of 372 sections (some 120,000 characters), each a heading,
        // paragraphs and a list.
        QString draft;
        for (int i = 1; i <= 372; ++i)
            draft += QStringLiteral("## 第 %1 条 违约责任\n\n"
                                    "当事人一方不履行合同义务或者履行合同义务不符合约定的，应当承担继续履行、"
                                    "采取补救措施或者赔偿损失等违约责任。\n\n"
                                    "本条所称违约金，以实际损失为基础确定，过分高于损失的可以请求调整。\n\n"
                                    "依据民法典第五百八十五条，约定的违约金低于造成的损失的，人民法院或者仲裁机构"
                                    "可以根据当事人的请求予以增加；约定的违约金过分高于造成的损失的，可以根据当事人"
                                    "的请求予以适当减少，并应综合衡量合同的履行情况、当事人的过错程度以及预期利益"
                                    "等因素作出裁量。\n\n"
                                    "- 保留书面证据\n- 及时发出催告函\n- 注意诉讼时效\n\n"
                                    "以上意见仅供参考，具体以法院认定为准，请结合合同全文判断。\n\n"
                                    "另：第 %1 条的约定与前后条款一并理解，不宜孤立适用。\n\n")
                         .arg(i);
        QTest::newRow("a draft of 372 sections") << draft << QStringLiteral("另：第 372 条");
        QTest::newRow("25,000 one-line paragraphs")
            << testsupport::shortParagraphs(25000) << QStringLiteral("第25000段。");
        QTest::newRow("a 3,000-row table") << testsupport::numberedTable(3000) << QStringLiteral("第 3000 条");
    }
    void repliesUnderTheMostShownShowWhole()
    {
        QFETCH(QString, text);
        QFETCH(QString, last);
        QVERIFY(text.size() <= markdown_limits::kMaxShownChars);
        const auto cutLineShown = [](const MarkdownView &view) {
            return view.blockDocumentCount() > 0 &&
                   view.blockText(view.blockDocumentCount() - 1).contains(QStringView(markdown_limits::kCutNoticeText));
        };
        for (const bool streamed : {true, false}) {
            MarkdownView view(nullptr);
            view.resize(600, 400);
            if (streamed) {
                constexpr qsizetype kStep = 5000;
                view.setMarkdown(text.left(kStep), true);
                for (qsizetype at = kStep; at < text.size(); at += kStep) {
                    view.appendMarkdown(QStringView(text).mid(at, kStep));
                    QApplication::processEvents();
                    QVERIFY2(!cutLineShown(view), qPrintable(QStringLiteral("at %1").arg(at)));
                }
                view.setMarkdown(text, false);
            } else {
                view.setMarkdown(text);
            }
            QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 60000);
            QVERIFY(!cutLineShown(view));
            QVERIFY(view.blockText(view.blockDocumentCount() - 1).contains(last));
            QCOMPARE(view.builtTextLength(), text.size());
        }
    }

    // A reply under the most characters shown shows whole whatever its
    // blocks are, thousands of blocks that each need a document of their own
    // too: the view keeps built only the documents of the blocks it used last
    // (the others keep what they measured, their text and their blocks
    // packed), so however many blocks it shows, few documents are held. What
    // it shows and copies is the whole reply.
    void repliesOfManySmallBlocksShowWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("streamed");
        // Blocks made from `pattern` (%1: a running number) up to the most shown.
        const auto upToTheMost = [](const QString &pattern, QString *last) {
            QString text;
            for (int i = 1;; ++i) {
                const QString block = pattern.arg(i, 5, 10, QLatin1Char('0'));
                if (text.size() + block.size() > markdown_limits::kMaxShownChars)
                    return text;
                text += block;
                *last = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
            }
        };
        QString last;
        QString text = upToTheMost(QStringLiteral("第%1段。\n\n"), &last);
        QTest::newRow("one-line paragraphs") << text << last << false;
        text = upToTheMost(QStringLiteral("```\n%1\n```\n"), &last);
        QTest::newRow("tiny code boxes") << text << last << false;
        QTest::newRow("tiny code boxes, streamed") << text << last << true;
        text = upToTheMost(QStringLiteral("> 第%1条。\n\n"), &last);
        QTest::newRow("one-line quotes") << text << last << false;
        // Lists of a different marker each: lists of their own.
        text = upToTheMost(QStringLiteral("- 甲%1\n- 乙\n\n+ 丙%1\n+ 丁\n\n"), &last);
        QTest::newRow("small lists") << text << last << false;
        text = upToTheMost(QStringLiteral("| 序号 | 约定 |\n|---|---|\n| %1 | 万分之五 |\n\n"), &last);
        QTest::newRow("small tables") << text << last << false;
        text = upToTheMost(QStringLiteral("## 第%1条\n\n违约金**过高**。\n\n- 一\n- 二\n\n| a | b |\n|---|---|\n"
                                          "| %1 | 2 |\n\n```\nlet x = %1;\n```\n\n> 提示 %1\n\n"),
                           &last);
        QTest::newRow("a mix") << text << last << false;
    }
    void repliesOfManySmallBlocksShowWhole()
    {
        QFETCH(QString, text);
        QFETCH(QString, last);
        QFETCH(bool, streamed);
        MarkdownView view(nullptr);
        view.resize(600, 400);
        if (streamed)
            stream(view, text, 5000);
        else
            view.setMarkdown(text);
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 60000);
        QVERIFY(view.residentDocumentsForTesting() <= MarkdownView::kResidentDocuments);
        // Measured at a width, every block built again for it (in steps of
        // the event loop, run here with no pause between them).
        (void)view.heightForWidth(600);
        QElapsedTimer clock;
        clock.start();
        while (view.pendingLayoutCount() > 0 && clock.elapsed() < 60000)
            QCoreApplication::processEvents();
        QCOMPARE(view.pendingLayoutCount(), 0);
        QVERIFY2(view.residentDocumentsForTesting() <= MarkdownView::kResidentDocuments,
                 qPrintable(QString::number(view.residentDocumentsForTesting())));
        QCOMPARE(view.markdown(), text);
        const QString lastText = view.blockText(view.blockDocumentCount() - 1);
        QVERIFY2(!lastText.contains(QStringView(markdown_limits::kCutNoticeText)), qPrintable(lastText));
        QVERIFY2(lastText.contains(last), qPrintable(lastText));
        // Copied whole, though most of its documents were let go of.
        view.selectAll();
        const QString copied = view.selectedText();
        QCOMPARE(copied, shownText(view));
        QVERIFY(copied.contains(QStringLiteral("00001")) && copied.endsWith(lastText));
        QVERIFY(view.residentDocumentsForTesting() <= MarkdownView::kResidentDocuments);
    }

    // A block whose document the view let go of works as it did once it
    // comes into view again: it is built again as it is painted, its links
    // answer, a drag selects across it, and its formulas, drawn meanwhile,
    // are measured again.
    void blocksLetGoOfWorkAsTheyComeBack()
    {
        QStringList opened;
        link_opener::setOpenerForTesting([&](const QUrl &url) {
            opened << url.toString();
            return true;
        });
        QString text;
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("```\n%1\n```\n\n第 %1 段 [链接](https://c.example/%1)\n\n").arg(i);
        MarkdownView view(nullptr);
        view.setMarkdown(text);
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 30000);
        QScrollArea area;
        area.resize(640, 300);
        area.setWidget(&view);
        const auto giveBack = qScopeGuard([&] { area.takeWidget(); });
        view.resize(600, laidOutHeight(view, 600));
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        const auto sweep = [&](int y) {
            for (int x = 1; x < 600 && opened.isEmpty(); x += 2)
                QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, y));
            return opened.isEmpty() ? QString() : std::exchange(opened, {}).front();
        };
        // The top, whose documents went as the rest was built and measured.
        QApplication::processEvents();
        QVERIFY(view.residentDocumentsForTesting() <= MarkdownView::kResidentDocuments);
        int y = 1;
        QString first;
        while (first.isEmpty() && y < 200)
            first = sweep(y++);
        QCOMPARE(first, QStringLiteral("https://c.example/0"));
        // A drag from the first block into the next code box.
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(1, 2));
        QTest::mouseMove(&view, QPoint(599, y + 60));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(599, y + 60));
        const QString selected = view.selectedText();
        QVERIFY2(selected.startsWith(u'0') && selected.contains(QStringLiteral("第 0 段 链接\n\n1")),
                 qPrintable(selected));
        // The middle, built again as it comes into view.
        area.ensureVisible(0, view.height() / 2, 0, 0);
        QApplication::processEvents();
        const int middle = area.verticalScrollBar()->value() + 10;
        QString there;
        for (int at = middle; there.isEmpty() && at < middle + 200; ++at)
            there = sweep(at);
        QVERIFY2(there.startsWith(QStringLiteral("https://c.example/")), qPrintable(there));
        const int index = there.mid(QStringLiteral("https://c.example/").size()).toInt();
        QVERIFY2(index > 500 && index < 1500, qPrintable(there));
        QVERIFY(view.residentDocumentsForTesting() <= MarkdownView::kResidentDocuments);
        link_opener::setOpenerForTesting({});

        // A formula drawn after its block was let go of: measured again, taller.
        TexRenderer renderer;
        MarkdownView formulas(&renderer);
        QString boxes;
        for (int i = 0; i < 500; ++i)
            boxes += QStringLiteral("```\n%1\n```\n").arg(i);
        formulas.setMarkdown(QStringLiteral("a $\\frac{1}{2}$ b\n\n") + boxes);
        const int before = laidOutHeight(formulas, 400);
        QVERIFY(QTest::qWaitFor([&] { return renderer.pendingCount() == 0; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return laidOutHeight(formulas, 400) > before; }, 5000));
        formulas.selectAll();
        QVERIFY(formulas.selectedText().startsWith(QStringLiteral("a $\\frac{1}{2}$ b\n\n0")));
    }

    // A long reply of short blocks: past its first blocks, those the stream
    // committed share documents (each costs kilobytes before its text), as
    // those of a text given whole do, and it shows, selects and copies as the
    // same text given whole does.
    void shortBlocksOfALongReplyShareDocuments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("mostDocuments");
        QString headed;
        for (int i = 0; i < 600; ++i)
            headed += i % 3 == 0 ? QStringLiteral("# 第 %1 条\n\n").arg(i)
                                 : QStringLiteral("违约金 %1 过高，可以请求**调整**。\n\n").arg(i);
        QTest::newRow("headings and paragraphs") << headed << 600 << 299;
        // Lists have documents of their own: a group ends at one, and what
        // comes after it starts a new one.
        QString listed;
        for (int i = 0; i < 150; ++i)
            listed += QStringLiteral("第 %1 段。\n\n另一段。\n\n- 一\n- 二\n\n").arg(i);
        QTest::newRow("paragraphs between lists") << listed << 450 << 450;
    }
    void shortBlocksOfALongReplyShareDocuments()
    {
        QFETCH(QString, text);
        QFETCH(int, blocks);
        QFETCH(int, mostDocuments);
        MarkdownView grown(nullptr);
        grown.resize(600, 400);
        stream(grown, text, 20);
        QTRY_COMPARE_WITH_TIMEOUT(grown.pendingBlockCount(), 0, 60000);
        QVERIFY2(grown.blockDocumentCount() <= mostDocuments, qPrintable(QString::number(grown.blockDocumentCount())));
        MarkdownView whole(nullptr);
        whole.setMarkdown(text, false);
        QVERIFY2(whole.blockDocumentCount() < blocks && whole.blockDocumentCount() <= mostDocuments,
                 qPrintable(QString::number(whole.blockDocumentCount())));
        expectSameAsWhole(grown, text);
        grown.selectAll();
        whole.selectAll();
        QCOMPARE(grown.selectedText(), whole.selectedText());
    }

    // A long text shown from its end (where a list at its end shows it) is
    // read to its end before anything shows, then shows its last blocks
    // before the ones above them, which later turns of the event loop build;
    // built, it shows, measures and copies what it shows given whole. A text
    // parsed at once (not over 100,000 characters) shows its end at once.
    void aTextShownFromItsEndShowsItsLastBlocksFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last");
        const QString paragraphs = testsupport::shortParagraphs(25000);
        QTest::newRow("25,000 short paragraphs") << paragraphs << QStringLiteral("第25000段。");
        QTest::newRow("a 5,000-row table") << testsupport::numberedTable(5000) << QStringLiteral("第 5000 条");
        QTest::newRow("a draft parsed at once, with a footnote")
            << draft(300) + QStringLiteral("见注[^1]。\n\n[^1]: 民法典第五百八十五条。\n") << QStringLiteral("民法典");
        QTest::newRow("past the most shown")
            << paragraphs + paragraphs.left(40000) << QStringView(markdown_limits::kCutNoticeText).toString();
    }
    void aTextShownFromItsEndShowsItsLastBlocksFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, last);
        MarkdownView view(nullptr);
        view.resize(600, 400);
        (void)view.heightForWidth(600);
        view.setOpensAtEnd(true);
        QSignalSpy opened(&view, &MarkdownView::opened);
        view.setMarkdown(text);
        if (view.isOpening()) {
            QCOMPARE(view.blockDocumentCount(), 0);
            QVERIFY(opened.wait(60000));
        }
        QVERIFY(!view.isOpening());
        QVERIFY(view.blockDocumentCount() > 0);
        QVERIFY2(view.blockText(view.blockDocumentCount() - 1).contains(last),
                 qPrintable(view.blockText(view.blockDocumentCount() - 1).right(80)));
        QVERIFY(view.pendingBlockCount() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 60000);

        MarkdownView whole(nullptr);
        whole.resize(600, 400);
        whole.setMarkdown(text);
        QTRY_COMPARE_WITH_TIMEOUT(whole.pendingBlockCount(), 0, 60000);
        QCOMPARE(shownText(view), shownText(whole));
        QCOMPARE(laidOutHeight(view, 600), laidOutHeight(whole, 600));
        view.selectAll();
        whole.selectAll();
        QCOMPARE(view.selectedText(), whole.selectedText());
    }

    // The last blocks built first fill what shows of the view even when the
    // last width a layout asked about was none a reply is read at (a bubble
    // made anew is asked about one pixel before its row has a width).
    void theLastBlocksFillTheViewWhateverWidthWasAskedFirst()
    {
        for (const int asked : {-1, 1, 600}) {
            MarkdownView view(nullptr);
            view.resize(600, 400);
            if (asked > 0)
                (void)view.heightForWidth(asked);
            view.setOpensAtEnd(true);
            QSignalSpy opened(&view, &MarkdownView::opened);
            view.setMarkdown(testsupport::shortParagraphs(25000));
            QVERIFY(opened.wait(60000));
            // Some twenty lines of 600 pixels are at least 400 pixels of them.
            const qsizetype paragraphs = shownText(view).count(u'段');
            QVERIFY2(paragraphs >= 20, qPrintable(QStringLiteral("asked %1: %2").arg(asked).arg(paragraphs)));
        }
    }

    // A text read to its end that gives way before it shows still says it is
    // done: whoever waits for its end (the chat's spinner) stops waiting.
    void aTextThatGivesWayWhileOpeningSaysSo_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("let go of") << 0;
        QTest::newRow("replaced by a short text") << 1;
        QTest::newRow("streamed into") << 2;
        QTest::newRow("bound anew as a live reply") << 3;
    }
    void aTextThatGivesWayWhileOpeningSaysSo()
    {
        QFETCH(int, how);
        MarkdownView view(nullptr);
        view.resize(600, 400);
        view.setOpensAtEnd(true);
        QSignalSpy opened(&view, &MarkdownView::opened);
        const QString text = testsupport::shortParagraphs(25000);
        view.setMarkdown(text);
        QVERIFY(view.isOpening());
        switch (how) {
        case 0:
            view.clear();
            break;
        case 1:
            view.setMarkdown(QStringLiteral("短文。"));
            break;
        case 2:
            view.appendMarkdown(u"续写。");
            break;
        default:
            view.setStreamingMarkdown(text);
            break;
        }
        QVERIFY(!view.isOpening());
        QVERIFY(opened.wait(5000));
        QCOMPARE(opened.count(), 1);
    }

    // A reply its holder keeps whole (the live reply of a chat) is not kept
    // twice: past what it shows, the view holds none of it, and asks the
    // holder when it needs the whole (copying it, restyling).
    // A reply longer than the most shown is cut at a line end only when one
    // is near the limit: a reply of one long line (a code block's, a run of
    // base64 after a short first line) still shows its start, and the cut
    // never splits a surrogate pair.
    void theCutOfALongReply_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("codeBlocks");
        QTest::newRow("a code block of one long line")
            << QStringLiteral("```\n") + letterRun(1000000) + QStringLiteral("\n```\n") << 1;
        QTest::newRow("base64 after a short line") << QStringLiteral("附件内容：\n") + letterRun(1000000) << 0;
        QString lines;
        while (lines.size() < 400000)
            lines += QStringLiteral("第%1条 ").arg(lines.size()) + letterRun(300) + QStringLiteral("\n\n");
        QTest::newRow("short lines") << lines << 0;
        const char32_t face = 0x1F600;
        QTest::newRow("a surrogate pair at the limit")
            << letterRun(int(markdown_limits::kMaxShownChars) - 1) + QString::fromUcs4(&face, 1) + letterRun(1000) << 0;
    }
    void theCutOfALongReply()
    {
        QFETCH(QString, text);
        QFETCH(int, codeBlocks);
        for (const bool streamed : {false, true}) {
            MarkdownView view(nullptr);
            view.resize(600, 400);
            if (streamed)
                stream(view, text, 50000);
            else
                view.setMarkdown(text);
            QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 60000);
            QString shown;
            int code = 0;
            for (int i = 0; i + 1 < view.blockDocumentCount(); ++i) {
                shown += view.blockText(i);
                code += view.blockDocument(i)->rootFrame()->childFrames().isEmpty() ? 0 : 1;
            }
            QVERIFY2(shown.size() >= markdown_limits::kMaxShownChars - markdown_limits::kPieceChars - 100,
                     qPrintable(QString::number(shown.size())));
            // (A code box's text ends with its document's last, empty block.)
            QVERIFY2(shown.size() <= markdown_limits::kMaxShownChars + view.blockDocumentCount(),
                     qPrintable(QString::number(shown.size())));
            if (codeBlocks > 0)
                QCOMPARE(code, view.blockDocumentCount() - 1); // every part of the code is in a box
            QVERIFY(!shown.back().isHighSurrogate());
            QVERIFY(view.blockText(view.blockDocumentCount() - 1).contains(QStringLiteral("复制全文")));
        }
    }

    // The cut line's link copies the whole reply and says so for a while.
    void theCutLineSaysItCopied()
    {
        MarkdownView view(nullptr);
        const QString text = QStringLiteral("附件内容：\n") + letterRun(400000);
        view.setMarkdown(text);
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 60000);
        const CutLineInView shown(view);
        QVERIFY(!shown.link.isNull());
        QSignalSpy copied(&view, &MarkdownView::wholeTextCopied);
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(&view, Qt::LeftButton, {}, shown.link);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(copied.count(), 1);
        const auto lastText = [&view] { return view.blockText(view.blockDocumentCount() - 1); };
        QVERIFY(lastText().contains(QStringLiteral("已复制")));
        QTRY_VERIFY_WITH_TIMEOUT(lastText().contains(QStringLiteral("复制全文")), MarkdownView::kCopiedMs + 2000);
    }

    void aStreamHeldElsewhereKeepsOnlyWhatItShows_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<qsizetype>("step");
        const QString letters = letterRun(600000);
        QTest::newRow("cut at its size") << letters << qsizetype(50000);
        // Cut at the most blocks, where the stream may have committed blocks
        // past the cut when the final text comes.
        QString headings;
        for (int i = 0; i < 30000; ++i)
            headings += QStringLiteral("# 第 %1 条\n").arg(i);
        QTest::newRow("cut at its blocks") << headings << qsizetype(400);
    }
    void aStreamHeldElsewhereKeepsOnlyWhatItShows()
    {
        QFETCH(QString, run);
        QFETCH(qsizetype, step);
        QString whole = run.left(step);
        MarkdownView view(nullptr);
        view.resize(600, 400);
        view.setWholeTextSource([&whole] { return whole; });
        view.setMarkdown(whole, true);
        for (qsizetype at = step; at < run.size(); at += step) {
            const QStringView more = QStringView(run).mid(at, step);
            whole += more;
            view.appendMarkdown(more);
        }
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 60000);
        QVERIFY(view.heldTextLength() <= markdown_limits::kMaxShownChars);
        QCOMPARE(view.markdown(), run);
        const auto cutLineShown = [](const MarkdownView &v) {
            return v.blockText(v.blockDocumentCount() - 1).contains(QStringLiteral("复制全文"));
        };
        QVERIFY(cutLineShown(view));

        // Restyled while streaming: the same start, the rest still to come.
        MarkdownStyle style = view.markdownStyle();
        style.fontPx += 1;
        view.setMarkdownStyle(style);
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingBlockCount(), 0, 60000);
        QVERIFY(cutLineShown(view));
        QCOMPARE(view.markdown(), run);
        QVERIFY(view.heldTextLength() <= markdown_limits::kMaxShownChars);

        // The final text: held whole again (shared with its owner), and as
        // everything it shows was shown, nothing is parsed or built again.
        const quint64 built = view.blocksBuilt();
        view.setMarkdown(run, false);
        QCOMPARE(view.pendingBlockCount(), 0);
        QCOMPARE(view.blocksBuilt(), built);
        QCOMPARE(view.heldTextLength(), run.size());
        QCOMPARE(view.markdown(), run);
        QVERIFY(cutLineShown(view));
    }

    // A block that did not wrap at the widest its bubble may be lays out the
    // same at the width of its content: the bubble's two sizes do not lay it
    // out again each time they are asked.
    void aBlockIsLaidOutOncePerWidth()
    {
        MdNode paragraph{MdType::Paragraph};
        MdNode text{MdType::Text};
        text.text = QStringLiteral("违约金过高，可以请求调整。");
        paragraph.children.push_back(text);
        const MarkdownStyle style;
        MarkdownBlockDocument block(paragraph, style, nullptr);
        block.setWidth(700);
        const qreal height = block.height();
        const qreal ideal = block.idealWidth();
        QVERIFY(ideal < 400);
        block.setWidth(std::ceil(ideal));
        QCOMPARE(block.document()->textWidth(), 700.0);
        QCOMPARE(block.height(), height);
        block.setWidth(700);
        QCOMPARE(block.document()->textWidth(), 700.0);
        // Narrower than its text, it wraps.
        block.setWidth(ideal / 2);
        QCOMPARE(block.document()->textWidth(), ideal / 2);
        QVERIFY(block.height() > height);

        // Code panels fill the width: laid out at each.
        MdNode code{MdType::CodeBlock};
        code.text = QStringLiteral("let x = 1;");
        MarkdownBlockDocument panel(code, style, nullptr);
        panel.setWidth(700);
        (void)panel.idealWidth();
        panel.setWidth(500);
        QCOMPARE(panel.document()->textWidth(), 500.0);
    }

    // What a block's width is known to be at another width than the one it
    // was laid out at is what a layout there gives: the view answers a
    // bubble's "how wide" at its widest from it, without laying out there.
    void aBlocksWidthIsKnownAtOtherWidths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("a short line") << QStringLiteral("违约金过高，可以请求调整。");
        QTest::newRow("a paragraph that wraps") << QStringLiteral("承租人应当按照约定的方法使用租赁物。").repeated(12);
        QTest::newRow("a narrow table") << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n");
        QTest::newRow("right-aligned cells") << QStringLiteral("| 项目 | 金额 |\n|---|---:|\n| 本金 | 100000 |\n");
        QTest::newRow("centred cells") << QStringLiteral("| 项目 | 金额 |\n|:---:|:---:|\n| 本金 | 100000 |\n");
        QTest::newRow("a wide table") << QStringLiteral("| 条款 | 约定 |\n|---|---|\n| 第一条 | %1 |\n")
                                             .arg(QStringLiteral("逾期付款违约金").repeated(20));
        QTest::newRow("code") << QStringLiteral("```\nlet x = 1;\n```");
        QTest::newRow("a quote") << QStringLiteral("> 提示：以上意见仅供参考。");
        QTest::newRow("a list") << QStringLiteral("- 一\n- 二\n  - 三");
        QTest::newRow("a rule") << QStringLiteral("---");
    }
    void aBlocksWidthIsKnownAtOtherWidths()
    {
        QFETCH(QString, text);
        const MarkdownStyle style;
        const MdDocument parsed = MarkdownParser::parse(text);
        QCOMPARE(parsed.blocks.size(), size_t(1));
        const QList<qreal> widths{180, 320, 501, 700, 950};
        for (const qreal first : widths) {
            for (const qreal then : widths) {
                MarkdownBlockDocument block(parsed.blocks.front(), style, nullptr);
                block.setWidth(first);
                (void)block.height();
                const qreal known = block.knownIdealWidth(then);
                block.setWidth(then);
                (void)block.height();
                if (known >= 0)
                    QVERIFY2(qAbs(known - block.idealWidth()) < 1,
                             qPrintable(QStringLiteral("laid out at %1, asked at %2: known %3, laid out %4")
                                            .arg(first)
                                            .arg(then)
                                            .arg(known)
                                            .arg(block.idealWidth())));
                // Laid out at a width, it is known there from then on.
                QVERIFY(block.knownIdealWidth(then) >= 0);
            }
        }
    }

    void formulasAreDrawnOnTheTextBaseline()
    {
        TexRenderer renderer;
        MarkdownView view(&renderer);
        view.setMarkdown(QStringLiteral("a $\\frac{1}{2}$ b\n\n$$\\int_0^1 x\\,dx$$"));
        const int before = view.heightForWidth(400);
        QVERIFY(QTest::qWaitFor([&] { return renderer.pendingCount() == 0; }, 20000));
        QTest::qWait(50);
        // The fraction is taller than the source text it replaced.
        QVERIFY(view.heightForWidth(400) > before);
        const TexFormula *fraction = renderer.find(TexRenderer::keyOf(QStringLiteral("\\frac{1}{2}"), false));
        QVERIFY(fraction && fraction->state == TexFormula::State::Ready);
    }

    void brokenFormulaShowsItsSource()
    {
        TexRenderer renderer;
        MarkdownView view(&renderer);
        view.setMarkdown(QStringLiteral("bad $\\frac{1$ end"));
        view.heightForWidth(400);
        QVERIFY(QTest::qWaitFor([&] { return renderer.pendingCount() == 0; }, 20000));
        QCOMPARE(renderer.find(TexRenderer::keyOf(QStringLiteral("\\frac{1"), false))->state,
                 TexFormula::State::Failed);
        view.selectAll();
        QCOMPARE(view.selectedText(), QStringLiteral("bad $\\frac{1$ end"));
    }
};

ORVANTA_TEST_MAIN(TestMarkdownView)
#include "test_markdown_view.moc"
