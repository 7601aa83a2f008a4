#pragma once
// Runtime provisioning through the provider scope: the way in for the start-up
// screen (a test may put a service on another base folder in its place).
#include "core/state/provider.h"
#include "services/runtime_bootstrap/runtime_bootstrap_service.h"

// Owns a service on the default base folder.
ServiceProvider<RuntimeBootstrapService> &runtimeBootstrapServiceProvider();
