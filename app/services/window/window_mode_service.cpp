/*
 * Follows one top-level window through an event filter and debounces its moves, resizes and state
 * changes into one save through a single-shot timer. Each save writes the frame's corner and outer
 * size into Preferences. On restore the numbers are read back and planWindowRestore decides
 * against the current displays. The plan is then applied by moving, by resizing through
 * resizeOuter, or by maximising. State changes also become WindowModeEvent signals. Nothing
 * touches a window until initialize has set one.
 */
#include "services/window/window_mode_service.h"

#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace {

constexpr int kSaveDelayMs = 500;

// Absent keys and values that do not convert to a number both come back empty, which makes
// SavedWindowGeometry::isValid reject the whole geometry.
std::optional<double> readNumber(const PreferenceKey<double> &key)
{
    const QVariant value = Preferences::value(key.key());
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

QString text(const std::optional<double> &v) { return v ? QString::number(*v, 'g', 12) : QStringLiteral("null"); }
QString text(const QPointF &p) { return QStringLiteral("(%1, %2)").arg(text(p.x()), text(p.y())); }

ScreenRect toScreenRect(const QRect &r)
{
    // Right and bottom are x + width and y + height, matching ScreenRect's exclusive edges;
    // QRect::right() would be one pixel short.
    return {double(r.x()), double(r.y()), double(r.x()) + r.width(), double(r.y()) + r.height()};
}

// The frame's extra size around the client area (zero before the window manager decorates it).
QSize frameExtra(const QWidget &window)
{
    const QSize extra = window.frameGeometry().size() - window.size();
    // A negative difference in either direction gives a size Qt calls invalid, and the extra is
    // then taken as zero.
    return extra.isValid() ? extra : QSize(0, 0);
}

void resizeOuter(QWidget &window, const QSizeF &outer)
{
    const QSize extra = frameExtra(window);
    // Example: an outer size of 1280x720 with a frame adding 2x32 resizes the client area to
    // 1278x688, so the frame ends up at the saved outer size.
    window.resize(qRound(outer.width()) - extra.width(), qRound(outer.height()) - extra.height());
}

} // namespace

WindowModeService &WindowModeService::instance()
{
    static WindowModeService *service = new WindowModeService(); // lives as long as the process
    return *service;
}

WindowModeService::WindowModeService()
{
    m_saveTimer = new QTimer(this);
    // Every scheduleSave call restarts this single-shot timer, so a stream of moves saves once,
    // 500 ms after the last of them.
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setTimerType(Qt::PreciseTimer);
    m_saveTimer->setInterval(kSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &WindowModeService::saveWindowState);
}

void WindowModeService::initialize(QWidget *window)
{
    // A different window drops the filter from the old one and clears m_listening, so the filter
    // is installed on the new one below. A null argument keeps the current window.
    if (window && window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        m_listening = false;
    }
    if (!m_window)
        return;
    if (!m_listening) {
        m_window->installEventFilter(this);
        m_listening = true;
    }
    // A top-level window is resizable and maximisable already; only the limits change.
    m_window->setMinimumSize(int(kWindowMinExtent), int(kWindowMinExtent));
    m_window->setMaximumSize(int(kWindowMaxExtent), int(kWindowMaxExtent));
}

bool WindowModeService::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        scheduleSave();
        break;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        const Qt::WindowStates now = m_window->windowState();
        const bool wasMin = before.testFlag(Qt::WindowMinimized);
        const bool isMin = now.testFlag(Qt::WindowMinimized);
        const bool wasMax = before.testFlag(Qt::WindowMaximized);
        const bool isMax = now.testFlag(Qt::WindowMaximized);
        // The branches are exclusive and checked in this order, so leaving the minimised state
        // reports restored even if the window comes back maximised. Minimising saves nothing, and
        // leaving maximised saves but emits no event.
        if (isMin && !wasMin) {
            Q_EMIT windowEvent(WindowModeEvent::minimized);
        } else if (wasMin && !isMin) {
            Q_EMIT windowEvent(WindowModeEvent::restored);
            scheduleSave();
        } else if (isMax && !wasMax) {
            scheduleSave();
            Q_EMIT windowEvent(WindowModeEvent::maximized);
        } else if (wasMax && !isMax) {
            scheduleSave();
        }
        break;
    }
    default:
        break;
    }
    // The base result is false, so the window still handles every event as usual.
    return QObject::eventFilter(watched, event);
}

void WindowModeService::scheduleSave() { m_saveTimer->start(); }

bool WindowModeService::hasPendingSave() const { return m_saveTimer->isActive(); }

void WindowModeService::saveCurrentState()
{
    // Stopping first keeps the pending timer from firing a second save afterwards.
    m_saveTimer->stop();
    saveWindowState();
}

