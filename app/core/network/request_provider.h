#pragma once
// The service API client through the provider scope.
#include "core/network/request.h"
#include "core/state/provider.h"

ServiceProvider<Request> &requestProvider();
