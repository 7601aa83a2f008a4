/*
 * Renders widgets to images and compares them with reference PNGs. compareScreenshot checks the
 * fonts, renders and saves through saveScreenshot and renderWidget, checks for cut labels, and
 * then either writes the reference (when ORVANTA_UPDATE_SCREENSHOTS=1) or compares with
 * compareImages. renderWidget draws the widget, then its child windows, then the menus open over
 * it, because render() alone leaves those out. Failure pictures go under the screenshot
 * directory's failed folder, and a later match removes them. compareWithScreen compares what the
 * widget draws with a grab of the real screen instead of a stored file.
 */
#include "support/screenshot.h"

#include "support/test_paths.h"
#include "ui/look/motion.h"
#include "ui/look/theme.h"
#include "ui/widgets/own_label.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace testsupport {
namespace {

// The executable's file name with a leading "test_" cut off ("test_login" gives "login");
// saveScreenshot puts it first in every saved file's name.
QString testName()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.startsWith(QLatin1String("test_")))
        name = name.mid(5);
    return name;
}

// Only the value 1 turns on writing references; unset, 0 or text that is not a number compares
// instead.
bool updatingReferences() { return qEnvironmentVariableIntValue("ORVANTA_UPDATE_SCREENSHOTS") == 1; }

bool writeImage(const QImage &image, const QString &path)
{
    // The parent folder is made first because reference and failure paths nest one folder per
    // screen.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

// The faces the theme names (and the emoji face the fallback needs): a
// machine without one renders other pictures, so say which is missing.
QString missingFonts()
{
    // Built on the first call only; later calls return the same text without asking the font
    // database again.
    static const QString missing = [] {
        const QStringList have = QFontDatabase::families();
        QStringList absent;
        for (const char *family :
             {theme::font::kFamily, theme::font::kMonospace, theme::font::kMonospaceCjk, "Noto Color Emoji"}) {
            if (!have.contains(QString::fromLatin1(family)))
                absent << QString::fromLatin1(family);
        }
        // Empty when every face is present; otherwise compareScreenshot returns this text as its
        // failure.
        return absent.isEmpty() ? QString()
                                : QStringLiteral("font faces missing (install scripts/packages.txt): ") +
                                      absent.join(QStringLiteral(", "));
    }();
    return missing;
}

void settle(QWidget &widget)
{
    // Three rounds of posted events, event processing and layout activation, so that work one
    // round posts is handled by the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (widget.layout())
            widget.layout()->activate();
    }
}

// The largest difference of one channel between two pixels.
int channelDelta(QRgb a, QRgb b)
{
    // For example, (10,20,30,255) against (12,25,30,250) gives 5, the largest of the red, green,
    // blue and alpha differences.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

} // namespace

QString screenshotDirectory() { return testsupport::screenshotDir(); }

QString referenceScreenshotPath(const QString &screen, const QString &state, const QString &referenceDir)
{
    // An empty referenceDir means the test data's screens folder: screen "login" and state "empty"
    // give <testdata>/screens/login/empty.png.
    const QString root =
        referenceDir.isEmpty() ? testsupport::testDataDir() + QStringLiteral("/screens") : referenceDir;
    return root + QLatin1Char('/') + screen + QLatin1Char('/') + state + QStringLiteral(".png");
}

// Whether `popup` (a menu) opens over `window`: its parent lies there, or
// in a menu that does.
static bool opensOver(const QWidget *popup, const QWidget *window)
{
    // Each step moves to the parent of the window that holds the current widget, so a chain of
    // submenus is followed until it reaches `window` or a window that is not a popup.
    for (const QWidget *at = popup->parentWidget(); at; at = at->window()->parentWidget()) {
        if (at->window() == window)
            return true;
        if (at->window()->windowType() != Qt::Popup)
            return false;
    }
    // A popup whose chain of parents runs out is not over `window`.
    return false;
}

// The windows set into `parent`, each before the ones set in after it (which
// lie above it), and each before its own.
static void collectChildWindows(const QWindow *parent, QList<const QWindow *> &windows)
{
    // Depth first: a window is listed before its own children, and siblings keep the order of the
    // parent's children list.
    for (const QObject *child : parent->children())
        if (const auto *window = qobject_cast<const QWindow *>(child)) {
            windows << window;
            collectChildWindows(window, windows);
        }
}

