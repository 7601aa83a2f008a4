/*
 * Keeps the expert store's choices in a state provider, publishing a whole new state on each
 * change, and drives the shared list provider along with the summon and update flows. The list
 * refresh is queued to the event loop and flagged so that it happens at most once per controller.
 * The coroutines hold a QPointer and check it before touching the controller after an await, since
 * the controller may be gone by then.
 */
#include "features/expert/controllers/expert_store_controller.h"

#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "features/expert/providers/expert_providers.h"
#include "features/expert/services/expert_api.h"

#include <QPointer>
#include <QTimer>

ExpertStoreController::ExpertStoreController(NavigationItem currentItem, ExpertChatStarter startChat, QObject *parent)
    : QObject(parent), m_item(currentItem), m_startChat(std::move(startChat))
{
    if (currentItem == NavigationItem::expert)
        scheduleListRefresh();
}

void ExpertStoreController::scheduleListRefresh()
{
    // Every opening of the tab fetches the list again, once per screen; the
    // last list stays visible meanwhile.
    m_listRefreshed = true;
    // The zero timer runs the invalidation on a later event-loop turn, and is dropped if this
    // controller is destroyed first.
    QTimer::singleShot(0, this, [] { expertListProvider().invalidate(); });
}

void ExpertStoreController::setCurrentNavigationItem(NavigationItem item)
{
    const NavigationItem old = m_item;
    m_item = item;
    // Only a switch into the expert tab counts, and m_listRefreshed limits it to once per
    // controller, so leaving and returning does not fetch again.
    if (old != NavigationItem::expert && item == NavigationItem::expert && !m_listRefreshed)
        scheduleListRefresh();
}

// The state is edited as a copy and set whole, so watchers never see a half-edited state.
void ExpertStoreController::change(const std::function<void(ExpertStoreState &)> &edit)
{
    ExpertStoreState next = state();
    edit(next);
    m_state.set(std::move(next));
}

void ExpertStoreController::setQuery(const QString &query)
{
    if (query != state().query)
        change([&](ExpertStoreState &s) { s.query = query; });
}

void ExpertStoreController::tapTag(const std::optional<QString> &tag)
{
    // Tapping the selected tag clears it, and none stays none. With "A" selected, tapping "A"
    // gives none and tapping "B" gives "B".
    change([&](ExpertStoreState &s) { s.selectedTag = tag && tag == s.selectedTag ? std::nullopt : tag; });
}

void ExpertStoreController::setSort(ExpertSort sort)
{
    if (sort != state().sort)
        change([&](ExpertStoreState &s) { s.sort = sort; });
}

QList<Expert> ExpertStoreController::shownExperts(const QList<Expert> &all) const
{
    return expertstore::applySort(expertstore::applyFilter(all, state().query, state().selectedTag), state().sort);
}

void ExpertStoreController::refresh() { expertListProvider().invalidate(); }

QCoro::Task<> ExpertStoreController::summonExpert(Expert expert, std::optional<QString> prompt)
{
    QPointer<ExpertStoreController> self(this);
    std::shared_ptr<ExpertRepository> repository = expertRepositoryProvider().value();
    // Without a repository the role-file step is skipped, as it is for an expert that has no role
    // file.
    if (expert.hasRoleFile() && repository) {
        try {
            co_await repository->ensureRoleMarkdown(expert);
        } catch (...) {
            // The chat downloads it again when it sends.
        }
    }
    // The summon report is detached: it is not awaited and does not hold up the chat.
    async::detach(expertApiProvider().get().summon(expert.expertId), QStringLiteral("[Expert] 召唤上报"));
    const QString id = expert.expertId;
    auto recording = recentSummonedExpertIdsProvider().addRecent(id);
    const bool recorded = co_await std::move(recording);
    // Everything after the recent-list await goes through self, so the store being gone ends the
    // sequence here.
    if (!self)
        co_return;
    if (!recorded)
        Q_EMIT self->snackBarRequested(QStringLiteral("保存最近召唤的专家失败：") + Preferences::kNotSavedText, 4000);
    if (self->m_startChat)
        self->m_startChat(expert, prompt);
}

QCoro::Task<> ExpertStoreController::updateRole(Expert expert)
{
    QPointer<ExpertStoreController> self(this);
    std::shared_ptr<ExpertRepository> repository = expertRepositoryProvider().value();
    try {
        if (repository)
            co_await repository->refreshRoleMarkdown(expert);
        if (!self)
            co_return;
        const QString id = expert.expertId;
        self->change([&](ExpertStoreState &s) { s.refreshedRoleIds.insert(id); });
        Q_EMIT self->snackBarRequested(QStringLiteral("已更新「%1」到最新版本").arg(expert.expertName), 4000);
    } catch (...) {
        // Any throw from the refresh shows the failure text. refreshedRoleIds grows only on
        // success, so the card keeps its update pill after a failure.
        if (self)
            Q_EMIT self->snackBarRequested(QStringLiteral("更新失败，请稍后重试"), 4000);
    }
}
