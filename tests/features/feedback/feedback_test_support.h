#pragma once
// The feedback tests' service: the stand-in, reached as the API base, with a
// stored login so uploads, submits and the list are authorised.
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"

#include <memory>

namespace feedbacktest {

inline std::unique_ptr<testsupport::StandinServiceProcess> startSignedInService()
{
    auto service = std::make_unique<testsupport::StandinServiceProcess>();
    if (!service->isRunning())
        return nullptr;
    qputenv("ORVANTA_API_BASE", service->baseUrl().toUtf8());
    testsupport::await(SecretStore::write(secrets::token, QStringLiteral("tok-feedback")));
    Preferences::set(prefs::tokenType, QStringLiteral("Bearer"));
    return service;
}

} // namespace feedbacktest