// Widgets that are windows of their own set into `widget`'s window as child
// windows (a web page's view and its loading indicator) are not drawn by
// render(): they are drawn where their windows lie, lower ones first; then
// the menus open over it, as the user sees them, earlier ones first.
static void renderChildWindows(QWidget &widget, QImage &image)
{
    const QWindow *outer = widget.window()->windowHandle();
    // A widget that was never shown has no native window, so there are no child windows to draw.
    if (!outer)
        return;
    QList<const QWindow *> windows;
    collectChildWindows(outer, windows);
    QPainter painter(&image);
    for (const QWindow *handle : std::as_const(windows)) {
        // Each native window is matched back to the top-level widget that owns it; if several
        // match, the last one wins.
        QWidget *top = nullptr;
        for (QWidget *candidate : QApplication::topLevelWidgets())
            if (candidate->windowHandle() == handle)
                top = candidate;
        // Native windows without a widget, the widget's own window, and hidden ones are skipped.
        if (!top || top == widget.window() || !top->isVisible() || !handle->isVisible())
            continue;
        // The place goes through global coordinates, since the child window's position is known
        // only on screen.
        const QPoint at = widget.mapFromGlobal(handle->mapToGlobal(QPoint(0, 0)));
        // Windows wholly outside the widget's rectangle are not drawn.
        if (widget.rect().intersects(QRect(at, top->size())))
            top->render(&painter, at);
    }
    QList<QWidget *> popups;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        const QWindow *handle = top->windowHandle();
        // Only visible popups whose chain of parents leads to this widget's window are drawn, so
        // menus of other windows stay out.
        if (top->windowType() == Qt::Popup && top->isVisible() && handle && handle->isVisible() &&
            opensOver(top, widget.window()))
            popups << top;
    }
    // A submenu opens after, and over, its parent menu.
    std::stable_sort(popups.begin(), popups.end(),
                     [](const QWidget *a, const QWidget *b) { return opensOver(b, a) && !opensOver(a, b); });
    for (QWidget *popup : std::as_const(popups)) {
        // A popup's geometry is in screen coordinates, so it maps straight from global.
        const QPoint at = widget.mapFromGlobal(popup->geometry().topLeft());
        if (widget.rect().intersects(QRect(at, popup->size())))
            popup->render(&painter, at);
    }
}

