#include "ui/dialogs/popup_menu.h"

#include "core/util/next_signal.h"
#include "ui/dialogs/menu_shadow.h"
#include "ui/look/icons.h"
#include "ui/look/motion.h"
#include "ui/look/theme.h"
#include "ui/look/window_compositing.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/spinner.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <utility>

namespace ui {
namespace {

constexpr const char *kDangerProperty = "uiDanger";
constexpr const char *kStayOpenProperty = "uiStayOpen";
constexpr int kCornerRadius = 8;

// Where a menu may lie: its window (it would otherwise stick out below the
// window's bottom edge, as the user menu does) within the screen.
QRect menuBounds(const QMenu *menu, const QPoint &globalPos)
{
    QRect bounds;
    if (const QWidget *owner = menu->parentWidget(); owner && owner->window()->isVisible())
        bounds = owner->window()->geometry();
    if (const QScreen *screen = QGuiApplication::screenAt(globalPos))
        bounds = bounds.isNull() ? screen->availableGeometry() : bounds.intersected(screen->availableGeometry());
    return bounds;
}

// Where a menu of `size` asked for at `globalPos` opens: moved into its
// bounds where it would stick out, then off `anchor` (the control it belongs
// to) where that move put it over it: above the anchor, else below, else on
// the side with more room. A second press on the anchor then lands on the
// anchor, never on one of the menu's entries.
QPoint placeMenu(const QMenu *menu, const QPoint &globalPos, const QSize &size, const QRect &anchor)
{
    const QRect bounds = menuBounds(menu, globalPos);
    if (bounds.isEmpty())
        return globalPos;
    const auto fit = [](int at, int extent, int low, int high) {
        return extent >= high - low ? low : std::clamp(at, low, high - extent);
    };
    QPoint at(fit(globalPos.x(), size.width(), bounds.left(), bounds.right() + 1),
              fit(globalPos.y(), size.height(), bounds.top(), bounds.bottom() + 1));
    if (!anchor.isValid() || !QRect(at, size).intersects(anchor))
        return at;
    const int roomAbove = anchor.top() - bounds.top();
    const int roomBelow = bounds.bottom() - anchor.bottom();
    if (size.height() <= roomAbove || (size.height() > roomBelow && roomAbove >= roomBelow))
        at.setY(anchor.top() - size.height());
    else
        at.setY(anchor.bottom() + 1);
    return at;
}

class MenuWatch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

} // namespace

PopupMenu::PopupMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("popupMenu"));
    // Rounded corners: transparent where a compositor shows what lies
    // behind; elsewhere they would come out black, so a mask cuts them.
    m_translucent = translucentWindowsShowThrough();
    if (m_translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::FramelessWindowHint);
    // The window manager's shadow would be square; this one has the corners' shape.
    setWindowFlag(Qt::NoDropShadowWindowHint);
    MenuShadow::attach(this, kCornerRadius);
    setFont(theme::font::ui(theme::font::kBody));
    setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %5px; padding: 4px; }"
                                 "QMenu::item { padding: 8px 14px; border-radius: 6px; }"
                                 "QMenu::item:selected { background: %3; }"
                                 "QMenu::item:disabled { color: %4; }"
                                 "QMenu::separator { height: 1px; background: %2; margin: 4px 6px; }"
                                 "QMenu::icon { padding-left: 10px; }")
                      .arg(theme::palette::white.css(), theme::palette::border.css(), theme::palette::fillGrey.css(),
                           theme::palette::textHint.css(), QString::number(kCornerRadius)));
    // The entries' text colour comes from the palette, not the style sheet,
    // so a danger entry can turn it red (initStyleOption).
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        pal.setColor(role, theme::palette::textBody);
    setPalette(pal);
}

QAction *PopupMenu::addEntry(const QString &text, const QVariant &value, std::optional<IconName> iconName,
                             MenuEntryStyle style)
{
    QAction *action = addAction(text);
    action->setData(value);
    const bool danger = style == MenuEntryStyle::danger;
    const QColor color = danger ? QColor(theme::palette::redDanger) : QColor(theme::palette::textSecondary);
    if (iconName)
        action->setIcon(ui::icon(*iconName, color));
    action->setProperty(kDangerProperty, danger);
    return action;
}

