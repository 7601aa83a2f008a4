/*
 * Registers the process-wide tray service singleton as this provider's value.
 */
#include "services/tray/tray_providers.h"

ORVANTA_PROVIDER(ServiceProvider<AppTrayService>, appTrayServiceProvider, &AppTrayService::instance())
