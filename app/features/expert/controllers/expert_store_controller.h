#pragma once
// The expert store without its widgets: the search, tag and sort choices, the
// experts they show, the fetch on every opening of the tab, a card's update,
// and the summon sequence that opens a new draft chat with the expert. Its
// state is a provider the screen watches with the expert list.
#include "core/navigation/navigation_item.h"
#include "core/state/provider.h"
#include "features/expert/models/expert.h"
#include "features/expert/models/expert_store_rules.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Opens a new draft chat with the expert and, when given, a question for its
// composer. The chat owns that step; the frame that builds the store hands it
// in, so the expert store never reaches into the chat.
using ExpertChatStarter = std::function<void(const Expert &expert, const std::optional<QString> &prompt)>;

struct ExpertStoreState {
    QString query;
    // "全部" (none) or a tag chip.
    std::optional<QString> selectedTag;
    ExpertSort sort = ExpertSort::newest;
    // The experts whose role file this store refreshed (their cards drop the
    // update pill: the repository says so).
    QSet<QString> refreshedRoleIds;
};

class ExpertStoreController : public QObject {
    Q_OBJECT
public:
    ExpertStoreController(NavigationItem currentItem, ExpertChatStarter startChat, QObject *parent = nullptr);

    // The frame built the screen again with another current item.
    void setCurrentNavigationItem(NavigationItem item);

    const ExpertStoreState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value.
    ValueProvider<ExpertStoreState> &stateProvider() { return m_state; }

    void setQuery(const QString &query);
    // "全部" (none) or a tag chip; tapping the selected tag again shows all.
    void tapTag(const std::optional<QString> &tag);
    void setSort(ExpertSort sort);

    // The experts shown for `all` under the current choices.
    QList<Expert> shownExperts(const QList<Expert> &all) const;

    // Fetches the list again (refresh button, "重试").
    void refresh();

    // The summon sequence: role file on disk (a failure does not stop it),
    // summon report, recent list (a list that cannot be stored is told), then
    // the new draft chat with the expert and the prompt; stops before the chat
    // when the store is gone.
    QCoro::Task<> summonExpert(Expert expert, std::optional<QString> prompt = std::nullopt);
    // A card's update pill: refreshes the role file and says how it went.
    QCoro::Task<> updateRole(Expert expert);

Q_SIGNALS:
    // Hide the current snack bar and show this one.
    void snackBarRequested(const QString &text, int durationMs);

private:
    void scheduleListRefresh();
    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(ExpertStoreState &)> &edit);

    NavigationItem m_item;
    ExpertChatStarter m_startChat;
    StateProvider<ExpertStoreState> m_state;
    bool m_listRefreshed = false;
};
