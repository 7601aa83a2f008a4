#pragma once
// The shell's two process-wide helpers through the provider scope: widgets and
// controllers show messages and open routes here, never through instance().
#include "core/state/provider.h"
#include "ui/shell/app_navigator.h"
#include "ui/shell/snack_bar_host.h"

ServiceProvider<SnackBarHost> &snackBarHostProvider();
ServiceProvider<AppNavigator> &appNavigatorProvider();
