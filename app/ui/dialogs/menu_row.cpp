/*
 * Builds a menu entry from a widget row that stands in a menu as a QWidgetAction's widget. The
 * constructor sets up a horizontal layout, and the caller fills it through addText and addCheck.
 * addTo wraps the row in an action and keeps that action. A release inside the row then triggers
 * the action and closes each menu that encloses the row. The row paints a rounded grey fill only
 * while the pointer is over it, and a click does nothing until addTo has been called.
 */
#include "ui/dialogs/menu_row.h"

#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidgetAction>

namespace ui {

MenuRow::MenuRow(int height, QWidget *parent) : QWidget(parent), m_row(new QHBoxLayout(this))
{
    // WA_Hover makes entering and leaving repaint the row, so the highlight in paintEvent appears
    // and goes as underMouse changes.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedHeight(height);
    setFont(theme::font::ui(theme::font::kBody));
    m_row->setContentsMargins(12, 0, 12, 0);
    m_row->setSpacing(8);
}

QLabel *MenuRow::addText(const QString &text)
{
    auto *label = new QLabel(text, this);
    setTextRole(label, {theme::font::ui(theme::font::kBody), theme::palette::textBody});
    m_row->addWidget(label, 1);
    return label;
}

void MenuRow::addCheck()
{
    auto *check = new QLabel(this);
    check->setObjectName(QStringLiteral("menuRowCheck"));
    check->setPixmap(
        ui::iconPixmap("check"_icon, theme::palette::greenCheck, theme::metrics::kIconSmall, devicePixelRatioF()));
    m_row->addWidget(check);
}

QAction *MenuRow::addTo(QMenu *menu, const QString &text, const QVariant &value, bool checked)
{
    auto *action = new QWidgetAction(menu);
    action->setText(text);
    action->setData(value);
    // Only a checked row is made checkable, so an unchecked one carries no check state at all.
    action->setCheckable(checked);
    action->setChecked(checked);
    // The action takes the row as its widget; the menu shows the row in place of a text entry.
    action->setDefaultWidget(this);
    m_action = action;
    menu->addAction(action);
    return action;
}

void MenuRow::paintEvent(QPaintEvent *)
{
    // Off hover nothing is drawn, so the menu's own background shows through.
    if (!underMouse())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(fill, QColor(theme::palette::fillGrey));
}

void MenuRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press inside that is dragged out and released does nothing, and neither does a click on a
    // row that was never added through addTo.
    if (!rect().contains(event->position().toPoint()) || !m_action)
        return;
    // Triggered first, so the menu's answer is set when it hides.
    QPointer<QWidgetAction> action = m_action;
    action->trigger();
    // The trigger's handler may delete the action, and the row with it, so the row stops before it
    // touches parentWidget.
    if (!action)
        return;
    // The menu this entry sits in and, for a submenu, the menus it opened from.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *menu = qobject_cast<QMenu *>(w))
            menu->close();
}

} // namespace ui
