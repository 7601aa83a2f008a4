/*
 * Defines userServiceProvider over the UserService singleton through ORVANTA_PROVIDER.
 */
#include "services/user/user_service_provider.h"

ORVANTA_PROVIDER(ServiceProvider<UserService>, userServiceProvider, &UserService::instance())
