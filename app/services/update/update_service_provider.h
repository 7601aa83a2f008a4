#pragma once
// The version check and installer service through the provider scope.
#include "core/state/provider.h"
#include "services/update/update_service.h"

ServiceProvider<UpdateService> &updateServiceProvider();
