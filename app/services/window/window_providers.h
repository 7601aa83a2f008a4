#pragma once
// The window service through the provider scope: the way in for screens (a
// test may put another one in its place).
#include "core/state/provider.h"
#include "services/window/window_mode_service.h"

ServiceProvider<WindowModeService> &windowModeServiceProvider();
