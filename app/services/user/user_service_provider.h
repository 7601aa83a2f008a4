#pragma once
// The account service through the provider scope.
#include "core/state/provider.h"
#include "services/user/user_service.h"

ServiceProvider<UserService> &userServiceProvider();
