#pragma once
// The right sidebar's two tabs: the workspace ("当前案件" with a special-folder
// icon while the open chat belongs to a case, else "当前工作区") and "技能结果".
#include "features/chat/providers/right_sidebar_state.h"
#include "ui/look/icon_name.h"

#include <QAbstractButton>
#include <optional>

class RightSidebarTabButton : public QAbstractButton {
    Q_OBJECT
public:
    RightSidebarTabButton(ui::IconName icon, const QString &text, QWidget *parent = nullptr);

    void setContent(ui::IconName icon, const QString &text);
    void setActive(bool active);
    bool isActive() const { return m_active; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::IconName m_icon;
    bool m_active = false;
};

class RightSidebarTabBar : public QWidget {
    Q_OBJECT
public:
    explicit RightSidebarTabBar(QWidget *parent = nullptr);

    RightSidebarTabButton *workspaceTab() const { return m_workspace; }
    RightSidebarTabButton *resultTab() const { return m_result; }

private:
    RightSidebarTabButton *m_workspace = nullptr;
    RightSidebarTabButton *m_result = nullptr;
};
