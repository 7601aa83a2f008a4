#pragma once
#include <QString>

// Deployment settings compiled in at build time. ORVANTA_* environment variables
// override them for tests and local runs.
class EnvConfig {
public:
    static QString apiBase();            // ends with "/"
    static QString webHost();
    static QString objectStorageBase();  // ends with "/"
    static QString aesKey();
    static QString smsSignKey();
    static QString appVersion();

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
