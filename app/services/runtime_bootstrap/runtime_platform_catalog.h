#pragma once
// The managed runtimes this build provisions, for the processor it runs on.
#include "core/util/user_failure.h"
#include "services/runtime_bootstrap/runtime_bootstrap_types.h"

#include <QString>
#include <QStringList>
#include <optional>

struct RuntimeBinarySpec {
    RuntimeKind kind = RuntimeKind::python;
    QString version;
    QString archiveUrl;
    QStringList executableCandidates; // names or relative paths, in lookup order
    QString expectedSha256;           // lower-case hex; empty when none is configured

    // <baseDir>/binaries/<kind>/versions/<version>
    QString installRoot(const QString &baseDir) const;
};

// The processor is neither x64 nor arm64.
class RuntimePlatformUnsupported : public UserFacingError {
public:
    RuntimePlatformUnsupported();
};

class RuntimePlatformCatalog {
public:
    RuntimeBinarySpec python;
    RuntimeBinarySpec node;

    const RuntimeBinarySpec &spec(RuntimeKind kind) const { return kind == RuntimeKind::python ? python : node; }

    // Built fresh for every check; throws RuntimePlatformUnsupported.
    static RuntimePlatformCatalog current();
    static RuntimePlatformCatalog forPlatformKey(const QString &platformKey);

    // "x64-linux" / "arm64-linux"; throws RuntimePlatformUnsupported.
    static QString currentPlatformKey();
    // The key a platform descriptor names ("arm64"/"aarch64" first, then "x64"/"x86_64"/"amd64").
    static std::optional<QString> platformKeyFromDescriptor(const QString &descriptor);
};
