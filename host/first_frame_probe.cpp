/*
 * An application-wide filter watches every paint. With a click name, it clicks that button a
 * second after its first paint, then waits for a post-click paint of the target whose screen grab
 * shows content; without one, the target's first paint counts. It then prints memory and
 * mapped-library figures from /proc and exits unless told to stay.
 */
#include "first_frame_probe.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

// A user clicks a moment after the widget shows, not while the start-up's
// work after its first frame still runs.
constexpr int kClickAfterMs = 1000;

// Returns the first word after "name:" on a line of /proc status text, e.g. "VmHWM:   51234 kB"
// gives "51234"; gives "0" when the field is absent or the text is empty.
QByteArray statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0);
    return "0";
}

} // namespace

QStringList FirstFrameProbe::heavyLibraries(const QByteArray &maps)
{
    static const char *const kMarkers[] = {"libQt6WebEngine", "libQt6Quick", "libQt6Qml.",
                                           "libQt6OpenGL",    "libGLX_mesa", "libEGL_mesa",
                                           "_dri.so",         "libLLVM",     "libgallium"};
    QSet<QString> found;
    for (const QByteArray &line : maps.split('\n')) {
        // Only lines naming a mapped file hold a slash; anonymous mappings and ones such as [heap]
        // are skipped.
        const int slash = line.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QByteArray file = line.mid(slash + 1);
        for (const char *marker : kMarkers)
            if (file.contains(marker))
                found.insert(QString::fromLatin1(file));
    }
    QStringList names = found.values();
    names.sort();
    return names;
}

FirstFrameProbe::FirstFrameProbe(QString target, bool stay, QString click)
    : m_target(std::move(target)), m_click(std::move(click)), m_stay(stay)
{}

void FirstFrameProbe::installFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("ORVANTA_BENCH_FIRST_FRAME"))
        return;
    auto *probe = new FirstFrameProbe(qEnvironmentVariable("ORVANTA_BENCH_FIRST_FRAME"),
                                      qEnvironmentVariableIsSet("ORVANTA_BENCH_STAY"),
                                      qEnvironmentVariable("ORVANTA_BENCH_CLICK"));
    probe->setParent(qApp);
    qApp->installEventFilter(probe);
}

bool FirstFrameProbe::showsContent(QWidget *widget)
{
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    // A window that is not exposed or not on a screen cannot be grabbed; a height under 3 would
    // leave a third of zero rows.
    if (!window || !window->isExposed() || !window->screen() || widget->width() < 1 || widget->height() < 3)
        return false;
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    const QImage shot = window->screen()
                            ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height() / 3)
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (shot.isNull())
        return false;
    // Any pixel that differs from the top-left one means something other than a single flat fill
    // is on screen.
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (line[x] != first)
                return true;
    }
    return false;
}

bool FirstFrameProbe::eventFilter(QObject *watched, QEvent *event)
{
    // After the report, and for anything but a paint, the probe only passes the event on; it never
    // consumes one.
    if (event->type() != QEvent::Paint || m_done)
        return QObject::eventFilter(watched, event);
    if (m_click.isEmpty()) {
        if (m_target.isEmpty() || m_target == QLatin1String("1") || namedWidget(watched, m_target)) {
            m_done = true;
            // After this frame's paint has finished.
            QTimer::singleShot(0, this, [this] { report(); });
        }
    } else if (!m_clickPlanned) {
        // The click is planned once, on the first paint of the button or of a widget inside it.
        if (QWidget *button = namedWidget(watched, m_click)) {
            m_clickPlanned = true;
            clickLater(button);
        }
    } else if (m_clicked && !m_pending) {
        // One check is outstanding at a time: paints arriving while m_pending is set are not
        // looked at, and a check that finds no content leaves the next paint to try again.
        if (QWidget *frame = namedWidget(watched, m_target)) {
            // Looked at once this paint has reached the screen.
            m_pending = frame;
            QTimer::singleShot(0, this, [this] { checkContent(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

QWidget *FirstFrameProbe::namedWidget(QObject *watched, const QString &name) const
{
    // Walks from the painted object up through its parents, so a paint of any descendant of the
    // named widget finds it.
    for (QObject *o = watched; o; o = o->parent())
        if (o->objectName() == name && o->isWidgetType())
            return static_cast<QWidget *>(o);
    return nullptr;
}

void FirstFrameProbe::clickLater(QWidget *widget)
{
    // Guarded, because the button may be destroyed during the one-second wait.
    QPointer<QWidget> button(widget);
    QTimer::singleShot(kClickAfterMs, this, [this, button] {
        if (!button)
            return;
        const QPointF local = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(local);
        m_clicked = true;
        m_sinceClick.start();
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        if (button)
            QCoreApplication::sendEvent(button, &release);
    });
}

void FirstFrameProbe::checkContent()
{
    // Clearing m_pending lets the next paint of the target schedule a new check when this one sees
    // no content yet.
    QPointer<QWidget> frame = std::exchange(m_pending, nullptr);
    if (m_done || !frame || !showsContent(frame))
        return;
    m_done = true;
    // Nanoseconds to milliseconds, e.g. 123456789 ns is printed as 123.5 ms.
    m_clickToFrameMs = static_cast<double>(m_sinceClick.nsecsElapsed()) / 1e6;
    report();
}

void FirstFrameProbe::report()
{
    QFile file(QStringLiteral("/proc/self/status"));
    const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QFile maps(QStringLiteral("/proc/self/maps"));
    const QStringList heavy = heavyLibraries(maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray());
    std::printf("FIRST_FRAME\n");
    if (m_clickToFrameMs >= 0)
        std::printf("CLICK_TO_FRAME %.1f\n", m_clickToFrameMs);
    std::printf("RSS_ANON %s\nPEAK_RSS %s\nHEAVY_LIBS %s\n", statusField(status, "RssAnon").constData(),
                statusField(status, "VmHWM").constData(),
                heavy.isEmpty() ? "-" : qPrintable(heavy.join(QLatin1Char(','))));
    std::fflush(stdout);
    // Without ORVANTA_BENCH_STAY the event loop ends with code 0 right after the report is
    // flushed.
    if (!m_stay)
        QCoreApplication::exit(0);
}
