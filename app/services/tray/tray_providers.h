#pragma once
// The tray service through the provider scope: the way in for screens (a test
// may put another one in its place).
#include "core/state/provider.h"
#include "services/tray/app_tray_service.h"

ServiceProvider<AppTrayService> &appTrayServiceProvider();
