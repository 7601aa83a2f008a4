/*
 * Draws a rounded track and, over it, either a bar filling the given share of the track or, while
 * the value is unset, a segment sweeping from left to right once every 1.4 s. A 16 ms timer
 * repaints only while the widget is visible, indeterminate and animations are not frozen;
 * setValue, showEvent and hideEvent keep that timer in step. The clock started at construction
 * gives the sweep's phase, and with animations frozen the segment stays at one fixed phase.
 */
#include "ui/widgets/linear_progress.h"

#include "ui/look/motion.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {
namespace {
constexpr double kCycleMs = 1400.0;
// Phase used when animations are frozen, so every still frame shows the segment at the same place.
constexpr double kFrozenPhase = 0.3;
constexpr double kSegment = 0.35; // share of the track the moving bar covers
} // namespace

LinearProgress::LinearProgress(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(m_height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // About 60 frames a second; each timeout only schedules an update, and paintEvent reads the
    // clock for the position.
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void LinearProgress::setValue(std::optional<double> value)
{
    // NaN compares false both ways, so std::clamp would pass it through unchanged; it is shown as
    // an empty bar instead.
    if (value && std::isnan(*value))
        value = 0.0;
    // Out-of-range values are clamped, e.g. 1.4 fills the whole track and -0.2 fills none; nullopt
    // switches to the sweep.
    m_value = value ? std::optional(std::clamp(*value, 0.0, 1.0)) : std::nullopt;
    updateTimer();
    update();
}

void LinearProgress::setColors(const QColor &track, const QColor &bar)
{
    m_track = track;
    m_bar = bar;
    update();
}

void LinearProgress::setBarHeight(int height)
{
    m_height = height;
    setFixedHeight(height);
    update();
}

void LinearProgress::updateTimer()
{
    // A determinate bar repaints through setValue, so the timer runs only while the segment moves.
    if (isVisible() && !m_value && !animationsFrozen())
        m_timer.start();
    else
        m_timer.stop();
}

void LinearProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2.0;
    p.setBrush(m_track);
    p.drawRoundedRect(track, radius, radius);
    QRectF bar = track;
    if (m_value) {
        bar.setWidth(track.width() * *m_value);
    } else {
        // With width 200, phase 0.5 gives start (0.5 × 1.35 − 0.35) × 200 = 65, a segment from 65
        // to 135; phase 0 puts it wholly left of the track and phase 1 wholly right.
        const double phase =
            animationsFrozen() ? kFrozenPhase : std::fmod(double(m_clock.elapsed()), kCycleMs) / kCycleMs;
        // The segment enters at the left and leaves at the right.
        const double start = (phase * (1.0 + kSegment) - kSegment) * track.width();
        // Intersecting with the track trims the segment at either end, and leaves a zero-width
        // rectangle when it lies entirely outside.
        bar = QRectF(start, 0, kSegment * track.width(), track.height()).intersected(track);
    }
    // Nothing to fill: a value of 0, or the segment outside the track at the start or end of a
    // cycle.
    if (bar.width() <= 0)
        return;
    p.setClipRect(bar);
    p.setBrush(m_bar);
    // Rounded at the ends of the track; the clip cuts the moving segment.
    p.drawRoundedRect(m_value ? bar : QRectF(bar.left() - radius, 0, bar.width() + 2 * radius, bar.height()), radius,
                      radius);
}

void LinearProgress::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restarts the sweep if the bar is still indeterminate.
    updateTimer();
}

void LinearProgress::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // No repaints while hidden.
    m_timer.stop();
}

} // namespace ui
