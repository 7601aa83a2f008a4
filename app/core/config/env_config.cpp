/*
 * Resolves deployment settings, each from an ORVANTA_* environment variable when it is set and
 * non-empty, otherwise from the value compiled into build_config.h. Service addresses are
 * normalised around their trailing slash, and page URLs are built by joining a base with a path.
 * The environment label and the production check come from substrings of the API base. The runtime
 * checksum, the installer size cap and the formula helper folder each have their own fallback
 * rules.
 */
#include "core/config/env_config.h"
#include "core/config/deployment_platform.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// An environment variable set to an empty string counts as unset here, unlike the checksum
// overrides.
QString setting(const char *envName, const char *compiledIn)
{
    const QString v = qEnvironmentVariable(envName);
    return v.isEmpty() ? QString::fromUtf8(compiledIn) : v;
}

QString withTrailingSlash(QString s)
{
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

// Removes at most one slash: "host//" becomes "host/".
QString withoutOneTrailingSlash(QString s)
{
    if (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

} // namespace

QString EnvConfig::apiBase() { return withTrailingSlash(setting("ORVANTA_API_BASE", ORVANTA_BUILD_API_BASE)); }
QString EnvConfig::webHost() { return setting("ORVANTA_WEB_HOST", ORVANTA_BUILD_WEB_HOST); }
QString EnvConfig::objectStorageBase()
{
    return withTrailingSlash(setting("ORVANTA_OBJECT_STORAGE_BASE", ORVANTA_BUILD_OBJECT_STORAGE_BASE));
}
QString EnvConfig::aesKey() { return setting("ORVANTA_AES_KEY", ORVANTA_BUILD_AES_KEY); }
QString EnvConfig::smsSignKey() { return setting("ORVANTA_SMS_SIGN_KEY", ORVANTA_BUILD_SMS_SIGN_KEY); }
QString EnvConfig::appVersion() { return QStringLiteral(ORVANTA_APP_VERSION); }

QString EnvConfig::runtimeArchiveSha256(const QString &kind, const QString &platformKey)
{
    const bool python = kind == QLatin1String("python");
    if (!python && kind != QLatin1String("node"))
        return QString();
    const char *envName = python ? "ORVANTA_PYTHON_SHA256" : "ORVANTA_NODE_SHA256";
    // A variable that is set wins over the compiled-in value even when it is empty. Values are
    // trimmed and lowercased so they compare with lowercase hex.
    if (qEnvironmentVariableIsSet(envName))
        return qEnvironmentVariable(envName).trimmed().toLower();
    const char *compiledIn = nullptr;
    // Unknown platform keys get no compiled-in value, and an empty string is returned.
    if (platformKey == QLatin1String("x64-linux"))
        compiledIn = python ? ORVANTA_BUILD_PYTHON_SHA256_X64 : ORVANTA_BUILD_NODE_SHA256_X64;
    else if (platformKey == QLatin1String("arm64-linux"))
        compiledIn = python ? ORVANTA_BUILD_PYTHON_SHA256_ARM64 : ORVANTA_BUILD_NODE_SHA256_ARM64;
    return compiledIn ? QString::fromUtf8(compiledIn).trimmed().toLower() : QString();
}

qint64 EnvConfig::maxInstallerBytes()
{
    bool ok = false;
    // Example: "  2048 " parses to 2048, while "0", "-5" or "abc" fall back to the compiled-in
    // value; if that is not positive either, the result is 1 GiB.
    const qint64 bytes =
        setting("ORVANTA_MAX_INSTALLER_BYTES", ORVANTA_BUILD_MAX_INSTALLER_BYTES).trimmed().toLongLong(&ok);
    if (ok && bytes > 0)
        return bytes;
    const qint64 compiledIn = QString::fromUtf8(ORVANTA_BUILD_MAX_INSTALLER_BYTES).toLongLong(&ok);
    return ok && compiledIn > 0 ? compiledIn : qint64(1) << 30;
}

// Beside an installed program (<prefix>/share/miravel/tex/helper); the
// checkout's for the build tree's program; ORVANTA_TEX_HELPER_DIR overrides both.
QString EnvConfig::texHelperDir()
{
    if (const QString dir = qEnvironmentVariable("ORVANTA_TEX_HELPER_DIR"); !dir.isEmpty())
        return dir;
    // An installed program keeps the helper in its data folder; only the
    // program in the build tree uses the checkout's helper, so a copy of the
    // program never reaches back into a source tree.
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString installed =
        QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(ORVANTA_BUILD_INSTALLED_TEX_HELPER_DIR)));
    // The checkout's helper is used only when the installed folder is missing and the program runs
    // from the build's bin folder, compared through QFileInfo.
    if (!QFileInfo(installed).isDir() && QFileInfo(programDir) == QFileInfo(QStringLiteral(ORVANTA_BUILD_BIN_DIR)))
        return QStringLiteral(ORVANTA_BUILD_TEX_HELPER_DIR);
    return installed;
}

bool EnvConfig::isProd()
{
    const QString base = apiBase();
    // These are plain substring tests anywhere in the API base: any address containing one of the
    // markers counts as not production.
    return !base.contains(QLatin1String("-pre")) && !base.contains(QLatin1String("-dev")) &&
           !base.contains(QLatin1String("localhost"));
}

QString EnvConfig::envLabel()
{
    const QString base = apiBase();
    // When several markers appear, localhost wins first, then -pre, then -dev; production gives an
    // empty label.
    if (base.contains(QLatin1String("localhost")))
        return QStringLiteral("本地");
    if (base.contains(QLatin1String("-pre")))
        return QStringLiteral("预发");
    if (base.contains(QLatin1String("-dev")))
        return QStringLiteral("测试");
    return QString();
}

// Example: a host "h/" plus "/ai-law" gives "h/ai-law" with a single slash.
QString EnvConfig::webPage(const char *path) { return withoutOneTrailingSlash(webHost()) + QLatin1String(path); }

QString EnvConfig::legalConsultationUrl() { return webPage("/ai-law"); }
QString EnvConfig::similarCaseSearchUrl() { return webPage("/ai-case"); }
QString EnvConfig::legalSearchUrl() { return webPage("/legal-home"); }
QString EnvConfig::contractReviewUrl() { return webPage("/contract-review"); }
QString EnvConfig::intelligentDocumentUrl() { return webPage("/intelligent-document"); }

QString EnvConfig::buildWebPageUrl(const QString &path)
{
    // A missing leading slash is added, so "x.html" and "/x.html" give the same URL. It is built
    // on apiBase, not webHost.
    const QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    return withoutOneTrailingSlash(apiBase()) + p;
}

QString EnvConfig::userAgreementUrl() { return buildWebPageUrl(QStringLiteral("/orvanta/agreement/user.html")); }

// Defined here so the platform name follows the same rule: environment first, compiled-in value
// second.
QString deployment::platform() { return setting("ORVANTA_PLATFORM", ORVANTA_BUILD_PLATFORM); }
