#pragma once
// The geometry rules of the window service as pure functions: whether a saved
// window rectangle is still visible on the attached displays, where to move it
// when it is not, and what restoring a saved geometry should do.
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

// A rectangle in global screen coordinates (right and bottom exclusive).
struct ScreenRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    QString toString() const;
    bool operator==(const ScreenRect &) const = default;
};

inline constexpr double kWindowMinExtent = 480;
inline constexpr double kWindowMaxExtent = 10000;
inline constexpr QSizeF kDefaultWindowSize{1280, 720};

// True when no display is known, when at least a quarter of the window's area
// lies on one display, or when clamping its left and right edges into one
// display's horizontal range leaves at least 60 pixels.
bool isWindowVisible(const ScreenRect &window, const QList<ScreenRect> &displays);

// The window's new top-left corner on the display it overlaps most (or, when
// it overlaps none, whose centre is nearest to its centre; ties go to the
// display reported first), clamped so that it fits on that display where it can.
QPointF clampToNearestDisplay(const ScreenRect &window, const QList<ScreenRect> &displays);

// The stored geometry; each number may be absent.
struct SavedWindowGeometry {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    bool maximized = false;

    // All four numbers present, x and y strictly inside ±50000, both extents at least 480.
    bool isValid() const;
};

// What restoring does: move to `target` when one is given, then maximise, or
// else take the default size centred (no target) or the saved size at the target.
struct WindowRestorePlan {
    std::optional<QPointF> target;
    bool clamped = false; // the saved place was off-screen and was moved onto a display
    bool maximize = false;
    bool centreDefault = false;
    QSizeF size; // the outer size to apply (default or saved)

    bool operator==(const WindowRestorePlan &) const = default;
};

WindowRestorePlan planWindowRestore(const SavedWindowGeometry &saved, const QList<ScreenRect> &displays);
