#include "features/chat/controllers/chat_history_loader.h"

#include "core/logging/app_logger.h"
#include "core/util/exception_text.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QPointer>
#include <stdexcept>

namespace {

QString roleDistributionText(const QMap<QString, int> &counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + QString::number(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

QCoro::Task<ChatHistoryLoader::Result> ChatHistoryLoader::load(QString key,
                                                              std::function<bool(const QString &key)> stillFor)
{
    QPointer<ChatHistoryLoader> self(this);
    const QString queryKey = isDraftSessionKey(key) ? QString() : key.trimmed();
    try {
        GavrinClient *client = gavrinClientProvider().value();
        if (queryKey.isEmpty() || !client) {
            if (!client && !queryKey.isEmpty())
                throw std::logic_error("Gavrin not initialized");
            co_return Result{Outcome::failed, {}};
        }
        const int all = -1;
        QList<Json> entries = co_await client->sessionGetHistory(queryKey, all);
        if (!self || !stillFor(queryKey))
            co_return Result{Outcome::dropped, {}};
        if (!entries.isEmpty())
            AppLogger::info(QStringLiteral("[ChatHistory] sessionKey=%1 总条数=%2 角色分布=%3")
                                .arg(queryKey)
                                .arg(entries.size())
                                .arg(roleDistributionText(ChatHistorySnapshot::roleDistribution(entries))));
        if (entries.isEmpty())
            co_return Result{Outcome::empty, {}};
        ChatHistorySnapshot snapshot = ChatHistorySnapshot::fromEntries(std::move(entries));
        if (snapshot.isEmpty())
            co_return Result{Outcome::empty, {}};
        co_return Result{Outcome::found, std::move(snapshot)};
    } catch (...) {
        AppLogger::error(QStringLiteral("加载历史消息失败: ") + exceptionText(std::current_exception()));
    }
    co_return Result{Outcome::failed, {}};
}
