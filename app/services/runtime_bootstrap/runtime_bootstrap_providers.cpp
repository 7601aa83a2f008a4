/*
 * Registers the provider that owns a RuntimeBootstrapService built on the default base folder.
 */
#include "services/runtime_bootstrap/runtime_bootstrap_providers.h"

ORVANTA_PROVIDER(ServiceProvider<RuntimeBootstrapService>, runtimeBootstrapServiceProvider,
                 std::make_unique<RuntimeBootstrapService>())
