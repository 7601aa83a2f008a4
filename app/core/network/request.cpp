#include "core/network/request.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/network/body_encryption.h"
#include "core/network/multipart_body.h"
#include "core/network/reply_watch.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/async.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {

constexpr int kConnectTimeoutMs = 15000;
// Qt's transfer time-out is an inactivity limit on both directions: it stands
// for the 20 s send and receive time-outs.
constexpr int kTransferTimeoutMs = 20000;

// Drops "notime", unwraps "data" and stamps (and seals) map bodies; other bodies go as they are.
Json prepareBody(Json body, bool sealed)
{
    if (body.is_object()) {
        body.erase("notime");
        if (body.contains("data")) {
            Json inner = std::move(body["data"]);
            body = std::move(inner);
        }
    }
    if (body.is_object() || body.is_null())
        return bodyAesEncrypt(body, sealed);
    return body;
}

} // namespace

QUrl Request::resolveUrl(const QString &path)
{
    // The base ends with "/"; a leading "/" of the path would double it.
    return QUrl(EnvConfig::apiBase() + (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path));
}

Request &Request::instance()
{
    // Never destroyed: calls may still be in flight while the process exits.
    static Request *request = new Request();
    return *request;
}

Request::Request()
{
    m_defaultHeaders = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("X-Client-Type"), QByteArrayLiteral("desktop")},
    };
}

Json Request::loginExpired()
{
    Json object = Json::object();
    object["status"] = "403";
    object["msg"] = "登录已过期";
    object["success"] = false;
    return object;
}

bool Request::isPublicUrl(const QString &url)
{
    static const QStringList publicTexts{
        QStringLiteral("checkLogin"),     QStringLiteral("sendSms"),
        QStringLiteral("generateQrCode"), QStringLiteral("qrCodeStatus"),
        QStringLiteral("expired"),        QStringLiteral("allowLogin"),
        QStringLiteral("dovenet"),        QStringLiteral("orvanta/digitalUser/sendSms"),
    };
    for (const QString &text : publicTexts)
        if (url.contains(text))
            return true;
    return false;
}

Json Request::openSealedReply(Json body, const QString &uri)
{
    if (!body.is_string() || body.get_ref<const std::string &>().empty())
        return body;
    try {
        const QString text = decryptBody(json::toQString(body.get_ref<const std::string &>()));
        auto decoded = json::parse(text);
        if (!decoded)
            throw BodyCipherException("decrypted reply is not JSON");
        return std::move(*decoded);
    } catch (const BodyCipherException &e) {
        AppLogger::error(QStringLiteral("[HTTP] 响应解密失败 ") + uri, QString::fromUtf8(e.what()));
        throw RequestException(QStringLiteral("响应解密失败"));
    }
}

Json Request::normalizeResponseData(Json body)
{
    if (!body.is_object()) {
        Json wrapped = Json::object();
        wrapped["code"] = "10000";
        wrapped["data"] = std::move(body);
        return wrapped;
    }
    const auto present = [&body](const char *key) {
        const Json *v = json::find(body, key);
        return v && !v->is_null() ? v : nullptr;
    };
    const Json *codeValue = present("code");
    if (!codeValue)
        codeValue = present("status");
    const QString code = codeValue ? json::text(*codeValue) : QString();
    // "50005"-"50007" are answers the login screens read themselves.
    static const QStringList passing{QStringLiteral("10000"), QStringLiteral("403"), QStringLiteral("50005"),
                                     QStringLiteral("50006"), QStringLiteral("50007")};
    if (code.isEmpty() || passing.contains(code))
        return body;
    if (const Json *msg = present("msg"))
        throw RequestException(json::text(*msg));
    if (const Json *message = present("message"))
        throw RequestException(json::text(*message));
    throw RequestException(QStringLiteral("请求失败"));
}

void Request::setAuthToken(const QString &tokenType, const QString &token)
{
    m_defaultHeaders.removeIf([](const auto &h) { return h.first == "Authorization"; });
    if (!tokenType.isEmpty() && !token.isEmpty())
        m_defaultHeaders.append({QByteArrayLiteral("Authorization"), (tokenType + QLatin1Char(' ') + token).toUtf8()});
}

void Request::setOnUnauthorized(UnauthorizedHandler handler) { m_onUnauthorized = std::move(handler); }

void Request::triggerUnauthorized()
{
    if (m_triggering)
        return;
    m_triggering = true;
    QTimer::singleShot(0, this,
                       [this] { async::detach(runUnauthorizedHandler(), QStringLiteral("[HTTP] 登录过期处理")); });
}

QCoro::Task<> Request::runUnauthorizedHandler()
{
    // Cleared however the handler ends; its failure goes on to detach's log.
    struct ClearFlag {
        bool &flag;
        ~ClearFlag() { flag = false; }
    } clear{m_triggering};
    if (m_onUnauthorized) {
        const UnauthorizedHandler handler = m_onUnauthorized;
        co_await handler();
    }
}

QCoro::Task<> Request::loginRefused(QString carried)
{
    // A call made without a login ends none; one is already being ended or checked.
    if (carried.isEmpty() || m_triggering || m_checkingLogins.contains(carried))
        co_return;
    m_checkingLogins.insert(carried);
    // Read afresh: the login may have been replaced or removed while the call was out.
    const QString stored = co_await readToken(); // never throws
    m_checkingLogins.remove(carried);
    if (stored != carried) {
        AppLogger::info(QStringLiteral("[HTTP] 403 属于已不在的登录，忽略"));
        co_return;
    }
    triggerUnauthorized();
}

