// The window service's geometry rules, as tables.
#include "services/window/window_geometry.h"
#include "support/test_main.h"

// QTest data columns need these types registered as metatypes.
Q_DECLARE_METATYPE(ScreenRect)
Q_DECLARE_METATYPE(QList<ScreenRect>)
Q_DECLARE_METATYPE(SavedWindowGeometry)
Q_DECLARE_METATYPE(std::optional<QPointF>)

namespace {
// Converts an origin and size into the two corners ScreenRect holds.
ScreenRect rect(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }
const ScreenRect kMain = rect(0, 0, 1920, 1080);
// The same display as kMain with its top 25 px down.
const ScreenRect kMainBelowMenuBar{0, 25, 1920, 1080};
// Two displays side by side with a gap between them, equally far from x = 1500.
const ScreenRect kLeft = rect(0, 0, 1000, 1000);
// The displays leave a gap from 1000 to 2000, and their centres at 500 and 2500 are each 1000 from
// x = 1500.
const ScreenRect kRight = rect(2000, 0, 1000, 1000);

SavedWindowGeometry saved(std::optional<double> x, std::optional<double> y, std::optional<double> w,
                          std::optional<double> h, bool maximized = false)
{
    return {x, y, w, h, maximized};
}
} // namespace

class TestWindowGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void visibility_data()
    {
        QTest::addColumn<ScreenRect>("window");
        QTest::addColumn<QList<ScreenRect>>("displays");
        QTest::addColumn<bool>("visible");
        // With no displays known, every window counts as visible.
        QTest::newRow("no displays known") << rect(90000, 90000, 800, 600) << QList<ScreenRect>{} << true;
        QTest::newRow("fully on the display") << rect(100, 100, 800, 600) << QList{kMain} << true;
        // The window spans 1900 to 2700, so 20 px of width overlap, and 20 × 600 = 12000 is below
        // a quarter of the 480000 area.
        QTest::newRow("20 px at the right edge") << rect(1900, 100, 800, 600) << QList{kMainBelowMenuBar} << false;
        // 200 × 600 = 120000 is exactly a quarter of 800 × 600, and that boundary counts as
        // visible.
        QTest::newRow("exactly a quarter of the area") << rect(1720, 100, 800, 600) << QList{kMain} << true;
        // Overlap 800 x 80 is under a quarter, but 800 px of width stay reachable.
        QTest::newRow("mostly below, wide overlap") << rect(100, 1000, 800, 600) << QList{kMain} << true;
        // The 59 and 60 px rows have overlap areas (11800 and 12000) well under a quarter of
        // 160000, so 60 px of overlapping width alone decides visibility.
        QTest::newRow("59 px wide sliver") << rect(1861, 100, 800, 200) << QList{kMain} << false;
        QTest::newRow("60 px wide sliver") << rect(1860, 100, 800, 200) << QList{kMain} << true;
        // A window that only touches the display's edge has no overlap.
        QTest::newRow("touching edge only") << rect(1920, 100, 800, 600) << QList{kMain} << false;
        QTest::newRow("off every display") << rect(5000, 5000, 800, 600) << QList{kLeft, kRight} << false;
        // Half on a display that is gone, half on the main one.
        QTest::newRow("half on the remaining display") << rect(-400, 100, 800, 600) << QList{kMain} << true;
        QTest::newRow("on the second display") << rect(2100, 100, 800, 600) << QList{kLeft, kRight} << true;
    }
    void visibility()
    {
        QFETCH(ScreenRect, window);
        QFETCH(QList<ScreenRect>, displays);
        QFETCH(bool, visible);
        QCOMPARE(isWindowVisible(window, displays), visible);
    }

    void clampToNearest_data()
    {
        QTest::addColumn<ScreenRect>("window");
        QTest::addColumn<QList<ScreenRect>>("displays");
        QTest::addColumn<QPointF>("topLeft");
        QTest::newRow("no displays keeps the corner")
            << rect(5000, 6000, 800, 600) << QList<ScreenRect>{} << QPointF(5000, 6000);
        // The window is moved left until its right edge meets 1920: 1920 − 800 = 1120, and y 100
        // already lies inside.
        QTest::newRow("slipped off the right edge")
            << rect(1900, 100, 800, 600) << QList{kMainBelowMenuBar} << QPointF(1120, 100);
        // The top is clamped to the display's top at 25.
        QTest::newRow("above the top") << rect(100, -900, 800, 600) << QList{kMainBelowMenuBar} << QPointF(100, 25);
        // It is clamped to 1920 − 800 = 1120 and 1080 − 600 = 480.
        QTest::newRow("far away bottom-right") << rect(5000, 5000, 800, 600) << QList{kMain} << QPointF(1120, 480);
        QTest::newRow("far away top-left") << rect(-9000, -9000, 800, 600) << QList{kMain} << QPointF(0, 0);
        // When the window is larger than the display, its top-left corner goes to the display's
        // corner.
        QTest::newRow("larger than the display") << rect(3000, 50, 2500, 1500) << QList{kMain} << QPointF(0, 0);
        // Equally far from both: the display reported first wins.
        QTest::newRow("tie, left reported first")
            << rect(1300, 400, 400, 200) << QList{kLeft, kRight} << QPointF(600, 400);
        QTest::newRow("tie, right reported first")
            << rect(1300, 400, 400, 200) << QList{kRight, kLeft} << QPointF(2000, 400);
        // With the centre at 1600, the right display is nearer.
        QTest::newRow("nearer centre wins") << rect(1400, 400, 400, 200) << QList{kLeft, kRight} << QPointF(2000, 400);
        // Overlap beats distance: a sliver on the left display outranks a nearer centre.
        QTest::newRow("largest overlap wins") << rect(990, 400, 1000, 200) << QList{kLeft, kRight} << QPointF(0, 400);
    }
    void clampToNearest()
    {
        QFETCH(ScreenRect, window);
        QFETCH(QList<ScreenRect>, displays);
        QFETCH(QPointF, topLeft);
        QCOMPARE(clampToNearestDisplay(window, displays), topLeft);
    }

    void restorePlan_data()
    {
        QTest::addColumn<SavedWindowGeometry>("stored");
        QTest::addColumn<QList<ScreenRect>>("displays");
        QTest::addColumn<std::optional<QPointF>>("target");
        QTest::addColumn<bool>("clamped");
        QTest::addColumn<bool>("maximize");
        QTest::addColumn<bool>("centreDefault");
        QTest::addColumn<QSizeF>("size");
        const QList<ScreenRect> main{kMain};
        const std::optional<QPointF> none;
        // Nothing stored gives no target, the centred default and a 1280 × 720 size.
        QTest::newRow("nothing stored") << SavedWindowGeometry{} << main << none << false << false << true
                                        << QSizeF(1280, 720);
        QTest::newRow("visible place") << saved(100, 50, 900, 700) << main << std::optional(QPointF(100, 50)) << false
                                       << false << false << QSizeF(900, 700);
        QTest::newRow("off-screen place is clamped")
            << saved(1900, 100, 800, 600) << QList{kMainBelowMenuBar} << std::optional(QPointF(1120, 100)) << true
            << false << false << QSizeF(800, 600);
        // 479 is below the accepted size in either dimension, so the whole stored place is dropped
        // for the default.
        QTest::newRow("width 479") << saved(100, 100, 479, 600) << main << none << false << false << true
                                   << QSizeF(1280, 720);
        QTest::newRow("height 479") << saved(100, 100, 800, 479) << main << none << false << false << true
                                    << QSizeF(1280, 720);
        // An x of 50000 is rejected outright, while a y of −49999 is accepted and then clamped to
        // the display's top at 0.
        QTest::newRow("x of 50000") << saved(50000, 100, 800, 600) << main << none << false << false << true
                                    << QSizeF(1280, 720);
        QTest::newRow("y just inside -50000") << saved(100, -49999, 800, 600) << main << std::optional(QPointF(100, 0))
                                              << true << false << false << QSizeF(800, 600);
        // A missing dimension also falls back to the default.
        QTest::newRow("height missing") << saved(100, 100, 800, std::nullopt) << main << none << false << false << true
                                        << QSizeF(1280, 720);
        // A maximised window keeps its valid place as the target but gets no size.
        QTest::newRow("maximised at its place")
            << saved(100, 50, 900, 700, true) << main << std::optional(QPointF(100, 50)) << false << true << false
            << QSizeF();
        // Maximising still applies when the place is rejected, and it is not centred.
        QTest::newRow("maximised without a valid place")
            << saved(50000, 50, 900, 700, true) << main << none << false << true << false << QSizeF();
    }
    void restorePlan()
    {
        QFETCH(SavedWindowGeometry, stored);
        QFETCH(QList<ScreenRect>, displays);
        QFETCH(std::optional<QPointF>, target);
        QFETCH(bool, clamped);
        QFETCH(bool, maximize);
        QFETCH(bool, centreDefault);
        QFETCH(QSizeF, size);
        const WindowRestorePlan plan = planWindowRestore(stored, displays);
        QCOMPARE(plan.target, target);
        QCOMPARE(plan.clamped, clamped);
        QCOMPARE(plan.maximize, maximize);
        QCOMPARE(plan.centreDefault, centreDefault);
        QCOMPARE(plan.size, size);
    }
};

ORVANTA_TEST_MAIN(TestWindowGeometry)
#include "test_window_geometry.moc"
