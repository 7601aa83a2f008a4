/*
 * Defines vantryServiceProvider over the VantryService singleton through ORVANTA_PROVIDER.
 */
#include "services/vantry/vantry_providers.h"

ORVANTA_PROVIDER(ServiceProvider<VantryService>, vantryServiceProvider, &VantryService::instance())
