/*
 * Gives each navigation target its display label and one of two sidebar categories, and defines
 * the shared state for the current target and sidebar visibility.
 */
#include "core/navigation/navigation_item.h"

QString navigationItemLabel(NavigationItem item)
{
    switch (item) {
    case NavigationItem::chat:
        return QStringLiteral("新聊天");
    case NavigationItem::caseChat:
        return QStringLiteral("案件任务");
    case NavigationItem::legalConsultation:
        return QStringLiteral("法律咨询");
    case NavigationItem::similarCaseSearch:
        return QStringLiteral("类案检索");
    case NavigationItem::legalSearch:
        return QStringLiteral("法条检索");
    case NavigationItem::contractReview:
        return QStringLiteral("合同智审");
    case NavigationItem::intelligentDocument:
        return QStringLiteral("智能文书");
    case NavigationItem::expert:
        return QStringLiteral("专家");
    case NavigationItem::skillStore:
        return QStringLiteral("技能");
    case NavigationItem::appStore:
        return QStringLiteral("应用商店");
    case NavigationItem::workflow:
        return QStringLiteral("工作流"); // no sidebar row shows it
    case NavigationItem::tasks:
        return QStringLiteral("定时任务");
    }
    // Reached only for a value outside the enumeration, which then gets an empty label.
    return QString();
}

NavigationCategory navigationItemCategory(NavigationItem item)
{
    // Only chat and caseChat fall in the chat category; every other target, workflow and tasks
    // included, is a control item.
    return item == NavigationItem::chat || item == NavigationItem::caseChat ? NavigationCategory::chat
                                                                            : NavigationCategory::control;
}

QString navigationCategoryLabel(NavigationCategory category)
{
    // Any category other than chat is labelled as control.
    return category == NavigationCategory::chat ? QStringLiteral("聊天") : QStringLiteral("控制");
}

ORVANTA_PROVIDER(StateProvider<NavigationItem>, currentNavigationProvider, NavigationItem::chat)
ORVANTA_PROVIDER(StateProvider<bool>, sidebarVisibleProvider, true)
