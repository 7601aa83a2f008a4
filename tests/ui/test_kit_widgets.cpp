// The common pieces' behaviour: busy buttons, chips with a remove mark,
// hover-revealed actions and the progress bar's value.
#include "support/test_main.h"
#include "ui/button.h"
#include "ui/chip.h"
#include "ui/hover_reveal.h"
#include "ui/linear_progress.h"
#include "ui/motion.h"
#include "ui/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <limits>

class TestKitWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ui::setAnimationsFrozen(true); }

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
        QCOMPARE(more->width(), width);  // nothing moved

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
        QVERIFY(!bar.value());  // indeterminate until told
        bar.setValue(given);
        QCOMPARE(*bar.value(), kept);
        bar.setValue(std::nullopt);
        QVERIFY(!bar.value());
    }
};

ORVANTA_TEST_MAIN(TestKitWidgets)
#include "test_kit_widgets.moc"
