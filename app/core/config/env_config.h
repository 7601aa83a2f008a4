#pragma once
#include <QString>

// Deployment settings compiled in at build time. ORVANTA_* environment variables
// override them for tests and local runs.
class EnvConfig {
public:
    static QString apiBase(); // ends with "/"
    static QString webHost();
    static QString objectStorageBase(); // ends with "/"
    static QString aesKey();
    static QString smsSignKey();
    static QString appVersion();
    // Expected SHA-256 (hex) of the managed runtime archive of a kind ("python", "node")
    // for a platform key ("x64-linux", "arm64-linux"); empty when none is configured.
    // ORVANTA_PYTHON_SHA256 / ORVANTA_NODE_SHA256 override it when set, even to empty.
    static QString runtimeArchiveSha256(const QString &kind, const QString &platformKey);

    // The largest update installer download when the version answer gives no
    // size; ORVANTA_MAX_INSTALLER_BYTES overrides it (a whole number above 0).
    static qint64 maxInstallerBytes();

    // Folder of the formula renderer's Node script and its node_modules.
    static QString texHelperDir();

    static bool isProd();
    static QString envLabel();

    static QString legalConsultationUrl();
    static QString similarCaseSearchUrl();
    static QString legalSearchUrl();
    static QString contractReviewUrl();
    static QString intelligentDocumentUrl();
    static QString userAgreementUrl();

private:
    static QString webPage(const char *path);
    static QString buildWebPageUrl(const QString &path);
};
