#pragma once
// Menus in the kit's look, opened as tasks: the task finishes with the chosen
// entry's value, closed when the menu went away without a choice, or
// dismissed when its parent widget was deleted while it was open. No
// QMenu::exec(): nothing else runs inside the menu's own loop.
//
//     auto *menu = new ui::PopupMenu(this);
//     menu->addEntry(QStringLiteral("重命名"), int(Action::rename));
//     menu->addEntry(QStringLiteral("删除"), int(Action::remove), std::nullopt, ui::MenuEntryStyle::danger);
//     auto chosen = co_await ui::openMenu(menu, button->mapToGlobal(QPoint(0, button->height())));
//     if (!self || !chosen.answered())
//         co_return;
#include "ui/dialogs/dialog.h"
#include "ui/look/icon_name.h"

#include <QMenu>
#include <QRect>
#include <QVariant>
#include <functional>
#include <optional>

class QTimer;

namespace ui {

enum class MenuEntryStyle {
    normal,
    danger, // red text and icon ("删除")
};

class PopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit PopupMenu(QWidget *parent);

    // `value` comes back from openMenu; disable an entry through the action.
    QAction *addEntry(const QString &text, const QVariant &value, std::optional<IconName> icon = std::nullopt,
                      MenuEntryStyle style = MenuEntryStyle::normal);
    // An entry that runs `run` and leaves the menu open; openMenu does not
    // finish for it. `run` may close the menu itself.
    QAction *addStayOpenEntry(const QString &text, std::optional<IconName> icon, std::function<void()> run);
    // A disabled entry for work under way ("退出中..."): a turning spinner
    // where the icon goes.
    QAction *addBusyEntry(const QString &text);
    // A small grey line that cannot be chosen.
    QAction *addNote(const QString &text);
    void setWidthRange(int minimum, int maximum);

    // The global rectangle of the control the menu belongs to: a press there
    // closes the menu without reaching the control (openMenu sets it).
    void setAnchor(const QRect &globalRect) { m_anchor = globalRect; }

    // Whether choosing `action` leaves the menu open.
    static bool staysOpen(const QAction *action);

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool runStayOpen(QAction *action);

    bool m_pressedInside = false;   // a release counts only after a press on the menu
    bool m_translucent = false;     // corners transparent, else cut by a mask
    QTimer *m_busyFrames = nullptr; // repaints a busy entry's spinner
    QRect m_anchor;                 // the control the menu belongs to, global
};

// Opens `menu` at `globalPos` (moved into the window and the screen where
// it would stick out) and finishes when it closes; the value is the chosen
// action's data(). The menu is deleted afterwards. `anchor`, the global
// rectangle of the control the menu belongs to, is never covered by the
// menu, and a press on it only closes a kit menu.
QCoro::Task<DialogResult<QVariant>> openMenu(QMenu *menu, const QPoint &globalPos, const QRect &anchor = QRect());

} // namespace ui
