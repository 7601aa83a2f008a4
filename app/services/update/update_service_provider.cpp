/*
 * Defines updateServiceProvider over the UpdateService singleton through ORVANTA_PROVIDER.
 */
#include "services/update/update_service_provider.h"

ORVANTA_PROVIDER(ServiceProvider<UpdateService>, updateServiceProvider, &UpdateService::instance())