QImage renderWidget(QWidget &widget, const QSize &size, qreal devicePixelRatio)
{
    // Animations are frozen before resizing, so the picture does not depend on the moment it is
    // taken.
    ui::setAnimationsFrozen(true);
    widget.resize(size);
    // Only a hidden top-level window is shown and waited for; a child widget is rendered as it is.
    if (widget.isWindow() && !widget.isVisible()) {
        widget.show();
        (void)QTest::qWaitForWindowExposed(&widget);
    }
    settle(widget);
    // The pixel size is the logical size times the ratio, rounded: 400x300 at 1.5 gives 600x450.
    const QSize pixels(int(std::lround(size.width() * devicePixelRatio)),
                       int(std::lround(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // The white fill is what shows wherever the widget leaves pixels transparent.
    image.fill(Qt::white);
    widget.render(&image);
    renderChildWindows(widget, image);
    // The ratio is set back to 1 so the image is measured in plain pixels, like a reference loaded
    // from file.
    image.setDevicePixelRatio(1.0);
    // Converted to non-premultiplied ARGB32 so that its pixel values compare directly with a PNG
    // read back.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QString compareImages(const QImage &actualIn, const QImage &referenceIn, const ScreenshotOptions &options,
                      const QString &diffPath)
{
    // Images of different sizes fail at once, and no diff image is written.
    if (actualIn.size() != referenceIn.size())
        return QStringLiteral("size %1x%2 differs from the reference's %3x%4")
            .arg(actualIn.width())
            .arg(actualIn.height())
            .arg(referenceIn.width())
            .arg(referenceIn.height());
    // Both images are converted so that every scanline reads as QRgb values in the same format.
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage reference = referenceIn.convertToFormat(QImage::Format_ARGB32);
    QImage diff(actual.size(), QImage::Format_ARGB32);
    qint64 differing = 0;
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const QRgb *r = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        QRgb *d = reinterpret_cast<QRgb *>(diff.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int delta = channelDelta(a[x], r[x]);
            worst = std::max(worst, delta);
            // A pixel counts only when its largest channel difference is above channelTolerance;
            // with a tolerance of 0, any change counts.
            if (delta > options.channelTolerance) {
                ++differing;
                d[x] = qRgb(255, 0, 0);
            } else {
                // The reference, faded, so the red marks stand out.
                const int grey = 200 + qGray(r[x]) / 5;
                d[x] = qRgb(grey, grey, grey);
            }
        }
    }
    // A defining element is compared strictly: the whole picture's share
    // would let it change unseen.
    QStringList regionFailures;
    const qreal scale = options.devicePixelRatio;
    for (const QRect &logical : options.definingRegions) {
        // Regions are given in logical pixels, scaled by the ratio and clipped to the image: 10,10
        // 20x20 at ratio 2 covers 20,20 40x40.
        const QRect region =
            QRectF(QPointF(logical.topLeft()) * scale, QSizeF(logical.size()) * scale).toAlignedRect() & actual.rect();
        qint64 inRegion = 0;
        // A QRect's bottom() and right() are inclusive, hence <=; a region clipped to nothing runs
        // no rows.
        for (int y = region.top(); y <= region.bottom(); ++y) {
            const QRgb *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
            const QRgb *r = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
            QRgb *d = reinterpret_cast<QRgb *>(diff.scanLine(y));
            for (int x = region.left(); x <= region.right(); ++x) {
                const int delta = channelDelta(a[x], r[x]);
                // Uses definingChannelTolerance instead of channelTolerance, and marks red over
                // the whole-picture marking.
                if (delta > options.definingChannelTolerance) {
                    ++inRegion;
                    d[x] = qRgb(255, 0, 0);
                }
            }
        }
        if (inRegion > 0)
            regionFailures << QStringLiteral("%1 pixels differ in the defining region %2,%3 %4x%5")
                                  .arg(inRegion)
                                  .arg(logical.x())
                                  .arg(logical.y())
                                  .arg(logical.width())
                                  .arg(logical.height());
    }
    // The divisor is at least 1, so an empty image does not divide by zero; 300 differing of
    // 120000 gives 0.0025.
    const double fraction = double(differing) / double(qMax<qint64>(1, qint64(actual.width()) * actual.height()));
    // A pass needs both a small enough share of differing pixels and no defining region with a
    // differing pixel.
    if (fraction <= options.maxDifferingFraction && regionFailures.isEmpty())
        return QString();
    // The diff image is written only on failure, and only when a path was given.
    if (!diffPath.isEmpty())
        writeImage(diff, diffPath);
    QString text = QStringLiteral("%1 of %2 pixels differ (largest channel difference %3)")
                       .arg(differing)
                       .arg(qint64(actual.width()) * actual.height())
                       .arg(worst);
    if (!regionFailures.isEmpty())
        text += QStringLiteral("; ") + regionFailures.join(QStringLiteral("; "));
    return text;
}

bool drawnWithoutEffects(const QWidget *widget)
{
    // Returns false as soon as the widget or any of its ancestors has an enabled graphics effect.
    for (const QWidget *at = widget; at; at = at->parentWidget())
        if (at->graphicsEffect() && at->graphicsEffect()->isEnabled())
            return false;
    return true;
}

ScreenshotOptions definedBy(std::initializer_list<const QWidget *> parts, const QWidget &shot,
                            ScreenshotOptions options)
{
    // A part's top-left is mapped into `shot`'s coordinates; Qt's mapTo needs `shot` among the
    // part's ancestors.
    for (const QWidget *part : parts)
        options.definingRegions << QRect(part->mapTo(&shot, QPoint(0, 0)), part->size());
    return options;
}

QImage shownOnScreen(const QRect &global)
{
    // Window id 0 grabs the whole primary screen, cut to the given global rectangle.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

QString compareWithScreen(QWidget &widget, int inset, const QString &name)
{
    // The inset trims every side: a 100x50 widget with inset 2 compares the 96x46 area at 2,2.
    const QRect inner = widget.rect().adjusted(inset, inset, -inset, -inset);
    const QImage drawn = widget.grab(inner).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage screen = shownOnScreen(QRect(widget.mapToGlobal(inner.topLeft()), inner.size()));
    ScreenshotOptions options;
    // Up to one percent of pixels may differ; the screen grab is the actual picture and the
    // widget's own drawing the reference, with no diff image.
    options.maxDifferingFraction = 0.01;
    const QString difference = compareImages(screen, drawn, options);
    // Callers try again until the screen catches up: a match takes away what
    // an earlier try left, so only a comparison that failed leaves pictures.
    const QString base = screenshotDirectory() + QStringLiteral("/failed/") + name;
    if (!difference.isEmpty()) {
        writeImage(screen, base + QStringLiteral(".screen.png"));
        writeImage(drawn, base + QStringLiteral(".drawn.png"));
    } else {
        QFile::remove(base + QStringLiteral(".screen.png"));
        QFile::remove(base + QStringLiteral(".drawn.png"));
    }
    return difference;
}

QImage saveScreenshot(QWidget &widget, const QSize &size, const QString &screen, const QString &state,
                      qreal devicePixelRatio)
{
    const QImage actual = renderWidget(widget, size, devicePixelRatio);
    writeImage(actual, screenshotDirectory() + QLatin1Char('/') + testName() + QLatin1Char('-') + screen +
                           QLatin1Char('-') + state + QStringLiteral(".png"));
    return actual;
}

QString compareScreenshot(QWidget &widget, const QSize &size, const QString &screen, const QString &state,
                          const ScreenshotOptions &options)
{
    // Missing fonts fail before anything is rendered or saved.
    if (const QString missing = missingFonts(); !missing.isEmpty())
        return missing;
    // Past the font check, the rendering is always saved under the test's name, whether or not it
    // matches.
    const QImage actual = saveScreenshot(widget, size, screen, state, options.devicePixelRatio);
    // A button, pill or chip drawn too narrow for its own label fails every picture it is in.
    if (const QStringList cut = ui::labelsCutUnder(&widget); !cut.isEmpty())
        return QStringLiteral("%1/%2 shows controls that cut their own label: %3")
            .arg(screen, state, cut.join(QStringLiteral("; ")));
    const QString dir = screenshotDirectory();
    const QString referencePath = referenceScreenshotPath(screen, state, options.referenceDir);
    // In update mode the rendering replaces the reference and the call passes without comparing.
    if (updatingReferences()) {
        if (!writeImage(actual, referencePath))
            return QStringLiteral("cannot write the reference ") + referencePath;
        qInfo("screenshot reference written: %s", qPrintable(referencePath));
        return QString();
    }

    // Failure pictures go under failed/<screen>/<state>, so each state keeps its own actual and
    // diff.
    const QString failedBase = dir + QStringLiteral("/failed/") + screen + QLatin1Char('/') + state;
    const QString actualPath = failedBase + QStringLiteral(".actual.png");
    const QString diffPath = failedBase + QStringLiteral(".diff.png");
    const QImage reference(referencePath);
    // A missing or unreadable reference fails, and the actual picture is left to inspect or
    // promote.
    if (reference.isNull()) {
        writeImage(actual, actualPath);
        return QStringLiteral("no reference %1 (actual: %2); run with ORVANTA_UPDATE_SCREENSHOTS=1 to write it")
            .arg(referencePath, actualPath);
    }
    const QString difference = compareImages(actual, reference, options, diffPath);
    if (difference.isEmpty()) {
        // A match removes failure pictures an earlier run left.
        QFile::remove(actualPath);
        QFile::remove(diffPath);
        return QString();
    }
    // On a mismatch the actual picture is written next to the diff that compareImages already
    // wrote.
    writeImage(actual, actualPath);
    return QStringLiteral("screenshot %1/%2 does not match its reference: %3\n  reference: %4\n  actual:    %5\n"
                          "  diff:      %6")
        .arg(screen, state, difference, referencePath, actualPath, diffPath);
}

} // namespace testsupport
