/*
 * Builds the chat's right sidebar: a tab bar and divider over a stacked layout that switches
 * between the workspace page and the result panel, with a drag strip laid over the left edge. The
 * workspace page holds the tree, a split strip and the preview panel. Sidebar width flows from
 * rightSidebarWidthProvider through sidebarShownWidth, capped by what fitPage reported. An edge
 * drag writes the provider, and its watch then calls applyWidth. The tree column width lives only
 * in this widget: split drags change it, and layoutWorkspace applies it on resize and whenever the
 * opened files change.
 */
#include "features/chat/ui/sidebar/chat_right_sidebar.h"

#include "core/state/watch.h"
#include "features/chat/controllers/right_sidebar_actions.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/ui/files/file_preview_panel.h"
#include "features/chat/ui/sidebar/right_sidebar_drag_strip.h"
#include "features/chat/ui/sidebar/right_sidebar_result_panel.h"
#include "features/chat/ui/sidebar/right_sidebar_tab_bar.h"
#include "features/chat/ui/sidebar/right_sidebar_workspace_panel.h"
#include "ui/look/theme.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/divider.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The 1 px line painted at the left edge; the column's left margin equals it, so content starts
// just past the line.
constexpr int kPreviewMinWidth = 200;
constexpr int kEdgeLine = 1;
} // namespace

ChatRightSidebar::ChatRightSidebar(QWidget *parent) : QWidget(parent), m_treeColumnWidth(kTreeColumnDefaultWidth)
{
    setObjectName(QStringLiteral("chatRightSidebar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kEdgeLine, 0, 0, 0);
    column->setSpacing(0);
    m_tabBar = new RightSidebarTabBar(this);
    column->addWidget(m_tabBar);
    column->addWidget(ui::horizontalDivider(this));

    auto *pagesHost = new QWidget(this);
    m_pages = new QStackedLayout(pagesHost);
    column->addWidget(pagesHost, 1);

    m_workspacePage = new QWidget(pagesHost);
    auto *row = new QHBoxLayout(m_workspacePage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_workspace = new RightSidebarWorkspacePanel(
        [this](const QString &path, const QString &name) { openFile(path, name); }, m_workspacePage);
    row->addWidget(m_workspace, 1);
    m_split = new RightSidebarDragStrip(theme::palette::border, m_workspacePage);
    m_split->setObjectName(QStringLiteral("previewSplitStrip"));
    row->addWidget(m_split);
    m_preview = new FilePreviewPanel(m_workspacePage);
    // A minimum of 0 lets the preview shrink freely, while the tree column gets a fixed width in
    // layoutWorkspace.
    m_preview->setMinimumWidth(0);
    row->addWidget(m_preview, 1);
    m_pages->addWidget(m_workspacePage);

    m_result = new RightSidebarResultPanel(pagesHost);
    m_pages->addWidget(m_result);

    // Over the left edge, above everything else.
    m_edge = new RightSidebarDragStrip(theme::palette::transparent, this);
    m_edge->setObjectName(QStringLiteral("sidebarResizeStrip"));
    // The strip is not in any layout; resizeEvent sizes it and raises it again, so later children
    // do not cover it.
    m_edge->raise();

    // From the width shown: a drag on a sidebar narrowed by the page moves
    // its edge at once instead of first working off the width given up.
    connect(m_edge, &RightSidebarDragStrip::dragged, this,
            [this](double dx) { rightSidebarWidthProvider().set(sidebarWidthAfterDrag(width(), dx)); });
    connect(m_split, &RightSidebarDragStrip::dragged, this, [this](double dx) {
        m_treeColumnWidth = treeColumnWidthAfterDrag(m_treeColumnWidth, dx);
        layoutWorkspace();
    });

    watch(rightSidebarWidthProvider, this, [this] { applyWidth(); });
    watch(rightSidebarTabProvider, this, [this](RightSidebarTab tab) {
        // Any tab other than skillResult shows the workspace page.
        m_pages->setCurrentWidget(tab == RightSidebarTab::skillResult ? static_cast<QWidget *>(m_result)
                                                                      : m_workspacePage);
    });
    watch(openedFilesProvider, this, [this] { layoutWorkspace(); });
}

void ChatRightSidebar::fitPage(int pageWidth, int contentMinimum)
{
    m_pageWidth = pageWidth;
    m_contentMinimum = contentMinimum;
    applyWidth();
}

void ChatRightSidebar::applyWidth()
{
    // m_pageWidth starts at QWIDGETSIZE_MAX, so before fitPage the shown width follows the dragged
    // width alone.
    setFixedWidth(qRound(sidebarShownWidth(rightSidebarWidthProvider().value(), m_pageWidth, m_contentMinimum)));
}

bool ChatRightSidebar::showsPreviews() const { return !openedFilesProvider().value().isEmpty(); }

void ChatRightSidebar::layoutWorkspace()
{
    const bool previews = showsPreviews();
    m_split->setVisible(previews);
    m_preview->setVisible(previews);
    // Without previews the fixed width is lifted, so the tree takes the whole page.
    if (!previews) {
        m_workspace->setMinimumWidth(0);
        m_workspace->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    // A narrow sidebar takes the room from the tree column: the previews keep
    // the 200 px they ask for.
    const int room = width() - kEdgeLine - RightSidebarDragStrip::kWidth - kPreviewMinWidth;
    m_workspace->setFixedWidth(std::max(0, std::min(qRound(m_treeColumnWidth), room)));
}

void ChatRightSidebar::openFile(const QString &path, const QString &name)
{
    // Read before openWorkspaceFile, because opening may change the path the preview shows.
    const bool alreadyShown = m_preview->shownPath() == path;
    switch (openWorkspaceFile(path, name)) {
    case WorkspaceFileOpening::externalFailed:
        // The message stays for 4000 ms.
        snackBarHostProvider().get().showMessage(QStringLiteral("无法打开文件"), 4000);
        break;
    case WorkspaceFileOpening::external:
        break;
    case WorkspaceFileOpening::preview:
        // Opened again while shown: read it again, it may have changed.
        if (alreadyShown)
            m_preview->reload();
        break;
    }
}

void ChatRightSidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Re-placed on every resize to span the full height at the left edge.
    m_edge->setGeometry(0, 0, RightSidebarDragStrip::kWidth, height());
    m_edge->raise();
    layoutWorkspace();
}

void ChatRightSidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(theme::palette::white));
    p.fillRect(QRect(0, 0, kEdgeLine, height()), QColor(theme::chat::sidebarEdge));
}
