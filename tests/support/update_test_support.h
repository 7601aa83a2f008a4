#pragma once
// Update tests against the stand-in service: the installer the update
// service would start is only noted, never run.
#include "services/update/update_service.h"

#include <QStringList>

namespace testsupport {

// From now on every installer start succeeds and adds its path to `opened`.
inline void recordInstallerStarts(QStringList &opened)
{
    UpdateService::instance().setOpenerForTesting([&opened](QString path) -> QCoro::Task<bool> {
        opened << path;
        co_return true;
    });
}

} // namespace testsupport
