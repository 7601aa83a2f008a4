/*
 * Checks RuntimeBootstrapView, which is driven by RuntimeBootstrapProgress values given through
 * setInputs. The static barValue is tested on its own for averaging and clamping. A table then
 * checks the texts, the bar and the retry button each stage shows. The logo, or the placeholder
 * drawn when the logo file is missing, is checked next. Rendered screenshots are then checked
 * pixel by pixel for page colour, bar size and centring, green fill and red error text. A last
 * check confirms that the content column is capped at 860 pixels and centred.
 */
#include "features/bootstrap/ui/runtime_bootstrap_view.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/linear_progress.h"

#include <QLabel>
#include <cmath>
#include <limits>

namespace {

// Expected page background, bar fill and placeholder green, and error text colour; the last two
// are found by pixel counts below.
const QColor kPage(0xF7, 0xF8, 0xFA);
const QColor kGreen(0x12, 0xB7, 0x6A);
const QColor kRed(0xB4, 0x23, 0x18);
// A path that does not exist, which makes the view draw its placeholder logo.
const QString kNoLogo = QStringLiteral("/nonexistent/logo.png");

bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    // Compares red, green and blue within the tolerance and ignores alpha.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int countNear(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, 20))
                ++n;
    return n;
}

QRect rectIn(const QWidget *child, const QWidget *root)
{
    // Gives the child's rectangle in root coordinates, to index the rendered image of root.
    return QRect(child->mapTo(root, QPoint(0, 0)), child->size());
}

} // namespace

class TestRuntimeBootstrapView : public QObject {
    Q_OBJECT
private:
    static QLabel *label(RuntimeBootstrapView &v, const char *name)
    {
        return v.findChild<QLabel *>(QLatin1String(name));
    }
    static ui::LinearProgress *bar(RuntimeBootstrapView &v)
    {
        return v.findChild<ui::LinearProgress *>(QStringLiteral("runtimeBootstrapBar"));
    }
    static ui::Button *retry(RuntimeBootstrapView &v)
    {
        return v.findChild<ui::Button *>(QStringLiteral("runtimeBootstrapRetry"));
    }

private Q_SLOTS:
    void barValue_data()
    {
        QTest::addColumn<double>("python");
        QTest::addColumn<double>("node");
        QTest::addColumn<double>("value");
        QTest::newRow("nothing yet") << 0.0 << 0.0 << 0.0;
        // The bar is the mean of the two fractions: (1.0 + 0.5) / 2 = 0.75.
        QTest::newRow("mean") << 1.0 << 0.5 << 0.75;
        // (2.0 + 1.5) / 2 = 1.75, clamped to 1.0.
        QTest::newRow("clamped high") << 2.0 << 1.5 << 1.0;
        // (-1.0 + 0.5) / 2 = -0.25, clamped to 0.0.
        QTest::newRow("clamped low") << -1.0 << 0.5 << 0.0;
        // A NaN fraction makes the mean NaN, and the result must still be 0.0.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.5 << 0.0;
    }
    void barValue()
    {
        QFETCH(double, python);
        QFETCH(double, node);
        QFETCH(double, value);
        QCOMPARE(RuntimeBootstrapView::barValue({RuntimeStage::downloading, python, node, std::nullopt}), value);
    }

