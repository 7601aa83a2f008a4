#pragma once
// The workspace tab's content column: the open chat's case card (or the
// workspace card when it has no case), "文件目录" and the file tree.
#include <QWidget>
#include <functional>

class CaseInfoCard;
class FileTreeView;
class QVBoxLayout;
class WorkspaceInfoCard;

class RightSidebarWorkspacePanel : public QWidget {
    Q_OBJECT
public:
    using FileOpen = std::function<void(const QString &path, const QString &name)>;

    explicit RightSidebarWorkspacePanel(FileOpen onFileOpen, QWidget *parent = nullptr);

    CaseInfoCard *caseCard() const { return m_caseCard; }
    WorkspaceInfoCard *workspaceCard() const { return m_workspaceCard; }
    FileTreeView *fileTree() const { return m_tree; }

private:
    CaseInfoCard *m_caseCard = nullptr;
    WorkspaceInfoCard *m_workspaceCard = nullptr;
    FileTreeView *m_tree = nullptr;
};
