#pragma once
#include <QString>

namespace deployment {

// The platform name sent with the update check, the version report and
// feedback: the compiled-in setting (cmake/Deployment.cmake, default the
// build's system), overridden by ORVANTA_PLATFORM.
QString platform();

} // namespace deployment
