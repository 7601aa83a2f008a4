/*
 * The widget and the icon share phaseAt and paintArc. The phase comes from an elapsed-time clock
 * rather than a frame counter, so a late or skipped repaint never slows the turn. The widget's 16
 * ms timer only asks for repaints, and only while the widget is shown. The icon has no timer and
 * advances only when its owner repaints it.
 */
#include "ui/widgets/spinner.h"

#include "ui/look/motion.h"

#include <QIconEngine>
#include <QPainter>
#include <cmath>

namespace ui {
namespace {
constexpr int kFrameMs = 16;
constexpr double kTurnMs = 1000.0;
constexpr double kFrozenPhase = 0.125;

qreal phaseAt(const QElapsedTimer &clock)
{
    if (animationsFrozen())
        return kFrozenPhase;
    // The phase is the elapsed time modulo one turn, divided by one turn: at 2350 ms it is 350 /
    // 1000 = 0.35.
    return std::fmod(double(clock.elapsed()), kTurnMs) / kTurnMs;
}

void paintArc(QPainter &p, const QRectF &box, const QColor &color, qreal stroke, qreal t)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Half the stroke plus half a pixel keeps the antialiased round caps inside the box.
    const qreal inset = stroke / 2.0 + 0.5;
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    // The arc grows and shrinks while it turns.
    const qreal span = 80.0 + 180.0 * std::abs(std::sin(t * M_PI));
    // 90° is twelve o'clock in Qt's angles; subtracting t·360 moves the start clockwise.
    const qreal start = 90.0 - t * 360.0;
    // Qt takes angles in sixteenths of a degree, and a negative span draws clockwise from the
    // start.
    p.drawArc(ring, int(start * 16), int(-span * 16));
}

class SpinnerIconEngine : public QIconEngine {
public:
    explicit SpinnerIconEngine(const QColor &color) : m_color(color) { m_clock.start(); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // Square and a little inside the icon's box, as the drawn icons are.
        const int side = std::min(rect.width(), rect.height()) * 7 / 8;
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(rect).center());
        // paintArc changes the pen, brush and render hint of the caller's painter, so they are put
        // back afterwards.
        painter->save();
        paintArc(*painter, box, m_color, 2.0, phaseAt(m_clock));
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(), size), mode, state);
        return pm;
    }
    // The clone copies m_clock, so it continues from the same phase.
    QIconEngine *clone() const override { return new SpinnerIconEngine(*this); }
    QString key() const override { return QStringLiteral("ui::spinner"); }

private:
    QColor m_color;
    QElapsedTimer m_clock;
};
} // namespace

QIcon spinnerIcon(const QColor &color) { return QIcon(new SpinnerIconEngine(color)); }

Spinner::Spinner(int diameter, QWidget *parent)
    : QWidget(parent), m_color(theme::palette::primary), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(kFrameMs);
    // qOverload selects the no-argument update among QWidget's overloads.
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

qreal Spinner::phase() const { return phaseAt(m_clock); }

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintArc(p, QRectF(rect()), m_color, m_stroke, phase());
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // When animations are frozen, no timer runs; other repaints show kFrozenPhase.
    if (!animationsFrozen())
        m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden spinner queues no repaints.
    m_timer.stop();
}

} // namespace ui
