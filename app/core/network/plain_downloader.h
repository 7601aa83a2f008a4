#pragma once
// Plain downloads that do not go through the service API client: a fresh
// HTTP client per call with no base address and no headers but those given,
// a 30 s connect and a 120 s pause limit, statuses 200 to 399 accepted, only
// http(s) addresses and a capped body.
#include "core/network/request_errors.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <qcoro/qcorotask.h>

struct PlainDownloadOptions {
    std::chrono::milliseconds connectTimeout{30'000};
    // The longest pause while the reply arrives.
    std::chrono::milliseconds receiveTimeout{120'000};
    // A body larger than this fails the download (text files, not archives).
    qint64 maxBytes = 32LL * 1024 * 1024;
    QList<QPair<QByteArray, QByteArray>> headers;
};

class PlainDownloader {
public:
    // The body of a GET of `url`. Throws HttpClientException for an address
    // that is not http(s), a refused status, a time-out, a transport failure
    // or a body over the cap.
    static QCoro::Task<QByteArray> get(QUrl url, PlainDownloadOptions options = {});
    // The body of a POST of `body` to `url`; failures as for get.
    static QCoro::Task<QByteArray> post(QUrl url, QByteArray body, PlainDownloadOptions options = {});

    // The address as it may be logged: without user info, query and fragment
    // (signed storage addresses carry their credentials in the query).
    static QString loggableUrl(const QUrl &url);
    static QString loggableUrl(const QString &url) { return loggableUrl(QUrl(url)); }

private:
    static QCoro::Task<QByteArray> send(QByteArray method, QUrl url, QByteArray body, PlainDownloadOptions options);
};
