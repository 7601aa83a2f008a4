#pragma once
// The sign-in service through the provider scope.
#include "core/state/provider.h"
#include "services/login/login_service.h"

ServiceProvider<LoginService> &loginServiceProvider();
