#pragma once
// The signed-in frame: the sidebar (from 920 px wide) beside the page of the
// current navigation item, the user menu, and the app-wide duties of its
// controller. Only the active page exists; chat and case chat share one chat
// host, kept while moving between the two.
#include "core/navigation/navigation_item.h"
#include "screens/main_navigation/main_navigation_controller.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class Sidebar;
class UpdateCardCorner;
class UserMenuAnchor;
namespace ui {
class RenderQueue;
}

class MainNavigationScreen : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    MainNavigationScreen(Callback onLogout, Callback onExitForUpdate,
                         MainNavigationServices services = MainNavigationServices::defaults(),
                         QWidget *parent = nullptr);
    ~MainNavigationScreen() override;

    // The faces the frame's first screen (sidebar, chat page) opens beyond
    // the application's font.
    static QList<QFont> firstScreenFaces();

    MainNavigationController *controller() const { return m_controller; }
    QWidget *activePage() const { return m_page.data(); }
    Sidebar *sidebar() const;
    // The manual update check card while it shows.
    bool isUpdateCheckShown() const { return m_showUpdateCheck; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void render();
    QWidget *buildPage(NavigationItem item);
    QCoro::Task<> openUserMenu();
    void showContactDialog();
    void openUserAgreement();
    void checkForUpdates(QWidget *menu);
    QCoro::Task<> showFeedbackDialog();
    // Builds the update reminder card (once).
    void addReminderCard();

    Callback m_onExitForUpdate;
    MainNavigationController *m_controller = nullptr;
    QHBoxLayout *m_row = nullptr;
    QPointer<Sidebar> m_sidebar;
    UserMenuAnchor *m_userMenu = nullptr;
    UpdateCardCorner *m_updateCards = nullptr;
    ui::RenderQueue *m_render = nullptr;
    QPointer<QWidget> m_page;
    std::optional<NavigationItem> m_pageItem;
    bool m_firstFrameSeen = false;
    bool m_reminderAdded = false;
    bool m_userMenuOpen = false;
    bool m_showUpdateCheck = false;
};
