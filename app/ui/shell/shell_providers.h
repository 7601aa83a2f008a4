#pragma once
// The shell's process-wide helpers through the provider scope: widgets and
// controllers show messages, open routes and list what they lay over the
// window here, never through instance().
#include "core/state/provider.h"
#include "ui/shell/app_navigator.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/shell/window_overlays.h"

ServiceProvider<SnackBarHost> &snackBarHostProvider();
ServiceProvider<AppNavigator> &appNavigatorProvider();
ServiceProvider<ui::WindowOverlays> &windowOverlaysProvider();
