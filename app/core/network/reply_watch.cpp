/*
 * watchConnect arms a single-shot timer owned by the reply that aborts it unless a sign of
 * connection comes first, and tags the reply so transportFailure can tell a connect time-out from
 * other cancellations. transportFailure classifies a failed reply in a fixed order: connect
 * time-out, cancellation or transfer time-out, an HTTP status with its decoded body, and anything
 * else as a connection error with Qt's own text.
 */
#include "core/network/reply_watch.h"

#include <QNetworkReply>
#include <QTimer>

namespace network {

namespace {
const char *const kConnectTimedOut = "orvantaConnectTimedOut";
} // namespace

void watchConnect(QNetworkReply *reply, int timeoutMs)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    // A sent request, arrived headers or any uploaded byte all count as connected and stop the
    // timer.
    const auto connected = [timer] { timer->stop(); };
    QObject::connect(reply, &QNetworkReply::requestSent, timer, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, [timer](qint64 sent, qint64) {
        if (sent > 0)
            timer->stop();
    });
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kConnectTimedOut, true);
        reply->abort();
    });
    timer->start(timeoutMs);
}

Json decodeReplyBody(const QByteArray &raw)
{
    if (auto parsed = json::parse(raw))
        return std::move(*parsed);
    // A body that does not parse as JSON becomes a JSON string of its UTF-8 text.
    return json::toStd(QString::fromUtf8(raw));
}

HttpClientException transportFailure(QNetworkReply *reply, int status)
{
    using Kind = HttpClientException::Kind;
    const auto error = reply->error();
    if (reply->property(kConnectTimedOut).toBool())
        return HttpClientException(Kind::Timeout, QStringLiteral("连接超时"));
    // Nothing else aborts a reply, so a cancelled one hit the transfer time-out.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return HttpClientException(Kind::Timeout, QStringLiteral("请求超时"));
    // An insecure redirect has a status but is still reported as a connection error with the
    // reply's own error text.
    if (status > 0 && error != QNetworkReply::InsecureRedirectError)
        return HttpClientException(Kind::BadResponse, QStringLiteral("服务返回错误状态 %1").arg(status), status,
                                   decodeReplyBody(reply->readAll()));
    return HttpClientException(Kind::ConnectionError, reply->errorString(), status);
}

} // namespace network
