#pragma once
// The panel at the right edge of the chat: the workspace tab (case or
// workspace card, file tree, preview tabs) and the skill-result tab (history
// of result cards, detail of the selected one). It takes no inputs: all it
// shows is application-wide state, so every chat screen's sidebar shows the
// same. Its width (rightSidebarWidthProvider, 300..900) is set by dragging
// its left edge and given up, down to 300, while the page it stands in is too
// narrow for it (fitPage); the tree column beside open previews (120..360, 180 at
// first) by dragging the divider. The host shows it while
// rightSidebarVisibleProvider is true and deletes it when hidden, which
// forgets the tree column's width.
#include <QWidget>

class FilePreviewPanel;
class QStackedLayout;
class RightSidebarDragStrip;
class RightSidebarResultPanel;
class RightSidebarTabBar;
class RightSidebarWorkspacePanel;

class ChatRightSidebar : public QWidget {
    Q_OBJECT
public:
    explicit ChatRightSidebar(QWidget *parent = nullptr);

    RightSidebarTabBar *tabBar() const { return m_tabBar; }
    RightSidebarWorkspacePanel *workspacePanel() const { return m_workspace; }
    FilePreviewPanel *previewPanel() const { return m_preview; }
    RightSidebarResultPanel *resultPanel() const { return m_result; }
    RightSidebarDragStrip *edgeStrip() const { return m_edge; }
    RightSidebarDragStrip *splitStrip() const { return m_split; }
    double treeColumnWidth() const { return m_treeColumnWidth; }
    // Whether the workspace tab shows previews beside the tree.
    bool showsPreviews() const;

    // A file tapped in the tree: the default application or a preview tab.
    void openFile(const QString &path, const QString &name);
    // The page's width and what its main column needs beside the sidebar;
    // until told, the sidebar takes the width dragged.
    void fitPage(int pageWidth, int contentMinimum);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutWorkspace();
    void applyWidth();

    RightSidebarTabBar *m_tabBar = nullptr;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_workspacePage = nullptr;
    RightSidebarWorkspacePanel *m_workspace = nullptr;
    RightSidebarDragStrip *m_split = nullptr;
    FilePreviewPanel *m_preview = nullptr;
    RightSidebarResultPanel *m_result = nullptr;
    RightSidebarDragStrip *m_edge = nullptr;
    double m_treeColumnWidth;
    int m_pageWidth = QWIDGETSIZE_MAX;
    int m_contentMinimum = 0;
};
