#pragma once
// The expert state read by the store and the chat.
#include "core/state/provider.h"
#include "features/expert/models/expert.h"
#include "features/expert/services/expert_repository.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

using ExpertListProvider = AsyncProvider<QList<Expert>>;
using ExpertRepositoryProvider = StateProvider<std::shared_ptr<ExpertRepository>>;

// The store's experts; keeps its last list until invalidated.
ExpertListProvider &expertListProvider();
// The repository of the role files, on the process's ExpertApi.
ExpertRepositoryProvider &expertRepositoryProvider();

// The expert (and prompt) chosen in the store for the next new chat; the chat
// takes them over and sets both back to none.
StateProvider<std::optional<Expert>> &pendingDraftExpertProvider();
StateProvider<std::optional<QString>> &pendingDraftPromptProvider();

// The ids of the recently summoned experts, newest first, at most 20, kept in
// the preference "expert_recent_summoned_v1" as a JSON array of texts.
class RecentSummonedExpertsNotifier : public StateProvider<QStringList> {
public:
    static constexpr int kMaxEntries = 20;

    // Starts with an empty list and loads the stored one at once.
    RecentSummonedExpertsNotifier();

    // Reads the stored list; an absent, empty or malformed value keeps the state.
    QCoro::Task<> load();
    // Puts a trimmed id at the front (once), cut to 20, then stores the list;
    // a blank id changes nothing. False when the list could not be stored
    // (it holds for this run).
    QCoro::Task<bool> addRecent(QString expertId);

    static QString preferenceKey() { return QStringLiteral("expert_recent_summoned_v1"); }

private:
    void loadStored();
};

RecentSummonedExpertsNotifier &recentSummonedExpertIdsProvider();
