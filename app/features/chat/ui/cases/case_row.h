#pragma once
// One case of the sidebar group: the expansion arrow, a folder icon and the
// name (accent red when selected); while the pointer is over it or its menu
// is open, "新建对话" and the more-actions button. A tap elsewhere selects it.
#include "features/chat/controllers/case_sidebar_view_state.h"

#include <QWidget>

class QLabel;
namespace ui {
class ElidedLabel;
class HoverReveal;
class IconButton;
} // namespace ui

class CaseRow : public QWidget {
    Q_OBJECT
public:
    explicit CaseRow(QWidget *parent = nullptr);

    void bind(const CaseSidebarCaseRow &row);
    const CaseInfo &info() const { return m_row.info; }
    bool isSelected() const { return m_row.selected; }
    bool isExpanded() const { return m_row.expanded; }
    QString nameText() const;
    QWidget *arrowButton() const;
    QWidget *newChatButton() const;
    QWidget *moreButton() const;
    // The actions stay shown while the menu is open.
    void setMenuOpen(bool open);
    bool areActionsShown() const;

Q_SIGNALS:
    void tapped();
    void toggleRequested();
    void newChatRequested();
    void menuRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    CaseSidebarCaseRow m_row;
    ui::IconButton *m_arrow = nullptr;
    QLabel *m_folder = nullptr;
    ui::ElidedLabel *m_name = nullptr;
    ui::IconButton *m_newChat = nullptr;
    ui::IconButton *m_more = nullptr;
    ui::HoverReveal *m_reveal = nullptr;
    bool m_hovered = false;
};
