#include "core/host/host_bridge_provider.h"

// Exposes the HostBridge singleton through a ServiceProvider named hostBridgeProvider.
ORVANTA_PROVIDER(ServiceProvider<HostBridge>, hostBridgeProvider, &HostBridge::instance())