void WindowModeService::saveWindowState()
{
    // A failed save leaves the previous values; nothing here may fail the caller.
    try {
        if (QWidget *window = m_window.data()) {
            const bool maximized = window->isMaximized();
            // The maximised flag is written on every save. The corner and size are written only
            // for a normal, visible window whose frame is at least 480 both ways, so a maximised
            // window keeps the last normal geometry.
            Preferences::set(prefs::windowMaximized, maximized);
            if (!maximized && !window->isMinimized() && window->isVisible()) {
                const QRect frame = window->frameGeometry();
                if (frame.width() >= kWindowMinExtent && frame.height() >= kWindowMinExtent) {
                    Preferences::set(prefs::windowX, double(frame.x()));
                    Preferences::set(prefs::windowY, double(frame.y()));
                    Preferences::set(prefs::windowWidth, double(frame.width()));
                    Preferences::set(prefs::windowHeight, double(frame.height()));
                }
            }
        }
    } catch (...) {
    }
    // Emitted after a swallowed exception too.
    Q_EMIT stateSaved();
}

QList<ScreenRect> WindowModeService::displayRects()
{
    QList<ScreenRect> rects;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!screen)
            continue;
        // The available area leaves out panels and task bars; the full geometry is the fallback
        // when it is empty.
        QRect area = screen->availableGeometry();
        if (area.isEmpty())
            area = screen->geometry();
        if (!area.isEmpty())
            rects.append(toScreenRect(area));
    }
    // The primary display's area is added without the emptiness check, so the list is non-empty
    // whenever a primary screen exists.
    if (rects.isEmpty()) {
        if (QScreen *primary = QGuiApplication::primaryScreen()) {
            QRect area = primary->availableGeometry();
            if (area.isEmpty())
                area = primary->geometry();
            rects.append(toScreenRect(area));
        }
    }
    return rects;
}

SavedWindowGeometry WindowModeService::readSavedGeometry()
{
    SavedWindowGeometry saved;
    saved.x = readNumber(prefs::windowX);
    saved.y = readNumber(prefs::windowY);
    saved.width = readNumber(prefs::windowWidth);
    saved.height = readNumber(prefs::windowHeight);
    saved.maximized = Preferences::get(prefs::windowMaximized, false);
    return saved;
}

bool WindowModeService::restoreWindowState()
{
    try {
        const SavedWindowGeometry saved = readSavedGeometry();
        AppLogger::info(QStringLiteral("[WindowMode] restoreWindowState: (%1, %2, %3x%4) maximized=%5")
                            .arg(text(saved.x), text(saved.y), text(saved.width), text(saved.height),
                                 saved.maximized ? QStringLiteral("true") : QStringLiteral("false")));
        const QList<ScreenRect> displays = displayRects();
        QStringList listed;
        for (const ScreenRect &d : displays)
            listed.append(d.toString());
        AppLogger::info(QStringLiteral("[WindowMode] detected %1 display(s): [%2]")
                            .arg(displays.size())
                            .arg(listed.join(QStringLiteral(", "))));
        const WindowRestorePlan plan = planWindowRestore(saved, displays);
        if (plan.target) {
            if (plan.clamped)
                AppLogger::info(QStringLiteral("[WindowMode] saved position out of screen, clamped to ") +
                                text(*plan.target));
            else
                AppLogger::info(QStringLiteral("[WindowMode] saved position is visible: ") + text(*plan.target));
        }
        // The plan is made and logged first; without a window nothing is applied.
        QWidget *window = m_window.data();
        if (!window)
            return false;
        // Moving before maximising makes the window maximise on the target display.
        if (plan.target)
            window->move(plan.target->toPoint());
        if (plan.maximize) {
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
            AppLogger::info(QStringLiteral("[WindowMode] window maximized"));
        } else if (plan.centreDefault) {
            // Resized first so the frame size read next is the new one; that frame is then centred
            // on the available area of the window's screen, or of the primary one.
            resizeOuter(*window, plan.size);
            QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                QRect frame(QPoint(), window->frameGeometry().size());
                frame.moveCenter(screen->availableGeometry().center());
                window->move(frame.topLeft());
            }
            AppLogger::info(QStringLiteral("[WindowMode] no valid saved geometry, centred at default size 1280x720"));
        } else {
            // Reached only with a target, since a plan without one has centreDefault or maximize
            // set.
            resizeOuter(*window, plan.size);
            window->move(plan.target->toPoint());
            AppLogger::info(QStringLiteral("[WindowMode] position restored to %1, size=%2x%3")
                                .arg(text(*plan.target), text(plan.size.width()), text(plan.size.height())));
        }
    } catch (...) {
    }
    return false;
}

void WindowModeService::hideWindow()
{
    // Emitted before hiding, even when no window is set.
    Q_EMIT windowEvent(WindowModeEvent::hidden);
    if (m_window)
        m_window->hide();
}

void WindowModeService::showAndFocusWindow()
{
    if (QWidget *window = m_window.data()) {
        // Clearing only the minimised flag keeps a maximised state that was set before minimising.
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    }
    Q_EMIT windowEvent(WindowModeEvent::shown);
}
