/*
 * Loads a session's whole history from the engine client and turns it into a timeline snapshot,
 * reported as one of four outcomes. load works out the query key, fetches every entry, then checks
 * that the loader still exists and the caller still wants this key, once after the fetch and once
 * after the snapshot is built. The snapshot is built off the UI thread when any entry is a large
 * payload. Any exception, including one rethrown from that worker, is logged and becomes failed.
 */
#include "features/chat/controllers/chat_history_loader.h"

#include "core/logging/app_logger.h"
#include "core/util/exception_text.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

#include "features/chat/models/tool_call_parser.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace {

// Formats the counts as "{role: n, ...}" in the map's key order, e.g. {assistant: 3, user: 2}; an
// empty map gives "{}".
QString roleDistributionText(const QMap<QString, int> &counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + QString::number(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The snapshot of the entries; off the UI thread when one of them is large
// (a tool call of many keys or a long argument takes long to turn into its
// bubble). A failure (a time stamp out of range) comes back as it was thrown.
QCoro::Task<ChatHistorySnapshot> snapshotOf(QList<Json> entries, bool large)
{
    if (!large)
        co_return ChatHistorySnapshot::fromEntries(std::move(entries));
    using Outcome = std::pair<ChatHistorySnapshot, std::exception_ptr>;
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    QFuture<Outcome> building = QtConcurrent::run([entries = std::move(entries)]() mutable {
        // The worker catches everything so that the exception comes back inside the pair instead
        // of leaving the pool thread.
        try {
            return Outcome{ChatHistorySnapshot::fromEntries(std::move(entries)), nullptr};
        } catch (...) {
            return Outcome{{}, std::current_exception()};
        }
    });
    Outcome outcome = co_await building;
    // Rethrown here on the coroutine so that load's catch logs it like a failure on the UI thread.
    if (outcome.second)
        std::rethrow_exception(outcome.second);
    co_return std::move(outcome.first);
}

} // namespace

QCoro::Task<ChatHistoryLoader::Result> ChatHistoryLoader::load(QString key,
                                                               std::function<bool(const QString &key)> stillFor)
{
    // Tells, after each co_await, whether the loader was destroyed while it waited.
    QPointer<ChatHistoryLoader> self(this);
    // Draft keys and blank keys both give an empty query key; any other key is trimmed.
    const QString queryKey = isDraftSessionKey(key) ? QString() : key.trimmed();
    try {
        GavrinClient *client = gavrinClientProvider().value();
        // An empty key ends as failed without a log; a real key with no client throws, so the
        // failure is logged first.
        if (queryKey.isEmpty() || !client) {
            if (!client && !queryKey.isEmpty())
                throw std::logic_error("Gavrin not initialized");
            co_return Result{Outcome::failed, {}};
        }
        const int all = -1;
        QList<Json> entries = co_await client->sessionGetHistory(queryKey, all);
        // stillFor is asked with the trimmed query key, not the raw key the caller passed.
        if (!self || !stillFor(queryKey))
            co_return Result{Outcome::dropped, {}};
        if (!entries.isEmpty())
            AppLogger::info(QStringLiteral("[ChatHistory] sessionKey=%1 总条数=%2 角色分布=%3")
                                .arg(queryKey)
                                .arg(entries.size())
                                .arg(roleDistributionText(ChatHistorySnapshot::roleDistribution(entries))));
        if (entries.isEmpty())
            co_return Result{Outcome::empty, {}};
        // Also returned in the result, so the caller learns that much memory was freed.
        const bool large = std::any_of(entries.cbegin(), entries.cend(),
                                       [](const Json &entry) { return ToolCallParser::isLargePayload(entry); });
        ChatHistorySnapshot snapshot = co_await snapshotOf(std::move(entries), large);
        if (!self || !stillFor(queryKey))
            co_return Result{Outcome::dropped, {}};
        // The entries can map to no message, bubble or card; that counts as empty, not found.
        if (snapshot.isEmpty())
            co_return Result{Outcome::empty, {}};
        co_return Result{Outcome::found, std::move(snapshot), large};
    } catch (...) {
        AppLogger::error(QStringLiteral("加载历史消息失败: ") + exceptionText(std::current_exception()));
    }
    // Reached only after the catch has logged the error.
    co_return Result{Outcome::failed, {}};
}
