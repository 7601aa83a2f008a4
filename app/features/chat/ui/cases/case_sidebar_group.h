#pragma once
// "案件" in the sidebar: the cases, newest first, each expanding into its
// chat sessions, filtered by the sidebar's search text. What it shows is
// CaseSidebarViewState; what its rows do is in case_actions. It keeps only
// whether the whole group is folded (open at start).
#include "features/chat/controllers/case_actions.h"
#include "features/chat/controllers/case_sidebar_view_state.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class CaseRow;
class CaseSessionRow;
class QLabel;
class QVBoxLayout;
namespace ui {
class IconButton;
class PopupMenu;
class RenderQueue;
} // namespace ui

class CaseSidebarGroup : public QWidget {
    Q_OBJECT
public:
    explicit CaseSidebarGroup(const QString &searchQuery = QString(), QWidget *parent = nullptr);

    // The sidebar's search text as typed.
    void setSearchQuery(const QString &query);
    // How a session's new name is asked for (the sidebar's rename dialog);
    // without one "重命名" does nothing.
    void setRenamePrompt(SessionRenamePrompt prompt) { m_renamePrompt = std::move(prompt); }

    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    const CaseSidebarViewState &viewState() const { return m_view; }

    // The rows as shown, top to bottom (tests).
    QList<CaseRow *> caseRows() const;
    QList<CaseSessionRow *> sessionRows() const;
    QWidget *headerAddButton() const;
    QWidget *collapseButton() const;
    QWidget *addCaseRow() const { return m_addCase; }
    QWidget *noMatchNote() const { return m_noMatch; }

    // The actions behind the rows (also what the menus run).
    void createCase();
    void editCase(const CaseInfo &info);
    void deleteCase(const CaseInfo &info);
    void renameSession(const ChatHistorySession &session);
    void deleteSession(const QString &caseId, const ChatHistorySession &session);

    // Renders now instead of on the next turn of the event loop (tests).
    void renderNow();

private:
    void build();
    void render();
    CaseRow *caseRowFor(const QString &caseId);
    CaseSessionRow *sessionRowFor(const QString &caseId, const QString &key);
    QLabel *emptyNoteFor(const QString &caseId);
    void openCaseMenu(CaseRow *row);
    void openSessionMenu(CaseSessionRow *row);
    void openRowMenu(ui::PopupMenu *menu, QWidget *anchor, std::function<void(bool)> pin,
                     std::function<void(QString)> onChosen);

    QString m_query;
    bool m_collapsed = false;
    ui::RenderQueue *m_render = nullptr;
    CaseSidebarViewState m_view;
    SessionRenamePrompt m_renamePrompt;
    ui::IconButton *m_toggle = nullptr;
    ui::IconButton *m_add = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_noMatch = nullptr;
    QWidget *m_addCase = nullptr;
    QHash<QString, CaseRow *> m_caseRows;
    QHash<QString, CaseSessionRow *> m_sessionRows;
    QHash<QString, QLabel *> m_emptyNotes;
};
