#pragma once
// Provides the managed Python and Node runtimes (downloaded, checked, unpacked
// and verified under the base directory) and finds the system ones on the PATH.
// Everything it knows lives in the registry file and the install folders.
#include "core/storage/directories.h"
#include "services/runtime_bootstrap/runtime_bootstrap_types.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class RuntimeProvisioner;

class RuntimeBootstrapService {
public:
    using ProgressCallback = std::function<void(const RuntimeBootstrapProgress &)>;

    explicit RuntimeBootstrapService(QString baseDir = resolveGavrinBaseDir());
    ~RuntimeBootstrapService();
    RuntimeBootstrapService(const RuntimeBootstrapService &) = delete;
    RuntimeBootstrapService &operator=(const RuntimeBootstrapService &) = delete;

    QString baseDir() const;
    // <baseDir>/binaries/.cache/registry.json
    QString registryPath() const;

    // A download that receives nothing for this long fails (default 60 s).
    void setDownloadInactivityTimeoutForTesting(std::chrono::milliseconds timeout);

    // Whether both managed runtimes are usable now, without downloading.
    // Throws RuntimePlatformUnsupported.
    QCoro::Task<bool> quickCheckManagedReady();

    // Brings both managed runtimes to a usable state. Throws
    // RuntimeBootstrapException when a runtime could not be provided; an
    // unsupported processor or an unwritable registry passes through unchanged.
    QCoro::Task<RuntimeBootstrapResult> bootstrap(ProgressCallback onProgress);

private:
    // Shared with running operations so that they outlive this object safely.
    std::shared_ptr<RuntimeProvisioner> m_provisioner;
};