QCoro::Task<QString> Request::readToken()
{
    const QString tokenType = Preferences::get(prefs::tokenType);
    std::optional<QString> token;
    try {
        token = co_await SecretStore::read(secrets::token);
    } catch (const SecretStoreException &e) {
        AppLogger::warning(QStringLiteral("[HTTP] 读取登录凭据失败"), QString::fromUtf8(e.what()));
    }
    if (tokenType.isEmpty() || !token || token->isEmpty())
        co_return QString();
    co_return tokenType + QLatin1Char(' ') + *token;
}

void Request::preconnect()
{
    if (!m_client)
        m_client = new QNetworkAccessManager(this);
    const QUrl base(EnvConfig::apiBase());
    if (base.scheme() == QLatin1String("https")) {
        // The TLS set-up (its library loaded and initialised, some 15 ms) is
        // done on a pool thread, not on the UI thread in the middle of the
        // start; the connection is opened once it is done.
        QPointer<QNetworkAccessManager> client(m_client);
        const QString host = base.host();
        const auto port = static_cast<quint16>(base.port(443));
        QThreadPool::globalInstance()->start([client, host, port] {
            QSslConfiguration::defaultConfiguration();
            QMetaObject::invokeMethod(
                qApp,
                [client, host, port] {
                    if (client)
                        client->connectToHostEncrypted(host, port);
                },
                Qt::QueuedConnection);
        });
    } else if (base.scheme() == QLatin1String("http"))
        m_client->connectToHost(base.host(), static_cast<quint16>(base.port(80)));
}

QCoro::Task<Json> Request::post(QString path, Json body, RequestConfig config)
{
    co_return co_await send(std::move(path), Body(std::move(body)), config.needAuth);
}

QCoro::Task<Json> Request::upload(MultipartForm form)
{
    co_return co_await send(uploadPath(), Body(std::move(form)), true);
}

QCoro::Task<Json> Request::send(QString path, Body body, bool needAuth)
{
    const QUrl url = resolveUrl(path);
    const QString uri = url.toString(QUrl::RemoveUserInfo);
    // Method and address only: bodies, headers and tokens never reach the log.
    AppLogger::info(QStringLiteral("[HTTP] POST ") + uri);

    const QString login = co_await readToken();
    if (needAuth && login.isEmpty() && !isPublicUrl(uri))
        throw HttpClientException(HttpClientException::Kind::BadResponse, QStringLiteral("登录失效"), 403,
                                  loginExpired());

    const bool multipart = std::holds_alternative<MultipartForm>(body);
    QNetworkRequest request(url);
    for (const auto &[name, value] : m_defaultHeaders)
        if (!(multipart && name == "Content-Type")) // the form sets its own boundary
            request.setRawHeader(name, value);
    if (!login.isEmpty())
        request.setRawHeader("Authorization", login.toUtf8());
    // Authorization must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);

    const bool sealed = needEncrypt(uri);
    if (!m_client)
        m_client = new QNetworkAccessManager(this);
    QNetworkReply *sent = nullptr;
    QPointer<MultipartBody> form;
    if (multipart) {
        form = new MultipartBody(std::get<MultipartForm>(body));
        request.setHeader(QNetworkRequest::ContentTypeHeader, form->contentType());
        request.setHeader(QNetworkRequest::ContentLengthHeader, form->size());
        sent = m_client->post(request, form.data());
        form->setParent(sent);
    } else {
        sent = m_client->post(request, json::dump(prepareBody(std::move(std::get<Json>(body)), sealed)));
    }
    const std::unique_ptr<QNetworkReply, network::DeleteLater> reply(sent);
    // TLS errors are logged and never ignored: the reply then fails.
    connect(sent, &QNetworkReply::sslErrors, sent, [uri](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        AppLogger::warning(QStringLiteral("[HTTP] TLS 错误 ") + uri, texts.join(QStringLiteral("; ")));
    });
    network::watchConnect(sent, kConnectTimeoutMs);

    co_await sent;

    // A file that changed while it was sent fails the call whatever the
    // service made of the bytes it got.
    if (form && form->failure()) {
        AppLogger::error(QStringLiteral("[HTTP] ERROR POST ") + uri, QStringLiteral("upload source changed"));
        throw UploadSourceChanged(*form->failure());
    }
    const int status = sent->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 403) {
        async::detach(loginRefused(login), QStringLiteral("[HTTP] 登录过期处理"));
        co_return normalizeResponseData(loginExpired());
    }
    if (sent->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        HttpClientException failure = network::transportFailure(sent, status);
        AppLogger::error(QStringLiteral("[HTTP] ERROR POST ") + uri, failure.message);
        throw failure;
    }

    AppLogger::debug(QStringLiteral("[HTTP] ") + QString::number(status) + QLatin1Char(' ') + uri);
    Json data = network::decodeReplyBody(sent->readAll());
    if (sealed)
        data = openSealedReply(std::move(data), uri);
    AppLogger::debug(QStringLiteral("[HTTP] RESPONSE POST ") + uri);
    co_return normalizeResponseData(std::move(data));
}
