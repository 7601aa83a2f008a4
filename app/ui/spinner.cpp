/*
 * Draws an arc that turns once a second, growing and shrinking as it goes. A 16 ms timer only
 * requests repaints, and each paint reads the angle from a clock started at construction, so a
 * late tick skips no part of the turn. The timer runs only between show and hide, and does not
 * start while animationsFrozen() holds.
 */
#include "ui/spinner.h"

#include "ui/motion.h"

#include <QPainter>
#include <cmath>

namespace ui {
namespace {
constexpr int kFrameMs = 16;
constexpr double kTurnMs = 1000.0;
constexpr double kFrozenPhase = 0.125;
} // namespace

Spinner::Spinner(int diameter, QWidget *parent)
    : QWidget(parent), m_color(theme::palette::primary), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(kFrameMs);
    // qOverload<> picks the argument-less update() slot from QWidget's overloads.
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Spinner::setStrokeWidth(qreal width)
{
    m_stroke = width;
    update();
}

void Spinner::setDiameter(int diameter)
{
    m_diameter = diameter;
    setFixedSize(diameter, diameter);
    update();
}

qreal Spinner::phase() const
{
    if (animationsFrozen())
        return kFrozenPhase;
    return std::fmod(double(m_clock.elapsed()), kTurnMs) / kTurnMs;
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const qreal inset = m_stroke / 2.0 + 0.5;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal t = phase();
    // The arc grows and shrinks while it turns.
    const qreal span = 80.0 + 180.0 * std::abs(std::sin(t * M_PI));
    const qreal start = 90.0 - t * 360.0;
    // drawArc counts in sixteenths of a degree, and a negative span runs clockwise. At t = 0.25
    // the arc starts at 0° and spans 80 + 180 × sin 45° ≈ 207°.
    p.drawArc(ring, int(start * 16), int(-span * 16));
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!animationsFrozen())
        m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace ui
