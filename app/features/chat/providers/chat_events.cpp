/*
 * Registers chatEventsProvider, a service provider that creates a ChatEvents.
 */
#include "features/chat/providers/chat_events.h"

ORVANTA_PROVIDER(ServiceProvider<ChatEvents>, chatEventsProvider, std::make_unique<ChatEvents>())
