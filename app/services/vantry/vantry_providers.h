#pragma once
// The model-access token service through the provider scope: the way in for
// screens (a test may put another one in its place).
#include "core/state/provider.h"
#include "services/vantry/vantry_service.h"

ServiceProvider<VantryService> &vantryServiceProvider();
