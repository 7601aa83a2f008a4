/*
 * Exposes the LoginService singleton through the provider scope.
 */
#include "services/login/login_service_provider.h"

ORVANTA_PROVIDER(ServiceProvider<LoginService>, loginServiceProvider, &LoginService::instance())