QAction *PopupMenu::addStayOpenEntry(const QString &text, std::optional<IconName> iconName, std::function<void()> run)
{
    QAction *action = addEntry(text, QVariant(), iconName);
    action->setProperty(kStayOpenProperty, true);
    connect(action, &QAction::triggered, this, [run = std::move(run)] {
        if (run)
            run();
    });
    return action;
}

bool PopupMenu::staysOpen(const QAction *action) { return action && action->property(kStayOpenProperty).toBool(); }

// QMenu closes on every chosen entry; these entries are triggered here instead.
bool PopupMenu::runStayOpen(QAction *action)
{
    if (!staysOpen(action) || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

void PopupMenu::resizeEvent(QResizeEvent *event)
{
    QMenu::resizeEvent(event);
    if (m_translucent)
        return;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void PopupMenu::mousePressEvent(QMouseEvent *event)
{
    m_pressedInside = rect().contains(event->position().toPoint());
    // A press on the menu's own control only closes the menu: handed on to
    // the control, it would open the menu again.
    if (!m_pressedInside && m_anchor.contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    QMenu::mousePressEvent(event);
}

void PopupMenu::mouseReleaseEvent(QMouseEvent *event)
{
    const bool pressedInside = std::exchange(m_pressedInside, false);
    if (pressedInside && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        runStayOpen(actionAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}

void PopupMenu::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && runStayOpen(activeAction())) {
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

QAction *PopupMenu::addBusyEntry(const QString &text)
{
    QAction *action = addAction(text);
    action->setIcon(spinnerIcon());
    action->setEnabled(false);
    if (!m_busyFrames && !animationsFrozen()) {
        m_busyFrames = new QTimer(this);
        m_busyFrames->setInterval(16);
        connect(m_busyFrames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_busyFrames->start();
    }
    return action;
}

QAction *PopupMenu::addNote(const QString &text)
{
    QAction *action = addAction(text);
    action->setEnabled(false);
    return action;
}

void PopupMenu::setWidthRange(int minimum, int maximum)
{
    setMinimumWidth(minimum);
    setMaximumWidth(maximum);
}

void PopupMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    if (action->property(kDangerProperty).toBool()) {
        for (QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
            option->palette.setColor(role, theme::palette::redDanger);
    }
}

QCoro::Task<DialogResult<QVariant>> openMenu(QMenu *menu, const QPoint &globalPos, const QRect &anchor)
{
    DialogResult<QVariant> result;
    if (!menu)
        co_return result;
    struct State {
        QPointer<QAction> chosen;
        bool done = false;
        bool dismissed = false;
    };
    auto state = std::make_shared<State>();
    MenuWatch watch;
    QPointer<MenuWatch> watcher(&watch);
    QPointer<QMenu> guarded(menu);
    auto finish = [state, watcher](bool dismissed) {
        if (state->done)
            return;
        state->done = true;
        state->dismissed = dismissed;
        // Queued: `triggered` follows `aboutToHide` in the same call, and a
        // deleted parent finishes its destruction before the caller resumes.
        if (watcher)
            QMetaObject::invokeMethod(watcher.data(), &MenuWatch::ended, Qt::QueuedConnection);
    };
    QObject::connect(menu, &QMenu::triggered, &watch, [state](QAction *action) {
        if (!PopupMenu::staysOpen(action))
            state->chosen = action;
    });
    QObject::connect(menu, &QMenu::aboutToHide, &watch, [finish] { finish(false); });
    QObject::connect(menu, &QObject::destroyed, &watch, [finish] { finish(true); });
    if (auto *kitMenu = qobject_cast<PopupMenu *>(menu))
        kitMenu->setAnchor(anchor);
    // Its shadow is drawn in the window under it.
    windowOverlaysProvider().get().add(menu, OverlayKind::covering);
    menu->popup(placeMenu(menu, globalPos,
                          menu->sizeHint().boundedTo(menu->maximumSize()).expandedTo(menu->minimumSize()), anchor));

    co_await nextSignal(&watch, &MenuWatch::ended);
    if (state->dismissed || !guarded) {
        result.status = DialogStatus::dismissed;
        co_return result;
    }
    if (state->chosen) {
        result.status = DialogStatus::answered;
        result.value = state->chosen->data();
    } else {
        result.status = DialogStatus::closed;
    }
    guarded->deleteLater();
    co_return result;
}

} // namespace ui

#include "popup_menu.moc"
