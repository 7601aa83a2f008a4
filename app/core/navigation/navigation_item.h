#pragma once
// The navigation targets shared by the whole application. Their order is
// fixed: pages and sidebar icons are chosen by index.
#include "core/state/provider.h"

#include <QString>

enum class NavigationCategory {
    chat,
    control
};

enum class NavigationItem {
    chat,
    caseChat,
    legalConsultation,
    similarCaseSearch,
    legalSearch,
    contractReview,
    intelligentDocument,
    expert,
    skillStore,
    appStore,
    workflow,
    tasks,
};

QString navigationItemLabel(NavigationItem item);
NavigationCategory navigationItemCategory(NavigationItem item);
QString navigationCategoryLabel(NavigationCategory category);

// The current navigation target; starts as chat.
StateProvider<NavigationItem> &currentNavigationProvider();
// Whether the sidebar is expanded; starts true.
StateProvider<bool> &sidebarVisibleProvider();
