#pragma once
// The left column of the main frame: product name, version and environment
// badge; the navigation rows; the search field; the case area; "你的聊天"
// with its rows; the user menu anchor in the footer. Collapsed it is a narrow
// column of icons. Everything shown comes from the shared providers; every
// action goes through sidebar_actions.
#include <QPointer>
#include <QWidget>
#include <functional>

class CaseSidebarGroup;
class QAction;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SessionRow;
class SidebarBody;
struct ChatHistorySession;
namespace ui {
class IconButton;
template <typename T>
class KeyedListModel;
} // namespace ui

class Sidebar : public QWidget {
    Q_OBJECT
public:
    Sidebar(QWidget *userMenu, std::function<void()> onToggleCollapsed, bool collapsed, QWidget *parent = nullptr);
    ~Sidebar() override;

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void render();
    void makeCaseGroup();
    void renderChatHistory();
    void openSessionMenu(SessionRow *row);

    QPointer<QWidget> m_userMenu;
    std::function<void()> m_onToggleCollapsed;
    bool m_collapsed = false;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QList<QWidget *> m_navRows;
    SidebarBody *m_body = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_searchClear = nullptr;
    QWidget *m_caseArea = nullptr;
    QWidget *m_addFirstCase = nullptr;
    CaseSidebarGroup *m_caseGroup = nullptr;
    QWidget *m_historySection = nullptr;
    ui::IconButton *m_historyFold = nullptr;
    ui::KeyedListModel<ChatHistorySession> *m_historyModel = nullptr;
};
