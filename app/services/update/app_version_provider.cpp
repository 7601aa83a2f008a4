/*
 * Supplies the configured application version, trimmed, as an asynchronous value.
 */
#include "services/update/app_version_provider.h"

#include "core/config/env_config.h"

ORVANTA_PROVIDER(AsyncProvider<QString>, appVersionProvider,
                 []() -> QCoro::Task<QString> { co_return EnvConfig::appVersion().trimmed(); })
