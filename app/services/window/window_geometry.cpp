/*
 * Implements the pure geometry rules from the header. A window counts as visible when a quarter of
 * its area, or a 60-pixel horizontal strip, lies on one display. Otherwise clampToNearestDisplay
 * picks a display and pins the window's corner onto it. planWindowRestore turns the saved numbers
 * into a plan: the saved place, a clamped place, maximising, or the centred default. Nothing here
 * reads screens or preferences; callers pass in the display list.
 */
#include "services/window/window_geometry.h"

#include <algorithm>
#include <limits>

namespace {

// The overlap of two rectangles; none when it is empty.
std::optional<ScreenRect> intersection(const ScreenRect &a, const ScreenRect &b)
{
    // Right and bottom are exclusive, so rectangles that only touch, such as (0,0,100,100) and
    // (100,0,200,100), give left == right and count as no overlap.
    const ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom)
        return std::nullopt;
    return r;
}

double area(const ScreenRect &r) { return r.width() * r.height(); }

QString number(double v) { return QString::number(v, 'g', 12); }

} // namespace

QString ScreenRect::toString() const
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(number(left), number(top), number(right), number(bottom));
}

bool isWindowVisible(const ScreenRect &window, const QList<ScreenRect> &displays)
{
    if (displays.isEmpty())
        return true;
    const double windowArea = area(window);
    for (const ScreenRect &display : displays) {
        const std::optional<ScreenRect> overlap = intersection(window, display);
        if (!overlap)
            continue;
        // A window of zero area skips this test and relies on the strip test below. Example:
        // window (1800,100)-(2800,900) on display (0,0)-(1920,1080) overlaps 120 x 800 = 96000 of
        // 800000, short of 200000, so it falls through.
        if (windowArea > 0 && area(*overlap) >= windowArea * 0.25)
            return true;
        const double left = std::clamp(window.left, display.left, display.right);
        const double right = std::clamp(window.right, display.left, display.right);
        // Continuing the example, the edges clamp to 1800 and 1920, a 120-pixel strip, so the
        // window counts as visible.
        if (right - left >= 60)
            return true;
    }
    return false;
}

QPointF clampToNearestDisplay(const ScreenRect &window, const QList<ScreenRect> &displays)
{
    if (displays.isEmpty())
        return {window.left, window.top};
    const double centreX = (window.left + window.right) / 2;
    const double centreY = (window.top + window.bottom) / 2;
    const ScreenRect *best = &displays.first();
    // An overlapping display scores its overlap area, which is positive. The others score minus
    // the squared centre distance, so any overlap beats every distance, and the strict comparison
    // keeps the first of equal scores.
    double bestScore = -std::numeric_limits<double>::infinity();
    for (const ScreenRect &display : displays) {
        double score = 0;
        if (const std::optional<ScreenRect> overlap = intersection(window, display)) {
            score = area(*overlap);
        } else {
            const double dx = centreX - (display.left + display.right) / 2;
            const double dy = centreY - (display.top + display.bottom) / 2;
            score = -(dx * dx + dy * dy);
        }
        if (score > bestScore) {
            bestScore = score;
            best = &display;
        }
    }
    // When the window is wider than the display, maxLeft falls to the display's left edge and the
    // window's left edge is pinned there. Example: window 1280x720 at (-3000,200) on
    // (0,0)-(1920,1080) gives maxLeft 640 and maxTop 360, so the result is (0,200).
    const double maxLeft = std::clamp(best->right - window.width(), best->left, best->right);
    const double maxTop = std::clamp(best->bottom - window.height(), best->top, best->bottom);
    return {std::clamp(window.left, best->left, maxLeft), std::clamp(window.top, best->top, maxTop)};
}

bool SavedWindowGeometry::isValid() const
{
    if (!x || !y || !width || !height)
        return false;
    const auto inRange = [](double v) { return v > -50000 && v < 50000; };
    return inRange(*x) && inRange(*y) && *width >= kWindowMinExtent && *height >= kWindowMinExtent;
}

WindowRestorePlan planWindowRestore(const SavedWindowGeometry &saved, const QList<ScreenRect> &displays)
{
    WindowRestorePlan plan;
    if (saved.isValid()) {
        const ScreenRect window{*saved.x, *saved.y, *saved.x + *saved.width, *saved.y + *saved.height};
        if (isWindowVisible(window, displays)) {
            plan.target = QPointF(*saved.x, *saved.y);
        } else {
            plan.target = clampToNearestDisplay(window, displays);
            plan.clamped = true;
        }
    }
    if (saved.maximized) {
        plan.maximize = true;
    } else if (!plan.target) {
        plan.centreDefault = true;
        plan.size = kDefaultWindowSize;
    } else {
        plan.size = QSizeF(*saved.width, *saved.height);
    }
    return plan;
}
