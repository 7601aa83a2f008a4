#pragma once
// The bridge to the host program through the provider scope.
#include "core/host/host_bridge.h"
#include "core/state/provider.h"

ServiceProvider<HostBridge> &hostBridgeProvider();
