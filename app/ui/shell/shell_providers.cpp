/*
 * Binds each shell provider to its helper's process-wide instance().
 */
#include "ui/shell/shell_providers.h"

ORVANTA_PROVIDER(ServiceProvider<SnackBarHost>, snackBarHostProvider, &SnackBarHost::instance())
ORVANTA_PROVIDER(ServiceProvider<AppNavigator>, appNavigatorProvider, &AppNavigator::instance())
ORVANTA_PROVIDER(ServiceProvider<ui::WindowOverlays>, windowOverlaysProvider, &ui::WindowOverlays::instance())
