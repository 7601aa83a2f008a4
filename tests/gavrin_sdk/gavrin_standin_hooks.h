#pragma once
// Hooks of the stand-in engine that only tests call, reached in the already
// loaded engine library.
#include "support/test_paths.h"

#include <QString>
#include <dlfcn.h>

namespace gavrintest {

// Starts the scheduler job `jobId` now, as its schedule would; 0 on success,
// -1 when the hook is not found.
inline int runAutomationJobNow(const QString &jobId)
{
    using RunNow = int32_t (*)(const char *);
    void *engine =
        dlopen(qPrintable(testsupport::binDir() + QStringLiteral("/libgavrin_c.so")), RTLD_NOW | RTLD_NOLOAD);
    auto runNow = engine ? reinterpret_cast<RunNow>(dlsym(engine, "gavrin_standin_run_job_now")) : nullptr;
    return runNow ? runNow(jobId.toUtf8().constData()) : -1;
}

} // namespace gavrintest
