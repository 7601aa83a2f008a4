/*
 * Fades a host widget's hover actions in and the widgets they replace out, and back again. The
 * host's event filter records whether the pointer is over it; refresh() combines that with the
 * pinned and enabled flags into a target of 0 or 1 and animates m_shown toward it, or jumps there
 * when animations are frozen. apply() gives each revealed widget m_shown as its opacity and each
 * concealed one 1 − m_shown. Clicks and visibility follow the target rather than the animated
 * value, so a fading widget already has its final input state.
 */
#include "ui/widgets/hover_reveal.h"

#include "ui/look/motion.h"
#include "ui/look/theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace ui {

HoverReveal::HoverReveal(QWidget *host) : QObject(host), m_host(host)
{
    host->setAttribute(Qt::WA_Hover);
    host->installEventFilter(this);
    m_hovered = host->underMouse();
    m_animation.setDuration(theme::metrics::kHoverFadeMs);
    // Each animation step reapplies the current value to every entry.
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { apply(value.toDouble()); });
}

namespace {
// A hidden action keeps its place, so the row does not shift.
void retainSpace(QWidget *widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}
} // namespace

void HoverReveal::addRevealed(QWidget *widget)
{
    retainSpace(widget);
    auto *effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    // apply() right away so a late addition matches the current state: a concealed widget added
    // while fully revealed gets opacity 0 and is hidden.
    m_entries.push_back({widget, effect, true});
    apply(m_shown);
}

void HoverReveal::addConcealed(QWidget *widget)
{
    retainSpace(widget);
    auto *effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    m_entries.push_back({widget, effect, false});
    apply(m_shown);
}

void HoverReveal::setPinned(bool pinned)
{
    m_pinned = pinned;
    refresh();
}

void HoverReveal::setEnabled(bool enabled)
{
    m_enabled = enabled;
    refresh();
}

bool HoverReveal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            m_hovered = true;
            refresh();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            m_hovered = false;
            refresh();
            break;
        default:
            break;
        }
    }
    // The filter only observes; every event still reaches the host.
    return QObject::eventFilter(watched, event);
}

void HoverReveal::refresh()
{
    const double target = m_enabled && (m_hovered || m_pinned) ? 1.0 : 0.0;
    // An unchanged target returns here, so repeated Enter and HoverEnter events neither restart
    // the fade nor emit the signal twice.
    if (target == m_target)
        return;
    m_target = target;
    m_animation.stop();
    if (animationsFrozen()) {
        apply(target);
    } else {
        // Starting from m_shown instead of 0 or 1 lets a reversal mid-fade carry on from the
        // current opacity.
        m_animation.setStartValue(m_shown);
        m_animation.setEndValue(target);
        m_animation.start();
    }
    Q_EMIT revealedChanged(target > 0.5);
}

void HoverReveal::apply(double shown)
{
    m_shown = shown;
    for (Entry &e : m_entries) {
        if (!e.widget)
            continue;
        const double opacity = e.revealed ? shown : 1.0 - shown;
        e.effect->setOpacity(opacity);
        // Fully shown, the widget paints directly: the effect's offscreen copy
        // costs a pixmap per paint and is left out of QWidget::render().
        e.effect->setEnabled(opacity < 1.0);
        // Only what is (becoming) visible takes the pointer.
        const bool takesInput = e.revealed ? m_target > 0.5 : m_target < 0.5;
        e.widget->setAttribute(Qt::WA_TransparentForMouseEvents, !takesInput);
        // A widget hides only once transparent and out of input: a revealed one fading out at 0.4
        // stays visible but lets clicks through.
        e.widget->setVisible(opacity > 0.0 || takesInput);
    }
}

} // namespace ui
