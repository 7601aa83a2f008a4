/*
 * Talks to the service's expert endpoints through the shared Request client and fetches role file
 * bodies. downloadRoleMarkdown picks the route: an http(s) address goes to downloadFromUrl as a
 * plain GET, and anything else is treated as a storage key, posted encrypted to the service's
 * download path with the stored login credentials. Both routes return raw bytes, which are decoded
 * as UTF-8 and rejected when empty.
 */
#include "features/expert/services/expert_api.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/network/body_encryption.h"
#include "core/network/plain_downloader.h"
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/exception_text.h"

#include <stdexcept>

namespace {

// Counts code points, not UTF-16 units, so an emoji counts as one; used only for the log.
qsizetype characterCount(const QString &text) { return text.toUcs4().size(); }

} // namespace

ExpertApi &ExpertApi::instance()
{
    // A function-local static: created on the first call and shared for the rest of the process.
    static ExpertApi api;
    return api;
}

ORVANTA_PROVIDER(ServiceProvider<ExpertApi>, expertApiProvider, &ExpertApi::instance())

QCoro::Task<QList<Expert>> ExpertApi::fetchExpertList()
{
    const QString path = QStringLiteral("/orvanta/expert/list");
    Json body = Json::object();
    const Json reply = co_await Request::instance().post(path, std::move(body));
    QList<Expert> experts;
    const Json *data = json::find(reply, "data");
    // A reply without an array under "data" yields an empty list rather than an error.
    if (!data || !data->is_array())
        co_return experts;
    // Entries that tryParse rejects, such as one with a blank id, are skipped without a log.
    for (const Json &element : *data)
        if (auto expert = Expert::tryParse(element))
            experts << std::move(*expert);
    co_return experts;
}

QCoro::Task<> ExpertApi::summon(QString expertId)
{
    const QString id = expertId.trimmed();
    if (id.isEmpty())
        co_return;
    try {
        const QString path = QStringLiteral("/orvanta/expert/summon");
        Json body = Json::object();
        body["expertId"] = json::toStd(id);
        co_await Request::instance().post(path, std::move(body));
    } catch (...) {
        // The count is the service's bookkeeping; a lost report changes nothing for the user.
        AppLogger::debug(QStringLiteral("[Expert] 召唤上报失败: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<QString> ExpertApi::downloadRoleMarkdown(QString roleFileUrl)
{
    const QString target = roleFileUrl.trimmed();
    if (target.isEmpty())
        throw std::logic_error("角色文件地址为空");
    const QString lower = target.toLower();
    const bool byUrl = lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
    QByteArray raw;
    if (byUrl) {
        AppLogger::info(QStringLiteral("[Expert] 角色文件按 URL 直连下载: ") + PlainDownloader::loggableUrl(target));
        raw = co_await downloadFromUrl(target);
    } else {
        AppLogger::info(QStringLiteral("[Expert] 角色文件按 S3 key 走后端代理下载: ") + target);
        raw = co_await downloadFromS3Key(target);
    }
    const QString text = QString::fromUtf8(raw);
    // An empty body fails the call here instead of reaching the caller as an empty role.
    if (text.isEmpty())
        throw std::logic_error("角色文件内容为空");
    AppLogger::info((byUrl ? QStringLiteral("[Expert] 角色文件下载成功(URL)，长度: ")
                           : QStringLiteral("[Expert] 角色文件下载成功(S3代理)，长度: ")) +
                    QString::number(characterCount(text)));
    co_return text;
}

QCoro::Task<QByteArray> ExpertApi::downloadFromUrl(QString url)
{
    const QUrl address(url);
    QByteArray body = co_await PlainDownloader::get(address);
    co_return body;
}

QCoro::Task<QByteArray> ExpertApi::downloadFromS3Key(QString key)
{
    const QString tokenType = Preferences::string(QStringLiteral("token_type"));
    const QString tokenKey = QStringLiteral("token");
    QString token;
    try {
        // A failed credential read is logged, and the download goes on without the Authorization
        // header; other exception types propagate.
        const std::optional<QString> stored = co_await SecretStore::read(tokenKey);
        token = stored.value_or(QString());
    } catch (const SecretStoreException &e) {
        AppLogger::warning(QStringLiteral("[Expert] 读取登录凭据失败"), QString::fromUtf8(e.what()));
    }
    PlainDownloadOptions options;
    options.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("X-Client-Type"), QByteArrayLiteral("desktop")},
    };
    // The header needs both parts, e.g. type "Bearer" and token "abc" give "Bearer abc".
    if (!tokenType.isEmpty() && !token.isEmpty())
        options.headers.append({QByteArrayLiteral("Authorization"), (tokenType + QLatin1Char(' ') + token).toUtf8()});
    Json body = Json::object();
    body["key"] = json::toStd(key);
    // The {"key": …} body is sealed by bodyAesEncrypt, with the flag taken from
    // EnvConfig::isProd().
    const QByteArray sealedBody = json::dump(bodyAesEncrypt(body, EnvConfig::isProd()));
    const QUrl address = Request::resolveUrl(downloadPath());
    QByteArray reply = co_await PlainDownloader::post(address, sealedBody, std::move(options));
    co_return reply;
}
