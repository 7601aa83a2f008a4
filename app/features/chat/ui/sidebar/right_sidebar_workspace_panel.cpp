/*
 * Builds the workspace tab's column: a case card and a workspace card stacked at the top, a "文件目录"
 * heading, then the file tree filling the remaining height. Two provider watches keep the cards
 * current. The case watch decides which of the two cards is visible and fills the case card. The
 * folder watch feeds the workspace card's path. The file tree receives the caller's open callback
 * and owns it from then on.
 */
#include "features/chat/ui/sidebar/right_sidebar_workspace_panel.h"

#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/chat/controllers/case_actions.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/providers/session_workspace_dir.h"
#include "features/chat/ui/cases/case_info_card.h"
#include "features/chat/ui/cases/case_prompts.h"
#include "features/chat/ui/files/file_tree_view.h"
#include "features/chat/ui/sidebar/workspace_info_card.h"
#include "ui/look/theme.h"
#include "ui/widgets/text_box.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

RightSidebarWorkspacePanel::RightSidebarWorkspacePanel(FileOpen onFileOpen, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rightSidebarWorkspacePanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);

    auto *cards = new QVBoxLayout;
    cards->setContentsMargins(12, 0, 12, 0);
    // The card's edit opens the case dialog; the edited case is stored with
    // its id, creation time and sessions kept (a cancel changes nothing; a
    // failed save is shown and keeps the dialog open).
    m_caseCard = new CaseInfoCard(
        CaseInfo{},
        [this] {
            // The lambda reads m_caseCard when the edit is triggered, not when it is created, so
            // the assignment on this statement has finished by then and the card's current case
            // info is the one edited.
            async::detach(editCase(m_caseCard->caseInfo(), caseFormPrompt(m_caseCard), snackBarErrors()),
                          QStringLiteral("[Cases]"));
        },
        this);
    // Hidden until the case watch reports a case, so the workspace card is the one shown at first.
    m_caseCard->hide();
    m_workspaceCard = new WorkspaceInfoCard(this);
    cards->addWidget(m_caseCard);
    cards->addWidget(m_workspaceCard);
    column->addLayout(cards);

    auto *heading = new QLabel(QStringLiteral("文件目录"), this);
    heading->setObjectName(QStringLiteral("fileTreeHeading"));
    ui::setTextRole(heading, {theme::font::ui(theme::font::kSmall, QFont::Medium), theme::palette::textTertiary},
                    {.padding = QMargins(12, 14, 12, 6)});
    column->addWidget(heading);

    m_tree = new FileTreeView(std::move(onFileOpen), this);
    // Stretch 1 gives the tree all the height the cards and heading leave over.
    column->addWidget(m_tree, 1);

    // A case shows the case card with the new info. No case shows the workspace card instead. A
    // cleared case leaves the case card holding its last info, only hidden.
    watch(currentSessionCaseProvider, this, [this](const std::optional<CaseInfo> &caseInfo) {
        m_caseCard->setVisible(caseInfo.has_value());
        m_workspaceCard->setVisible(!caseInfo);
        if (caseInfo)
            m_caseCard->setCaseInfo(*caseInfo);
    });
    // The folder is set even while the workspace card is hidden, so it is already current when the
    // chat's case goes away.
    watch(currentSessionWorkspaceDirProvider, this,
          [this](const QString &folder) { m_workspaceCard->setFolder(folder); });
}
