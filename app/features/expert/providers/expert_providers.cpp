#include "features/expert/providers/expert_providers.h"

#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/util/exception_text.h"
#include "core/util/json.h"

// A failure's own text goes to the log; the store shows it in the user's words.
ORVANTA_PROVIDER(ExpertListProvider, expertListProvider, []() -> QCoro::Task<QList<Expert>> {
    try {
        co_return co_await expertApiProvider().get().fetchExpertList();
    } catch (...) {
        AppLogger::warning(QStringLiteral("[Expert] 加载专家列表失败"), exceptionText(std::current_exception()));
        throw;
    }
})

ORVANTA_PROVIDER(ExpertRepositoryProvider, expertRepositoryProvider,
                 std::make_shared<ExpertRepository>(expertApiProvider().get()))

ORVANTA_PROVIDER(StateProvider<std::optional<Expert>>, pendingDraftExpertProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<QString>>, pendingDraftPromptProvider)
ORVANTA_PROVIDER(RecentSummonedExpertsNotifier, recentSummonedExpertIdsProvider)

RecentSummonedExpertsNotifier::RecentSummonedExpertsNotifier() { loadStored(); }

void RecentSummonedExpertsNotifier::loadStored()
{
    // The preferences store answers at once: the list is loaded before anyone
    // can add to it, so an early addRecent never stores a list without the
    // earlier entries.
    const QString stored = Preferences::string(preferenceKey());
    if (stored.isEmpty())
        return;
    const auto parsed = json::parse(stored);
    if (!parsed || !parsed->is_array())
        return;
    QStringList ids;
    for (const Json &element : *parsed) {
        const QString id = json::text(element).trimmed();
        if (!id.isEmpty())
            ids << id;
    }
    set(ids);
}

QCoro::Task<> RecentSummonedExpertsNotifier::load()
{
    loadStored();
    co_return;
}

QCoro::Task<bool> RecentSummonedExpertsNotifier::addRecent(QString expertId)
{
    const QString id = expertId.trimmed();
    if (id.isEmpty())
        co_return true;
    QStringList next{id};
    for (const QString &existing : value())
        if (existing != id && next.size() < kMaxEntries)
            next << existing;
    set(next);
    Json stored = Json::array();
    for (const QString &entry : next)
        stored.push_back(json::toStd(entry));
    co_return Preferences::setValue(preferenceKey(), json::dumpString(stored));
}
