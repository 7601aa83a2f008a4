/*
 * Talks to the skill store. The list comes from a POST through the shared Request client, with
 * each element kept only if StoreSkillItem::tryParse succeeds and it is not deleted. A skill's
 * markdown is fetched by PlainDownloader straight from its own address, capped at
 * kMaxMarkdownBytes and decoded as UTF-8.
 */
#include "features/skills/services/skills_api.h"

#include "core/logging/app_logger.h"
#include "core/network/plain_downloader.h"
#include "core/network/request.h"
#include "core/util/user_failure.h"

#include <QUrl>
#include <stdexcept>

SkillsApi &SkillsApi::instance()
{
    // Function-local static, built on the first call and shared afterwards.
    static SkillsApi api;
    return api;
}

ORVANTA_PROVIDER(ServiceProvider<SkillsApi>, skillsApiProvider, &SkillsApi::instance())

QCoro::Task<QList<StoreSkillItem>> SkillsApi::fetchStoreSkillsList()
{
    const QString path = listPath();
    Json body = Json::object();
    const Json reply = co_await Request::instance().post(path, std::move(body));
    QList<StoreSkillItem> items;
    const Json *data = json::find(reply, "data");
    // A reply without an array "data" yields an empty list rather than an error.
    if (!data || !data->is_array())
        co_return items;
    for (const Json &element : *data) {
        std::optional<StoreSkillItem> item = StoreSkillItem::tryParse(element);
        if (item && !item->deleted())
            items << std::move(*item);
    }
    co_return items;
}

QCoro::Task<QString> SkillsApi::downloadMarkdownFromUrl(QString url)
{
    const QString target = url.trimmed();
    // A blank address is refused before any request is made.
    if (target.isEmpty())
        throw UserFacingError(QStringLiteral("下载地址为空"));
    AppLogger::info(QStringLiteral("[Skills] 下载技能文档: ") + PlainDownloader::loggableUrl(target));
    PlainDownloadOptions options;
    options.maxBytes = kMaxMarkdownBytes;
    const QUrl address(target);
    auto downloading = PlainDownloader::get(address, std::move(options));
    const QByteArray body = co_await std::move(downloading);
    if (body.isEmpty())
        throw UserFacingError(QStringLiteral("下载内容为空"));
    co_return QString::fromUtf8(body);
}
