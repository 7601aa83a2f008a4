/*
 * Builds a new page widget for a navigation item, parented to the caller's widget. Store, workflow
 * and task screens are made directly. The five legal web items ask the embedded web loader and
 * fall back to a placeholder when it returns null. Chat and case chat both get a chat workspace
 * host, and any other item gets a centred label showing the item's label.
 */
#include "screens/main_navigation/navigation_pages.h"

#include "features/app_store/ui/app_store_screen.h"
#include "features/chat/public/start_chat.h"
#include "features/chat/ui/chat_workspace_host.h"
#include "features/embedded_web/services/embedded_web_engine_loader.h"
#include "features/expert/ui/expert_store_view.h"
#include "features/skills/ui/skill_store_screen.h"
#include "features/tasks/ui/automation_tasks_screen.h"
#include "features/tasks/ui/create_automation_task_dialog.h"
#include "features/workflow/ui/workflow_screen.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A summoned expert opens a plain chat, outside any case.
void startExpertChat(const Expert &expert, const std::optional<QString> &prompt)
{
    // This is the expert store's summon callback. The start is always a plain chat, so the
    // optional prompt travels with the expert and never goes into a case.
    startChat(ChatStart::plainChat().withExpert(expert, prompt));
}

// The page of an item that no case below builds a screen for.
QWidget *placeholderPage(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(objectName);
    page->setAttribute(Qt::WA_StyledBackground);
    // The selector is scoped to this object name, so the white background stays on the page and
    // does not cascade into the label. WA_StyledBackground is what lets a plain QWidget paint a
    // style-sheet background at all.
    page->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }").arg(objectName, theme::palette::white.css()));
    auto *column = new QVBoxLayout(page);
    auto *label = new QLabel(text, page);
    label->setAlignment(Qt::AlignCenter);
    ui::setTextRole(label, {theme::font::ui(16), theme::palette::textHint});
    column->addWidget(label);
    return page;
}

} // namespace

QWidget *buildNavigationPage(NavigationItem item, QWidget *parent)
{
    switch (item) {
    case NavigationItem::expert:
        return new ExpertStoreView(item, startExpertChat, parent);
    case NavigationItem::skillStore:
        return new SkillStoreScreen(item, parent);
    case NavigationItem::appStore:
        return new AppStoreScreen(item, parent);
    case NavigationItem::workflow:
        return new WorkflowScreen(parent);
    case NavigationItem::tasks: {
        auto *tasks = new AutomationTasksScreen(parent);
        // The task screen gets the create dialog's editor before it is returned, so the editor is
        // in place before the caller shows the page.
        tasks->setTaskEditor(CreateAutomationTaskDialog::taskEditor());
        return tasks;
    }
    // The web pages come from the web library, loaded with the first of them.
    case NavigationItem::legalConsultation:
        // A null page from the loader breaks out of the switch rather than returning, so the item
        // reaches the placeholder at the end. The other four web items follow the same rule.
        if (QWidget *page = embedded_web::createLegalWebPage(embedded_web::LegalWebPage::consultation, parent))
            return page;
        break;
    case NavigationItem::similarCaseSearch:
        if (QWidget *page = embedded_web::createLegalWebPage(embedded_web::LegalWebPage::similarCaseSearch, parent))
            return page;
        break;
    case NavigationItem::legalSearch:
        if (QWidget *page = embedded_web::createLegalWebPage(embedded_web::LegalWebPage::legalSearch, parent))
            return page;
        break;
    case NavigationItem::contractReview:
        if (QWidget *page = embedded_web::createLegalWebPage(embedded_web::LegalWebPage::contractReview, parent))
            return page;
        break;
    case NavigationItem::intelligentDocument:
        if (QWidget *page = embedded_web::createLegalWebPage(embedded_web::LegalWebPage::intelligentDocument, parent))
            return page;
        break;
    case NavigationItem::chat:
    case NavigationItem::caseChat:
        // One host for both: the frame keeps it while the item moves between them.
        return new ChatWorkspaceHost(parent);
    default:
        break;
    }
    // The object name comes from the enum's integer value; an item whose value is 3 gets page_3.
    // This keeps each placeholder's style-sheet selector distinct.
    return placeholderPage(QStringLiteral("page_%1").arg(int(item)), navigationItemLabel(item), parent);
}