    void states_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<double>("python");
        QTest::addColumn<double>("node");
        QTest::addColumn<QString>("error"); // "-" for none
        QTest::addColumn<bool>("retryGiven");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("barValue"); // -1: indeterminate, else per mille
        QTest::addColumn<bool>("retryShown");
        const QString waiting = QStringLiteral("正在准备运行环境，请稍候，完成后自动进入主界面。");
        QTest::newRow("checking") << int(RuntimeStage::checking) << 0.0 << 0.0 << "-" << false << waiting
                                  << "准备运行环境..." << -1 << false;
        // Installing with nothing measured leaves the bar indeterminate, while downloading with
        // values gives (1.0 + 0.5) / 2 = 750 per mille.
        QTest::newRow("installing, nothing measured") << int(RuntimeStage::installing) << 0.0 << 0.0 << "-" << true
                                                      << waiting << "准备运行环境..." << -1 << false;
        QTest::newRow("downloading") << int(RuntimeStage::downloading) << 1.0 << 0.5 << "-" << false << waiting
                                     << "准备运行环境..." << 750 << false;
        // The error text replaces the message, and the bar keeps its value: (1.0 + 0.2) / 2 = 600.
        QTest::newRow("error with text") << int(RuntimeStage::error) << 1.0 << 0.2 << "Node: broken" << true
                                         << "Node: broken"
                                         << "初始化失败" << 600 << true;
        // With no error text a default message is shown.
        QTest::newRow("error without text")
            << int(RuntimeStage::error) << 0.0 << 0.0 << "-" << true << "运行环境准备失败，请重试。"
            << "初始化失败" << 0 << true;
        // Without a retry callback the button stays hidden even in the error stage.
        QTest::newRow("error without retry") << int(RuntimeStage::error) << 0.0 << 0.0 << "x" << false << "x"
                                             << "初始化失败" << 0 << false;
    }
    void states()
    {
        QFETCH(int, stage);
        QFETCH(double, python);
        QFETCH(double, node);
        QFETCH(QString, error);
        QFETCH(bool, retryGiven);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(int, barValue);
        QFETCH(bool, retryShown);
        RuntimeBootstrapView view(nullptr, kNoLogo);
        int retries = 0;
        view.setInputs(
            {RuntimeStage(stage), python, node, error == QLatin1String("-") ? std::nullopt : std::optional(error)},
            retryGiven ? std::function<void()>([&retries] { ++retries; }) : std::function<void()>());
        QCOMPARE(label(view, "runtimeBootstrapTitle")->text(), QStringLiteral("环境准备中"));
        QCOMPARE(label(view, "runtimeBootstrapMessage")->text(), message);
        QVERIFY(label(view, "runtimeBootstrapMessage")
                    ->styleSheet()
                    .contains(stage == int(RuntimeStage::error) ? theme::bootstrap::error.css()
                                                                : theme::bootstrap::message.css()));
        QCOMPARE(label(view, "runtimeBootstrapCaption")->text(), caption);
        if (barValue < 0) {
            // value() is optional, and an empty one means the bar is indeterminate.
            QVERIFY(!bar(view)->value()); // indeterminate
        } else {
            QVERIFY(bar(view)->value());
            // Compared in per mille after rounding, so floating-point noise in the mean does not
            // fail the check.
            QCOMPARE(qRound(*bar(view)->value() * 1000), barValue);
        }
        // isHidden is used because the view is never shown, so isVisible would be false for every
        // widget.
        QCOMPARE(!retry(view)->isHidden(), retryShown);
        if (retryShown) {
            retry(view)->click();
            QCOMPARE(retries, 1);
        }
    }

    void logoImageOrPlaceholder()
    {
        QTemporaryDir dir;
        const QString logoPath = dir.filePath(QStringLiteral("logo.png"));
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(logoPath));

        RuntimeBootstrapView withLogo(nullptr, logoPath);
        RuntimeBootstrapView without(nullptr, kNoLogo);
        QLabel *logo = label(withLogo, "runtimeBootstrapLogo");
        QLabel *placeholder = label(without, "runtimeBootstrapLogo");
        // The real logo and the placeholder both take the same 132 by 132 size.
        QCOMPARE(logo->size(), QSize(132, 132));
        QCOMPARE(placeholder->size(), QSize(132, 132));
        QCOMPARE(logo->property("placeholder").toBool(), false);
        QCOMPARE(placeholder->property("placeholder").toBool(), true);
        const QImage shown = logo->pixmap().toImage();
        const QImage spare = placeholder->pixmap().toImage();
        QCOMPARE(shown.pixelColor(66, 66), QColor(Qt::blue));
        QCOMPARE(shown.pixelColor(0, 0).alpha(), 0); // rounded corner
        // The placeholder is drawn, not loaded: green at the centre and white at (66, 20), with a
        // transparent corner as well.
        QVERIFY(near(spare.pixelColor(66, 66), kGreen));
        QCOMPARE(spare.pixelColor(66, 20), QColor(Qt::white));
        QCOMPARE(spare.pixelColor(0, 0).alpha(), 0);
    }

    void screenshots()
    {
        RuntimeBootstrapView view; // the application's own logo
        view.resize(1200, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        struct Shot {
            const char *name;
            RuntimeBootstrapProgress progress;
        };
        const Shot shots[] = {
            {"start", {RuntimeStage::checking, 0.0, 0.0, std::nullopt}},
            {"progress", {RuntimeStage::downloading, 0.6, 0.2, std::nullopt}},
            {"error",
             {RuntimeStage::error, 1.0, 0.2, QStringLiteral("Node: 安装包下载失败：服务暂时不可用，请稍后重试")}},
        };
        for (const Shot &shot : shots) {
            view.setInputs(shot.progress, [] {});
            // Lets layout and painting catch up with setInputs before the view is rendered.
            QCoreApplication::processEvents();
            const QString state = QString::fromLatin1(shot.name);
            // The moving bar of the first state differs from run to run: only kept, not compared.
            const QImage image =
                shot.progress.stage == RuntimeStage::checking
                    ? testsupport::saveScreenshot(view, view.size(), QStringLiteral("runtime_bootstrap"), state)
                    : testsupport::renderWidget(view, view.size());
            if (shot.progress.stage != RuntimeStage::checking)
                ORVANTA_VERIFY_SCREENSHOT(view, view.size(), "runtime_bootstrap", shot.name);

            // The corner pixel must be the page colour within 2 per channel.
            QVERIFY(near(image.pixelColor(5, 5), kPage, 2));
            const QRect barRect = rectIn(bar(view), &view);
            QCOMPARE(barRect.height(), 6);
            QCOMPARE(barRect.width(), 540);
            // Centred: in the 1200 wide view a 540 wide bar spans 330 to 869, and 1199 - 869 =
            // 330.
            QCOMPARE(barRect.left(), view.width() - 1 - barRect.right());
            // The green fill covers the mean of the two fractions (40 %, then 60 % when it failed).
            const int green = countNear(image, barRect, kGreen);
            if (shot.progress.stage == RuntimeStage::checking) {
                QVERIFY(!bar(view)->value()); // indeterminate
            } else {
                // Expected green pixels are the bar value times its area: for progress (0.6 + 0.2)
                // / 2 × 540 × 6 = 1296, for the error 0.6 × 3240 = 1944, each allowed 10 %.
                const double expected =
                    RuntimeBootstrapView::barValue(shot.progress) * barRect.width() * barRect.height();
                QVERIFY2(std::abs(green - expected) < expected * 0.1, qPrintable(QString::number(green)));
            }
            const int red = countNear(image, rectIn(label(view, "runtimeBootstrapMessage"), &view), kRed);
            // Red pixels appear in the message only in the error stage.
            QCOMPARE(red > 0, shot.progress.stage == RuntimeStage::error);
            QCOMPARE(retry(view)->isVisible(), shot.progress.stage == RuntimeStage::error);
            // The logo is the application's mark, not the placeholder.
            QCOMPARE(label(view, "runtimeBootstrapLogo")->property("placeholder").toBool(), false);
        }
    }

    void columnIsAtMost860Wide()
    {
        RuntimeBootstrapView view(nullptr, kNoLogo);
        view.resize(1600, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget *column = label(view, "runtimeBootstrapTitle")->parentWidget();
        // In a 1600 wide window the column stops at 860 and is centred: it spans 370 to 1229, and
        // 1599 - 1229 = 370.
        QCOMPARE(column->width(), 860);
        const QRect placed = rectIn(column, &view);
        QCOMPARE(placed.left(), view.width() - 1 - placed.right());
    }
};

ORVANTA_TEST_MAIN(TestRuntimeBootstrapView)
#include "test_runtime_bootstrap_view.moc"
