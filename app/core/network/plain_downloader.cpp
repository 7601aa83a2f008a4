/*
 * Performs one-off GET or POST downloads, each on its own QNetworkAccessManager released through
 * deleteLater when the coroutine ends. send refuses non-http(s) addresses, copies the caller's
 * headers, picks the redirect policy by whether an Authorization header is present, and arms a
 * connect watch and a transfer time-out. A progress handler aborts the reply once the received or
 * announced size passes the cap. After the reply finishes, the cap flag is checked first, then
 * error and status, and only a successful body is returned; URLs reach logs and errors only in
 * loggable form.
 */
#include "core/network/plain_downloader.h"

#include "core/logging/app_logger.h"
#include "core/network/reply_watch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Set on the reply by the size handler; checked before the error because that abort also reports a
// cancelled operation, which transportFailure would call a time-out.
const char *const kTooLarge = "orvantaBodyTooLarge";

bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A relative URL or one without a host is refused even with an http scheme.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool carriesAuthorization(const PlainDownloadOptions &options)
{
    // Names compare case-insensitively, so "authorization" also picks the stricter redirect
    // policy.
    for (const auto &[name, value] : options.headers)
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString PlainDownloader::loggableUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QCoro::Task<QByteArray> PlainDownloader::get(QUrl url, PlainDownloadOptions options)
{
    const QByteArray method = QByteArrayLiteral("GET");
    QByteArray noBody;
    // Both get and post go through send; GET passes an empty body.
    QByteArray body = co_await send(method, std::move(url), std::move(noBody), std::move(options));
    co_return body;
}

QCoro::Task<QByteArray> PlainDownloader::post(QUrl url, QByteArray body, PlainDownloadOptions options)
{
    const QByteArray method = QByteArrayLiteral("POST");
    QByteArray reply = co_await send(method, std::move(url), std::move(body), std::move(options));
    co_return reply;
}

QCoro::Task<QByteArray> PlainDownloader::send(QByteArray method, QUrl url, QByteArray body,
                                              PlainDownloadOptions options)
{
    using Kind = HttpClientException::Kind;
    const QString shown = loggableUrl(url);
    // Refused before sending (no status): its text is the program's own.
    if (!isHttpUrl(url))
        throw HttpClientException(Kind::BadResponse, QStringLiteral("不支持的下载地址: ") + shown);

    QNetworkRequest request(url);
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);
    // A credential never follows a redirect to another host; without one,
    // redirects may go anywhere that is not less safe.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, carriesAuthorization(options)
                                                                       ? QNetworkRequest::SameOriginRedirectPolicy
                                                                       : QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt's transfer time-out aborts when no data moves for this long, not after a total duration.
    request.setTransferTimeout(static_cast<int>(options.receiveTimeout.count()));

    // A client of its own for this one call.
    const std::unique_ptr<QNetworkAccessManager, network::DeleteLater> client(new QNetworkAccessManager);
    QNetworkReply *reply = method == "GET" ? client->get(request) : client->post(request, body);
    // Parenting to the client ties the reply's life to the client's deferred deletion.
    reply->setParent(client.get());
    network::watchConnect(reply, static_cast<int>(options.connectTimeout.count()));
    const qint64 maxBytes = options.maxBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        // When the size is unknown, total is -1 and only the received count can trip the cap; a
        // Content-Length over the cap aborts before the body arrives.
        if (received > maxBytes || total > maxBytes) {
            reply->setProperty(kTooLarge, true);
            reply->abort();
        }
    });

    co_await reply;

    if (reply->property(kTooLarge).toBool()) {
        AppLogger::error(QStringLiteral("[HTTP] ERROR ") + QString::fromLatin1(method) + QLatin1Char(' ') + shown,
                         QStringLiteral("body over %1 bytes").arg(maxBytes));
        throw HttpClientException(Kind::BadResponse, QStringLiteral("下载内容超过大小上限"));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 399) {
        const HttpClientException raw = network::transportFailure(reply, status);
        // Some transport texts quote the address; never with its query.
        QString message = raw.message;
        // Both the display and the encoded form of the full URL are replaced, since the transport
        // text may quote either.
        for (const QString &full : {url.toString(), url.toString(QUrl::FullyEncoded)})
            message.replace(full, shown);
        AppLogger::error(QStringLiteral("[HTTP] ERROR ") + QString::fromLatin1(method) + QLatin1Char(' ') + shown,
                         message);
        // Kind, status and decoded body from transportFailure are kept; only the message is
        // scrubbed.
        throw HttpClientException(raw.kind, message, raw.statusCode, raw.responseBody);
    }
    QByteArray data = reply->readAll();
    co_return data;
}
