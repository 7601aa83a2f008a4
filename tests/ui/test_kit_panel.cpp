// A small panel built from the kit, compared with its reference picture: an
// icon in a type colour on its 10 % tile, chips, the button styles and a
// spinner at its frozen frame. The comparison must notice a changed colour.
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/icon_tile.h"
#include "ui/widgets/spinner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Every screenshot comparison below renders the panel at this size; an image of another size is
// reported as a size difference rather than compared pixel by pixel, as the last test checks.
const QSize kPanelSize(420, 150);

// `accent` stands for the type colour taken from the theme; a test passes a
// changed one to see that the comparison notices.
std::unique_ptr<QWidget> buildPanel(theme::Color accent = theme::resultCard::legalConsult)
{
    // The caller owns the panel, and every widget and layout below ends up parented to it through
    // the layouts, so dropping the unique_ptr frees the whole tree.
    auto panel = std::make_unique<QWidget>();
    panel->setObjectName(QStringLiteral("kitPanel"));
    // Fills the background from the palette, so the grabbed picture has a solid ground instead of
    // transparent pixels.
    panel->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(panel.get());
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    // The icon tile, spinner, selected chip and filled button all take `accent`, so a changed type
    // colour shows up in several places of the picture at once.
    header->addWidget(new ui::IconTile("gavel_outlined"_icon, accent));
    auto *title = new QLabel(QStringLiteral("法律咨询已生成"));
    title->setFont(theme::font::ui(theme::font::kText, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    auto *spinner = new ui::Spinner(20);
    spinner->setColor(accent);
    header->addWidget(spinner);
    column->addLayout(header);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto *selected = new ui::Chip(QStringLiteral("民事"));
    selected->setAccent(accent);
    selected->setSelected(true);
    selected->setSuffix(QStringLiteral(" (12)"));
    chips->addWidget(selected);
    auto *plain = new ui::Chip(QStringLiteral("刑事"));
    plain->setTone(ui::ChipTone::outline);
    chips->addWidget(plain);
    auto *tag = new ui::Chip(QStringLiteral("合同纠纷"));
    tag->setLeadingIcon("description_outlined"_icon);
    chips->addWidget(tag);
    chips->addStretch(1);
    column->addLayout(chips);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *filled = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("召唤专家"));
    filled->setAccent(accent);
    buttons->addWidget(filled);
    buttons->addWidget(new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("重试")));
    buttons->addWidget(new ui::Button(ui::ButtonStyle::text, QStringLiteral("取消")));
    auto *tinted = new ui::Button(ui::ButtonStyle::tinted, QStringLiteral("运行"));
    // The tinted button keeps a fixed theme green that does not follow `accent`, so changing the
    // accent leaves these pixels alone.
    tinted->setAccent(theme::palette::greenCheck);
    buttons->addWidget(tinted);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    return panel;
}

} // namespace

