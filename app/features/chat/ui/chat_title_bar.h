#pragma once
// The chat page's title bar, 40 px on white with a thin line under it: the
// new-chat button ("新建聊天"), a short divider, the session's title on one
// line, and at the right the toggle of the right sidebar ("关闭侧边栏" /
// "打开侧边栏"). A new chat outside any case has neither divider nor toggle.
#include <QWidget>

namespace ui {
class ElidedLabel;
class IconButton;
} // namespace ui

class ChatTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit ChatTitleBar(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // The divider and the sidebar toggle.
    void setSidebarControlsShown(bool shown);
    void setSidebarVisible(bool visible);
    ui::IconButton *newChatButton() const { return m_newChat; }
    ui::IconButton *sidebarToggle() const { return m_toggle; }

Q_SIGNALS:
    void newChatRequested();
    void sidebarToggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::IconButton *m_newChat = nullptr;
    QWidget *m_divider = nullptr;
    ui::ElidedLabel *m_title = nullptr;
    ui::IconButton *m_toggle = nullptr;
};
