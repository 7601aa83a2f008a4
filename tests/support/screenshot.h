#pragma once
// Screenshot tests: a widget rendered at a fixed size and device pixel ratio
// (offscreen, 96 dpi, kit animations frozen) is compared with the reference
// tests/data/screens/<screen>/<state>.png.
//
//   ORVANTA_VERIFY_SCREENSHOT(view, QSize(800, 600), "expert_store", "empty");
//
// Every render is also written to build/<preset>/screenshots/<test>-<screen>-<state>.png.
// On a mismatch the actual image and a diff image (differing pixels in red)
// go to build/<preset>/screenshots/failed/ and the failure names both paths.
// ORVANTA_UPDATE_SCREENSHOTS=1 in the environment writes the references
// instead (review them before committing).
//
// The whole picture is compared with a tolerance for font rasterising noise,
// under which a small element can change unseen (a hover's two buttons are
// some 40 pixels). A state whose defining element is small names where it is
// drawn; there no pixel may differ:
//
//   ORVANTA_VERIFY_SCREENSHOT(window, size, "case_sidebar_group", "hover",
//                             testsupport::definedBy({row->moreButton()}, window));
#include "support/qt_test.h"
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <initializer_list>

class QWidget;

namespace testsupport {

struct ScreenshotOptions {
    qreal devicePixelRatio = 1.0;
    // A pixel differs when one channel differs by more than this.
    int channelTolerance = 24;
    // The share of differing pixels still accepted (font rasterising noise).
    double maxDifferingFraction = 0.0005;
    // Where the references are; empty: tests/data/screens.
    QString referenceDir;
    // Where the state's defining elements are drawn (logical pixels of the
    // picture): a pixel there differs when one channel differs by more than
    // definingChannelTolerance, and none may.
    QList<QRect> definingRegions;
    int definingChannelTolerance = 8;
};

// Whether `widget` is drawn as it is, not through an effect of its own or of
// a parent (a fade still under way), which a picture leaves out.
bool drawnWithoutEffects(const QWidget *widget);

// Options whose defining regions are where `parts` are drawn in `shot`.
ScreenshotOptions definedBy(std::initializer_list<const QWidget *> parts, const QWidget &shot,
                            ScreenshotOptions options = {});

// `widget` laid out at `size` (logical pixels) and rendered on white.
QImage renderWidget(QWidget &widget, const QSize &size, qreal devicePixelRatio = 1.0);

// Renders and compares; an empty text on a match, else what failed and where
// the images are.
QString compareScreenshot(QWidget &widget, const QSize &size, const QString &screen, const QString &state,
                          const ScreenshotOptions &options = {});

// Compares two images as compareScreenshot does; writes a diff image to
// `diffPath` when they differ and it is not empty. Empty text on a match.
QString compareImages(const QImage &actual, const QImage &reference, const ScreenshotOptions &options,
                      const QString &diffPath = QString());

// Renders and writes the picture under screenshots/ without comparing (for
// states that cannot be fixed, such as a page that shows the current time).
QImage saveScreenshot(QWidget &widget, const QSize &size, const QString &screen, const QString &state,
                      qreal devicePixelRatio = 1.0);

// What the X server shows of `global`: the screen's picture, as the user sees
// it (windows over windows), not a render of the widgets.
QImage shownOnScreen(const QRect &global);

// Compares what the screen shows where `widget` lies with the widget drawn by
// itself, its rounded corners (`inset` wide) left out and 1 % of the pixels
// allowed to differ (a text field's caret blinks): empty text when the screen
// shows it. A failure writes both pictures under screenshots/failed/ as
// `<name>.{screen,drawn}.png`.
QString compareWithScreen(QWidget &widget, int inset, const QString &name);

QString screenshotDirectory();
QString referenceScreenshotPath(const QString &screen, const QString &state, const QString &referenceDir = QString());

inline QString screenshotName(const char *name) { return QString::fromUtf8(name); }
inline QString screenshotName(const QString &name) { return name; }

} // namespace testsupport

#define ORVANTA_VERIFY_SCREENSHOT(widget, size, screen, state, ...)                                                    \
    do {                                                                                                               \
        const QString orvantaShotFailure_ =                                                                            \
            testsupport::compareScreenshot((widget), (size), testsupport::screenshotName(screen),                      \
                                           testsupport::screenshotName(state) __VA_OPT__(, ) __VA_ARGS__);             \
        if (!orvantaShotFailure_.isEmpty())                                                                            \
            QFAIL(qPrintable(orvantaShotFailure_));                                                                    \
    } while (false)
