#pragma once
// The one client of the service API: JSON POSTs under the configured base,
// fixed headers, the stored login as Authorization, sealed bodies on the
// encrypted paths, and every reply normalised to the service envelope.
#include "core/network/multipart_form.h"
#include "core/network/request_errors.h"
#include "core/util/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>
#include <variant>

class QNetworkAccessManager;

// Per-call options of Request::post.
struct RequestConfig {
    bool needAuth = true;
};

class Request : public QObject {
    Q_OBJECT
public:
    using UnauthorizedHandler = std::function<QCoro::Task<>()>;

    // Created on first use; lives for the whole process.
    static Request &instance();

    // POSTs `body` to `path` (relative to the API base) and returns the
    // normalised reply. Throws RequestException for a service error code and
    // HttpClientException for transport failures, time-outs, bad statuses and
    // an authenticated call without a stored login ("登录失效").
    QCoro::Task<Json> post(QString path, Json body = Json::object(), RequestConfig config = {});
    // POSTs a multipart form to the upload path (authenticated, never sealed).
    QCoro::Task<Json> upload(MultipartForm form);

    // Opens a connection to the API base ahead of the first call (the proxy
    // look-up, TCP and TLS handshakes), kept for that call to use. Over TLS
    // the connection opens a moment later: its set-up runs off this thread.
    void preconnect();

    // Sets the default "Authorization" header when both are non-empty; removes it otherwise.
    void setAuthToken(const QString &tokenType, const QString &token);

    // Runs the unauthorized handler on a later turn of the event loop, unless a
    // run is already scheduled or running.
    void triggerUnauthorized();
    // An HTTP 403 ends only the login the request carried, and only while
    // that is still the stored login: once its expiry run has removed it, the
    // storm's later 403s end nothing, and a late 403 to a call made with an
    // earlier login leaves a newer one signed in.
    void setOnUnauthorized(UnauthorizedHandler handler);
    bool isHandlingUnauthorized() const { return m_triggering; }

    // {"status":"403","msg":"登录已过期","success":false}
    static Json loginExpired();
    static bool isPublicUrl(const QString &url);
    // Turns a reply body into the envelope callers read; throws RequestException for error codes.
    static Json normalizeResponseData(Json body);
    // Opens a sealed reply (a non-empty text); other bodies pass unchanged.
    // Throws RequestException("响应解密失败") when it cannot be opened: never a
    // success carrying the raw text.
    static Json openSealedReply(Json body, const QString &uri);

    // `path` joined to the API base with a single slash between them.
    static QUrl resolveUrl(const QString &path);

    static QString uploadPath() { return QStringLiteral("/orvanta/v1/file/upload"); }

private:
    Request();

    using Body = std::variant<Json, MultipartForm>;
    QCoro::Task<Json> send(QString path, Body body, bool needAuth);
    // "token_type" and "token" of the stored login, or empty text.
    QCoro::Task<QString> readToken();
    QCoro::Task<> runUnauthorizedHandler();
    QCoro::Task<> loginRefused(QString carried);

    UnauthorizedHandler m_onUnauthorized;
    bool m_triggering = false;
    // Logins whose 403 is being checked against the stored one: the other 403s of a storm wait for nothing.
    QSet<QString> m_checkingLogins;
    QNetworkAccessManager *m_client = nullptr;
    QList<QPair<QByteArray, QByteArray>> m_defaultHeaders;
};
