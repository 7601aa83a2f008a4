/*
 * Gives the scope a provider pointing at the process-wide Request, which it does not own.
 */
#include "core/network/request_provider.h"

ORVANTA_PROVIDER(ServiceProvider<Request>, requestProvider, &Request::instance())
