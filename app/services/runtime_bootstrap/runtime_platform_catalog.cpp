/*
 * Works out which Linux processor family the app runs on and, from that key, builds the specs of
 * the managed Python and Node archives. The key comes from Qt's CPU and product strings, with
 * uname -m as a fallback; when neither names a known family, the unsupported-platform error is
 * thrown. Each spec's archive URL and expected SHA-256 come from the storage base, the kind name
 * and the platform key.
 */
#include "services/runtime_bootstrap/runtime_platform_catalog.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"

#include <QProcess>
#include <QSysInfo>

QString RuntimeBinarySpec::installRoot(const QString &baseDir) const
{
    // With base /b, kind python and version 3.13.12, this gives
    // /b/binaries/python/versions/3.13.12.
    return QStringLiteral("%1/binaries/%2/versions/%3").arg(baseDir, runtimeKindName(kind), version);
}

RuntimePlatformUnsupported::RuntimePlatformUnsupported()
    : UserFacingError(QStringLiteral("当前电脑的处理器架构暂不支持，请在 x64 或 arm64 架构的电脑上使用"),
                      "Current Linux architecture is not supported")
{}

std::optional<QString> RuntimePlatformCatalog::platformKeyFromDescriptor(const QString &descriptor)
{
    const QString d = descriptor.toLower();
    // The match is on lowercased substrings, and arm is tested first, so a text naming both
    // families maps to arm64-linux.
    if (d.contains(QLatin1String("arm64")) || d.contains(QLatin1String("aarch64")))
        return QStringLiteral("arm64-linux");
    if (d.contains(QLatin1String("x64")) || d.contains(QLatin1String("x86_64")) || d.contains(QLatin1String("amd64")))
        return QStringLiteral("x64-linux");
    return std::nullopt;
}

QString RuntimePlatformCatalog::currentPlatformKey()
{
    const QString descriptor = QSysInfo::currentCpuArchitecture() + QLatin1Char(' ') + QSysInfo::productVersion();
    if (auto key = platformKeyFromDescriptor(descriptor))
        return *key;

    // A short synchronous run: the processor name, when Qt cannot tell it.
    QProcess uname;
    uname.start(QStringLiteral("uname"), {QStringLiteral("-m")});
    // A failure to start or a run longer than 10 s is logged and killed, then falls through to the
    // throw.
    if (!uname.waitForStarted() || !uname.waitForFinished(10000)) {
        AppLogger::warning(QStringLiteral("Failed to detect Linux architecture: %1").arg(uname.errorString()));
        uname.kill();
    } else if (uname.exitStatus() == QProcess::NormalExit && uname.exitCode() == 0) {
        // Only a normal zero exit has its trimmed output checked; for example, "aarch64" gives
        // arm64-linux.
        if (auto key = platformKeyFromDescriptor(QString::fromUtf8(uname.readAllStandardOutput()).trimmed()))
            return *key;
    }
    throw RuntimePlatformUnsupported();
}

RuntimePlatformCatalog RuntimePlatformCatalog::forPlatformKey(const QString &platformKey)
{
    const QString base = EnvConfig::objectStorageBase();
    auto make = [&](RuntimeKind kind, const QString &version, QStringList candidates) {
        RuntimeBinarySpec spec;
        spec.kind = kind;
        spec.version = version;
        spec.archiveUrl =
            QStringLiteral("%1orvanta/binaries/%2/%3/%4.zip").arg(base, runtimeKindName(kind), platformKey, version);
        spec.executableCandidates = std::move(candidates);
        spec.expectedSha256 = EnvConfig::runtimeArchiveSha256(runtimeKindName(kind), platformKey);
        return spec;
    };
    RuntimePlatformCatalog catalog;
    catalog.python = make(RuntimeKind::python, QStringLiteral("3.13.12"),
                          {QStringLiteral("python3"), QStringLiteral("python"), QStringLiteral("bin/python3"),
                           QStringLiteral("bin/python")});
    catalog.node =
        make(RuntimeKind::node, QStringLiteral("22.22.2"), {QStringLiteral("node"), QStringLiteral("bin/node")});
    return catalog;
}

// May throw RuntimePlatformUnsupported before any spec is built.
RuntimePlatformCatalog RuntimePlatformCatalog::current() { return forPlatformKey(currentPlatformKey()); }
