// The common pieces' behaviour: busy buttons, chips with a remove mark,
// hover-revealed actions, the progress bar's value and a list row's label.
#include "support/test_main.h"
#include "ui/look/motion.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/hover_reveal.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/linear_progress.h"
#include "ui/widgets/meta_line.h"
#include "ui/widgets/overlay_scroll_bar.h"
#include "ui/widgets/own_label.h"
#include "ui/widgets/scroll_edge_fade.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <limits>
#include <memory>

class TestKitWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ui::setAnimationsFrozen(true); }

    // Facts wrap between themselves only: at any width no line starts or
    // ends with a separator and no fact ("2021-01-01 实施") is split.
    void metaLineWrapsBetweenFacts()
    {
        const QStringList facts{QStringLiteral("司法解释"), QStringLiteral("全国人民代表大会"),
                                QStringLiteral("2020-05-28 发布"), QStringLiteral("2021-01-01 实施")};
        for (const QString &separator : {QStringLiteral("  |  "), QStringLiteral("  ·  ")}) {
            ui::MetaLine line(theme::font::ui(theme::font::kSmall), theme::palette::textTertiary, separator);
            line.setParts(facts + QStringList{QStringLiteral("  ")});
            QCOMPARE(line.parts(), facts);
            for (int width = 40; width <= 600; width += 7) {
                const QStringList lines = line.lines(width);
                QVERIFY(!lines.isEmpty());
                const QString sep = separator.trimmed();
                for (const QString &shown : lines) {
                    QVERIFY2(!shown.trimmed().endsWith(sep) && !shown.trimmed().startsWith(sep),
                             qPrintable(QStringLiteral("%1 at %2").arg(shown).arg(width)));
                    QVERIFY(QFontMetrics(theme::font::ui(theme::font::kSmall)).horizontalAdvance(shown) <= width);
                }
                // A fact that fits a line is whole on one line.
                if (width >= 120)
                    QVERIFY2(lines.join(QLatin1Char('\n')).contains(QStringLiteral("2021-01-01 实施")),
                             qPrintable(lines.join(QLatin1Char('/'))));
                QCOMPARE(line.heightForWidth(width),
                         int(lines.size()) * QFontMetrics(theme::font::ui(theme::font::kSmall)).lineSpacing());
            }
        }
    }

    // Every button style and size, idle and busy with the busy texts the
    // screens use, and every chip form, is as wide as its label at its own
    // size: nothing shows "卸…" for "卸载中".
    void controlsFitTheirOwnLabels()
    {
        const QStringList labels{QStringLiteral("卸载"), QStringLiteral("立即更新"), QStringLiteral("提交反馈"),
                                 QStringLiteral("Run"), QStringLiteral("召唤专家 Pro")};
        const QStringList busyTexts{QString(), QStringLiteral("卸载中"), QStringLiteral("提交中"),
                                    QStringLiteral("更新中…"), QStringLiteral("运行中")};
        for (ui::ButtonStyle style :
             {ui::ButtonStyle::filled, ui::ButtonStyle::outlined, ui::ButtonStyle::text, ui::ButtonStyle::tinted})
            for (ui::ButtonSize size : {ui::ButtonSize::small, ui::ButtonSize::medium, ui::ButtonSize::large})
                for (const QString &label : labels)
                    for (const QString &busy : busyTexts)
                        for (bool icon : {false, true}) {
                            ui::Button button(style, label);
                            button.setButtonSize(size);
                            if (icon)
                                button.setLeadingIcon("add"_icon);
                            button.setBusy(!busy.isEmpty(), busy);
                            button.resize(button.sizeHint());
                            QVERIFY2(!button.cutsOwnLabel(), qPrintable(button.ownLabel()));
                            QCOMPARE(ui::labelsCutUnder(&button), QStringList());
                        }
        for (const QString &label : labels)
            for (int fontSize : {theme::font::kCaption, theme::font::kSmall, theme::font::kBody})
                for (bool selected : {false, true}) {
                    ui::Chip chip(label);
                    chip.setFontSize(fontSize);
                    chip.setSelected(selected);
                    chip.setSuffix(selected ? QStringLiteral(" (12)") : QString());
                    chip.setRemovable(selected);
                    chip.setLeadingIcon("add"_icon);
                    chip.resize(chip.sizeHint());
                    QVERIFY2(!chip.cutsOwnLabel(), qPrintable(label));
                }
        // Too narrow is caught, by the control and by the walk over a screen.
        QWidget screen;
        auto *narrow = new ui::Button(ui::ButtonStyle::tinted, QStringLiteral("拒绝"), &screen);
        narrow->setObjectName(QStringLiteral("narrow"));
        narrow->setBusy(true, QStringLiteral("卸载中"));
        narrow->resize(narrow->sizeHint().width() / 2, narrow->sizeHint().height());
        QVERIFY(narrow->cutsOwnLabel());
        QCOMPARE(ui::labelsCutUnder(&screen), QStringList{QStringLiteral("narrow: 卸载中")});
        narrow->hide();
        QCOMPARE(ui::labelsCutUnder(&screen), QStringList());
    }

    // The floating bar takes no room and shows for as long as the content
    // overflows, with no pointer over it and no scroll: it follows the
    // content growing and shrinking and the area being resized, and it
    // drives the area.
    void overlayScrollBarShowsWhileContentOverflows()
    {
        QScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        auto *content = new QWidget;
        content->setMinimumSize(100, 1000);
        area.setWidget(content);
        area.setWidgetResizable(true);
        auto *overlay = ui::OverlayScrollBar::install(&area);
        area.resize(200, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCOMPARE(area.viewport()->width(), 200);
        QCOMPARE(content->width(), 200);
        QScrollBar *bar = overlay->bar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->geometry(), QRect(200 - ui::kScrollBarWidth, 0, ui::kScrollBarWidth, 300));
        // The pointer coming and going changes nothing.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&area, &leave);
        QVERIFY(bar->isVisible());
        bar->setValue(120);
        QCOMPARE(area.verticalScrollBar()->value(), 120);
        area.verticalScrollBar()->setValue(300);
        QCOMPARE(bar->value(), 300);

        // Content that shrinks to fit takes the bar away; growing brings it back.
        content->setMinimumSize(100, 10);
        QTRY_COMPARE(area.verticalScrollBar()->maximum(), 0);
        QVERIFY(!bar->isVisible());
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&area, &enter);
        QVERIFY(!bar->isVisible());
        content->setMinimumSize(100, 500);
        QTRY_VERIFY(area.verticalScrollBar()->maximum() > 0);
        QVERIFY(bar->isVisible());

        // So does the area growing past its content and shrinking below it,
        // and the bar keeps to the area's right edge.
        area.resize(260, 600);
        QTRY_COMPARE(area.verticalScrollBar()->maximum(), 0);
        QVERIFY(!bar->isVisible());
        area.resize(240, 400);
        QTRY_VERIFY(area.verticalScrollBar()->maximum() > 0);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->geometry(), QRect(240 - ui::kScrollBarWidth, 0, ui::kScrollBarWidth, 400));
    }

    // A list view that only just overflows shows the bar as well, and an edge
    // fade over the viewport never covers it.
    void overlayScrollBarOverListAndFade()
    {
        QListWidget list;
        list.setFrameShape(QFrame::NoFrame);
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int i = 0; i < 10; ++i)
            list.addItem(QString::number(i));
        for (int i = 0; i < list.count(); ++i)
            list.item(i)->setSizeHint(QSize(0, 30));
        // The fade comes first, as in a dialog's body, and is raised on every resize.
        new ui::ScrollEdgeFade(&list, Qt::Vertical, Qt::white);
        QScrollBar *bar = ui::OverlayScrollBar::install(&list)->bar();
        list.resize(160, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(!bar->isVisible());
        list.resize(160, 290);
        QTRY_COMPARE(list.verticalScrollBar()->maximum(), 10);
        QVERIFY(bar->isVisible());
        // Narrower, still overflowing: the fade follows the viewport once more.
        list.resize(150, 290);
        QTRY_COMPARE(bar->geometry(), QRect(150 - ui::kScrollBarWidth, 0, ui::kScrollBarWidth, 290));
        list.verticalScrollBar()->setValue(5);
        // Both ends fade; the thumb spans nearly the whole height and keeps its
        // colour under them.
        const QImage image = list.grab().toImage();
        const int x = 150 - ui::kScrollBarWidth / 2 - 1;
        const QColor thumb = image.pixelColor(x, 145);
        QVERIFY(thumb != QColor(Qt::white));
        QCOMPARE(image.pixelColor(x, 10), thumb);
        QCOMPARE(image.pixelColor(x, 280), thumb);
        // Emptied, the list has nothing to scroll and shows no bar.
        list.clear();
        QTRY_COMPARE(list.verticalScrollBar()->maximum(), 0);
        QVERIFY(!bar->isVisible());
    }

    // A button that appears under a resting pointer stays plain until the
    // pointer moves over it.
    void iconButtonLightsOnlyOnAMove()
    {
        ui::IconButton button("add"_icon, QStringLiteral("新建聊天"), 28);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QPoint inside(3, 14);
        const auto fill = [&] { return button.grab().toImage().pixelColor(inside); };
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        const QColor plain = fill();
        const QPointF at(inside);
        QEnterEvent enter{at, at, QPointF(button.mapToGlobal(inside))};
        QCoreApplication::sendEvent(&button, &enter);
        QCOMPARE(fill(), plain);
        QHoverEvent move{QEvent::HoverMove, at, QPointF(button.mapToGlobal(inside)), at};
        QCoreApplication::sendEvent(&button, &move);
        QCOMPARE(fill(), QColor(theme::palette::fillGrey));
        QCoreApplication::sendEvent(&button, &leave);
        QCOMPARE(fill(), plain);
    }

    void busyButtonTakesNoClicks()
    {
        ui::Button button(ui::ButtonStyle::filled, QStringLiteral("登录"));
        button.resize(button.sizeHint());
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        button.setBusy(true);
        QVERIFY(!button.isEnabled());
        auto *spinner = button.findChild<ui::Spinner *>();
        QVERIFY(spinner && spinner->isVisibleTo(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 0);
        button.setBusy(false);
        QVERIFY(button.isEnabled());
        QVERIFY(!spinner->isVisibleTo(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);

        // A button disabled before it was busy stays disabled afterwards.
        button.setEnabled(false);
        button.setBusy(true, QStringLiteral("提交中"));
        button.setBusy(false);
        QVERIFY(!button.isEnabled());
    }

    void busyTextWidensTheButton()
    {
        ui::Button button(ui::ButtonStyle::filled, QStringLiteral("完成"));
        const int idle = button.sizeHint().width();
        button.setBusy(true, QStringLiteral("提交中"));
        QVERIFY(button.sizeHint().width() > idle);
    }

    void chipRemoveMarkIsNotAClick()
    {
        ui::Chip chip(QStringLiteral("合同.docx"));
        chip.setRemovable(true);
        chip.resize(chip.sizeHint());
        QSignalSpy clicked(&chip, &QAbstractButton::clicked);
        QSignalSpy remove(&chip, &ui::Chip::removeRequested);
        QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(chip.width() - 14, chip.height() / 2));
        QCOMPARE(remove.size(), 1);
        QCOMPARE(clicked.size(), 0);
        QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(12, chip.height() / 2));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(remove.size(), 1);
    }

    void chipTextIsCappedAtItsWidth()
    {
        ui::Chip chip(QString(200, QChar(0x6587)));
        chip.setMaxTextWidth(110);
        QVERIFY(chip.sizeHint().width() <= 110 + 2 * 10);
    }

    void hoverRevealsActions()
    {
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *time = new QLabel(QStringLiteral("3 分钟前"), &row);
        auto *more = new QLabel(QStringLiteral("..."), &row);
        layout->addWidget(time);
        layout->addWidget(more);
        ui::HoverReveal reveal(&row);
        reveal.addRevealed(more);
        reveal.addConcealed(time);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        const int width = more->width();

        auto shown = [](QWidget *w) { return w->isVisible() && !w->testAttribute(Qt::WA_TransparentForMouseEvents); };
        // Wherever the platform put the pointer: it is not over the row now.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&row, &leave);
        QVERIFY(!shown(more));
        QVERIFY(shown(time));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&row, &enter);
        QVERIFY(shown(more));
        QVERIFY(!shown(time));
        QCOMPARE(more->width(), width); // nothing moved

        // An open menu keeps the actions after the pointer left.
        reveal.setPinned(true);
        QCoreApplication::sendEvent(&row, &leave);
        QVERIFY(shown(more));
        reveal.setPinned(false);
        QVERIFY(!shown(more));
        QVERIFY(shown(time));

        // A row without actions never shows them.
        reveal.setEnabled(false);
        QCoreApplication::sendEvent(&row, &enter);
        QVERIFY(!shown(more));
    }

    void progressValue_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("kept");
        QTest::newRow("inside") << 0.75 << 0.75;
        QTest::newRow("above") << 1.5 << 1.0;
        QTest::newRow("below") << -0.2 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    }
    void progressValue()
    {
        QFETCH(double, given);
        QFETCH(double, kept);
        ui::LinearProgress bar;
        QVERIFY(!bar.value()); // indeterminate until told
        bar.setValue(given);
        QCOMPARE(*bar.value(), kept);
        bar.setValue(std::nullopt);
        QVERIFY(!bar.value());
    }

    // A row's label draws its one cut line exactly where a plain label shows
    // the same text (centred in the row's height, margins kept), and carries
    // the whole text as its tooltip, at every height and margin it is given.
    void rowLabelDrawsAsAPlainLabel_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("indent");
        QTest::newRow("cut, in a tall row") << 90 << 40 << 0;
        QTest::newRow("whole, as high as its font") << 400 << 19 << 0;
        QTest::newRow("cut, indented") << 120 << 28 << 18;
    }
    void rowLabelDrawsAsAPlainLabel()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, indent);
        const QString text = QStringLiteral("甲公司诉乙公司买卖合同纠纷（一审）");
        const QFont font = theme::font::ui(theme::font::kBody);
        const QColor colour(theme::palette::textDark);
        std::unique_ptr<ui::ElidedLabel> label(ui::ElidedLabel::rowLabel(nullptr));
        label->setFont(font);
        label->setColor(colour);
        label->setContentsMargins(indent, 0, 0, 0);
        label->setText(text);
        label->resize(width, height);
        QCOMPARE(label->toolTip(), text);
        QVERIFY(!label->hasHeightForWidth());
        QCOMPARE(label->isElided(), label->shownText() != text);
        QVERIFY(label->shownText().endsWith(QChar(0x2026)) == label->isElided());

        QLabel plain;
        plain.setFont(font);
        QPalette palette = plain.palette();
        palette.setColor(QPalette::WindowText, colour);
        plain.setPalette(palette);
        plain.setContentsMargins(indent, 0, 0, 0);
        plain.setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width - indent));
        plain.resize(width, height);
        QCOMPARE(label->shownText(), plain.text());
        QCOMPARE(label->grab().toImage(), plain.grab().toImage());
    }
};

ORVANTA_TEST_MAIN(TestKitWidgets)
#include "test_kit_widgets.moc"