// The rewrite test works only on a temporary copy of the reference, so it never changes what
// panelMatchesItsReference compares against.
class TestKitPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelMatchesItsReference()
    {
        auto panel = buildPanel();
        ORVANTA_VERIFY_SCREENSHOT(*panel, kPanelSize, "kit_panel", "default");
        auto atTwo = buildPanel();
        testsupport::ScreenshotOptions twice;
        // The 2x picture is stored under its own variant name, so each pixel ratio keeps its own
        // reference.
        twice.devicePixelRatio = 2.0;
        ORVANTA_VERIFY_SCREENSHOT(*atTwo, kPanelSize, "kit_panel", "default_2x", twice);
    }

    // A theme colour that changes (one channel by 0x20) fails the comparison
    // with the actual and diff images named; rewriting the reference through
    // the environment variable makes it pass again.
    void changedColourFailsUntilTheReferenceIsRewritten()
    {
        // The stored reference is copied into a temporary folder first, so the rewrite at the end
        // overwrites only this copy.
        QTemporaryDir references;
        QVERIFY(references.isValid());
        testsupport::ScreenshotOptions options;
        options.referenceDir = references.path();
        const QString referencePath = testsupport::referenceScreenshotPath(
            QStringLiteral("kit_panel"), QStringLiteral("default"), references.path());
        QDir().mkpath(QFileInfo(referencePath).absolutePath());
        QVERIFY(
            QFile::copy(testsupport::referenceScreenshotPath(QStringLiteral("kit_panel"), QStringLiteral("default")),
                        referencePath));

        // XOR flips bit 21, which falls in the red byte of 0xAARRGGBB, so red moves by exactly
        // 0x20, up or down depending on that bit.
        const theme::Color changed{theme::resultCard::legalConsult.argb ^ 0x00200000u};
        auto panel = buildPanel(changed);
        const QString failure = testsupport::compareScreenshot(*panel, kPanelSize, QStringLiteral("kit_panel"),
                                                               QStringLiteral("default"), options);
        QVERIFY(failure.contains(QStringLiteral("does not match")));
        // Failure images are written under the screenshot directory, not under
        // options.referenceDir, so their path is built from screenshotDirectory().
        const QString failed = testsupport::screenshotDirectory() + QStringLiteral("/failed/kit_panel/default");
        QVERIFY(failure.contains(failed + QStringLiteral(".actual.png")));
        QVERIFY(failure.contains(failed + QStringLiteral(".diff.png")));
        QVERIFY(QFile::exists(failed + QStringLiteral(".actual.png")));
        const QImage diff(failed + QStringLiteral(".diff.png"));
        QVERIFY(!diff.isNull());

        // The variable is set only around this one call and unset right after. Otherwise the later
        // comparisons would also rewrite the reference instead of checking it.
        qputenv("ORVANTA_UPDATE_SCREENSHOTS", "1");
        const QString rewritten = testsupport::compareScreenshot(*panel, kPanelSize, QStringLiteral("kit_panel"),
                                                                 QStringLiteral("default"), options);
        qunsetenv("ORVANTA_UPDATE_SCREENSHOTS");
        QVERIFY2(rewritten.isEmpty(), qPrintable(rewritten));
        QCOMPARE(testsupport::compareScreenshot(*panel, kPanelSize, QStringLiteral("kit_panel"),
                                                QStringLiteral("default"), options),
                 QString());
        // A passing comparison removes the .actual.png left by the earlier failure.
        QVERIFY(!QFile::exists(failed + QStringLiteral(".actual.png")));
        // The original colours now differ from the rewritten reference.
        auto original = buildPanel();
        // This confirms the rewrite stored the changed picture: the panel in the original colours
        // now fails against it.
        QVERIFY(!testsupport::compareScreenshot(*original, kPanelSize, QStringLiteral("kit_panel"),
                                                QStringLiteral("default"), options)
                     .isEmpty());
    }

    void comparisonToleratesOnlySmallDifferences_data()
    {
        // Each row gives how many pixels change, how far their red channel moves, an optional
        // defining region, and whether the images should still match.
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QRect>("defining");
        QTest::addColumn<bool>("matches");
        // A null rect means no defining region is set; the test adds a region only when isNull()
        // is false.
        const QRect none;
        // The first rows the changed pixels fill (200 a row).
        const QRect top(0, 0, 24, 24);
        // Changed pixels fill the image row by row from the top. Four pixels sit at (0..3, 0),
        // which is inside `top` but 100 rows above `below`.
        const QRect below(0, 100, 24, 24);
        QTest::newRow("identical") << 0 << 0 << none << true;
        // 5000 pixels are the first 25 full rows, each moved by 12 in red.
        QTest::newRow("many pixels off by a shade") << 5000 << 12 << none << true;
        QTest::newRow("a few pixels far off") << 4 << 200 << none << true;
        QTest::newRow("a small patch far off") << 100 << 200 << none << false;
        // 40000 pixels cover the whole 200 by 200 image.
        QTest::newRow("everything off by a colour step") << 40000 << 32 << none << false;
        QTest::newRow("a few pixels far off in a defining region") << 4 << 200 << top << false;
        QTest::newRow("a shade off in a defining region") << 4 << 12 << top << false;
        // Inside a defining region a move of 6 passes, while the row above shows that a move of 12
        // on only four pixels fails.
        QTest::newRow("a faint shade in a defining region") << 5000 << 6 << top << true;
        QTest::newRow("a few pixels far off beside a defining region") << 4 << 200 << below << true;
    }
    void comparisonToleratesOnlySmallDifferences()
    {
        QFETCH(int, pixels);
        QFETCH(int, delta);
        QFETCH(QRect, defining);
        QFETCH(bool, matches);
        testsupport::ScreenshotOptions options;
        if (!defining.isNull())
            options.definingRegions << defining;
        // A flat grey of 50 keeps 50 + 200 = 250 within the 0 to 255 range for the largest delta.
        QImage reference(200, 200, QImage::Format_ARGB32);
        reference.fill(QColor(50, 50, 50));
        QImage actual = reference;
        for (int i = 0; i < pixels; ++i)
            actual.setPixelColor(i % 200, i / 200, QColor(50 + delta, 50, 50));
        const QString difference = testsupport::compareImages(actual, reference, options);
        QVERIFY2(difference.isEmpty() == matches, qPrintable(difference));
        // The message names a defining region only when a region is set and the comparison fails.
        QCOMPARE(difference.contains(QStringLiteral("defining region")), !defining.isNull() && !matches);
        // The copy is one column narrower, so the images differ in size whatever the pixels hold.
        QImage smaller = reference.copy(0, 0, 199, 200);
        QVERIFY(testsupport::compareImages(smaller, reference, {}).contains(QStringLiteral("size")));
    }
};

ORVANTA_TEST_MAIN(TestKitPanel)
#include "test_kit_panel.moc"
