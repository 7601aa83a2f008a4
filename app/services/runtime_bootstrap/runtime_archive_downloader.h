#pragma once
// The download-and-verify step of runtime provisioning: fetches a runtime's
// archive into a file and checks its SHA-256 against the configured digest
// before anything may unpack it. Failures are UserFacingError: the user's
// text says what failed and what to do; what() keeps the cause for the log,
// which never holds the URL's query string.
#include "services/runtime_bootstrap/runtime_platform_catalog.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

class RuntimeArchiveDownloader {
public:
    using Fraction = std::function<void(double)>;

    RuntimeArchiveDownloader();
    ~RuntimeArchiveDownloader();

    // A download that receives nothing for this long fails (default 60 s).
    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_inactivityTimeout = timeout; }

    // Downloads spec.archiveUrl into `filePath` (reporting the fraction received,
    // 0 while the length is unknown) and checks it; refuses a spec without a digest.
    QCoro::Task<> downloadVerified(RuntimeBinarySpec spec, QString filePath, Fraction onProgress);

private:
    QCoro::Task<> download(QString url, QString filePath, Fraction onProgress);

    std::chrono::milliseconds m_inactivityTimeout{60000};
    std::unique_ptr<QNetworkAccessManager> m_network;
};
