/*
 * Shows a pop-up panel on a translucent layer over the whole window and awaits its answer as a
 * coroutine. PopupLayer takes the panel as its child, follows the window's size through an event
 * filter, and reports a dismissal on Escape or on a press outside the panel. openAutomationPopup
 * turns the panel's chosen signal, a dismissal or the layer's destruction into one result, and
 * deletes the layer. It then resumes the caller through a queued signal on a local watcher object.
 */
#include "features/tasks/ui/automation_popup_panel.h"

#include "core/util/next_signal.h"
#include "ui/look/motion.h"
#include "ui/look/theme.h"
#include "ui/shell/shell_providers.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

namespace {

constexpr int kFadeInMs = 120;
// A much lighter barrier than a dialog's: the dialog stays readable behind.
constexpr theme::Color kBarrier = theme::palette::black.withOpacity(0x14 / 255.0);

class PopupLayer : public QWidget {
    Q_OBJECT
public:
    PopupLayer(QWidget *window, AutomationPopupPanel *panel, QPoint topLeft, const QString &label)
        : QWidget(window), m_panel(panel)
    {
        setObjectName(QStringLiteral("automationPopupLayer"));
        setAccessibleName(label);
        // Presses on the barrier are not passed on to the window beneath.
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::StrongFocus);
        panel->setParent(this);
        panel->move(topLeft);
        window->installEventFilter(this);
        // Covers the whole window; eventFilter keeps it covering after each resize.
        setGeometry(window->rect());
        raise();
        windowOverlaysProvider().get().add(this, ui::OverlayKind::covering);
        show();
        panel->show();
        // Takes keyboard focus so Escape reaches keyPressEvent.
        setFocus(Qt::PopupFocusReason);
        fadeIn();
    }

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(kBarrier));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // A press that reaches the layer inside the panel's rectangle does nothing; any other
        // press, or any press once the panel is gone, dismisses.
        if (!m_panel || !m_panel->geometry().contains(event->position().toPoint()))
            Q_EMIT dismissed();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            Q_EMIT dismissed();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void fadeIn()
    {
        // With animations frozen the layer shows at once, with no effect.
        if (ui::animationsFrozen())
            return;
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0);
        setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", this);
        fade->setDuration(kFadeInMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // Drawn without the effect once shown: it would only cost repaints.
        connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

    QPointer<AutomationPopupPanel> m_panel;
};

class PopupWatch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

} // namespace

QCoro::Task<std::optional<QString>> openAutomationPopup(QWidget *anchor, AutomationPopupPanel *panel, QPoint topLeft,
                                                        QString barrierLabel)
{
    // With no anchor or window no layer would take the panel, so it is deleted here and the caller
    // gets nothing.
    if (!anchor || !anchor->window()) {
        delete panel;
        co_return std::nullopt;
    }
    struct State {
        std::optional<QString> value;
        bool done = false;
    };
    // Shared so that the copies of end held by three connections all see one state.
    auto state = std::make_shared<State>();
    PopupWatch watch;
    QPointer<PopupWatch> watcher(&watch);
    QPointer<PopupLayer> layer = new PopupLayer(anchor->window(), panel, topLeft, barrierLabel);
    // The first of chosen, dismissed or destroyed wins; later calls return at once, such as the
    // destroyed signal that follows the deleteLater after a choice.
    auto end = [state, layer, watcher](std::optional<QString> value) {
        if (state->done)
            return;
        state->done = true;
        state->value = std::move(value);
        if (layer)
            layer->deleteLater();
        // Queued: whatever closed the pop-up finishes before the caller resumes.
        if (watcher)
            QMetaObject::invokeMethod(watcher.data(), &PopupWatch::ended, Qt::QueuedConnection);
    };
    // Connections use the local watch as their context, so they are dropped when the coroutine
    // frame ends.
    QObject::connect(panel, &AutomationPopupPanel::chosen, &watch, [end](const QString &value) { end(value); });
    QObject::connect(layer.data(), &PopupLayer::dismissed, &watch, [end] { end(std::nullopt); });
    QObject::connect(layer.data(), &QObject::destroyed, &watch, [end] { end(std::nullopt); });
    // Suspends until ended fires; the watch lives in the coroutine frame, which stays alive while
    // suspended.
    co_await nextSignal(&watch, &PopupWatch::ended);
    co_return state->value;
}

#include "automation_popup_panel.moc"
