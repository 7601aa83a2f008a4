/*
 * Defines windowModeServiceProvider with WindowModeService::instance() as its service.
 */
#include "services/window/window_providers.h"

ORVANTA_PROVIDER(ServiceProvider<WindowModeService>, windowModeServiceProvider, &WindowModeService::instance())
