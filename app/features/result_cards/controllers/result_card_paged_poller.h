#pragma once
// The paging cycle of the two search bodies: page 1 is asked for (again every
// interval while the server-side task is still working), later pages as the
// list nears its end, and a change of the chosen filter values starts over at
// page 1. A generation counter, raised by a fresh start, a filter change and
// a retry, drops answers and timers of an earlier task or choice; one
// single-shot timer at a time, cancelled before every load and when the
// poller goes. Failures are logged and shown only for page 1. Its state is a
// provider the search panel watches.
#include "core/logging/app_logger.h"
#include "core/state/provider.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "features/result_cards/models/legal_data_records.h"
#include "features/result_cards/models/result_card_filter_selection.h"
#include "features/result_cards/services/result_card_detail_api.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

// What a paging cycle shows besides its items, which the poller of the page's
// kind keeps; every step that moves the items raises itemsRevision in the
// same write.
struct ResultCardPagingState {
    QString taskId;
    int generation = 0;
    bool loading = false;
    bool loadingMore = false;
    bool error = false;
    int page = 1;
    qint64 total = 0;
    ResultCardFilter filter;
    ResultCardFilterSelection selection;
    // The end flag of the latest successful page (pages that carry none stay false).
    bool lastEnd = false;
    quint64 itemsRevision = 0;
};

class ResultCardPagedPollerBase : public QObject {
    Q_OBJECT
public:
    explicit ResultCardPagedPollerBase(std::chrono::milliseconds interval, QObject *parent = nullptr);

    // Tests shorten the wait between polls.
    void setIntervalForTesting(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

    const ResultCardPagingState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value.
    ValueProvider<ResultCardPagingState> &stateProvider() { return m_state; }

    QString taskId() const { return state().taskId; }
    int generation() const { return state().generation; }
    bool isLoading() const { return state().loading; }
    bool isLoadingMore() const { return state().loadingMore; }
    bool hasError() const { return state().error; }
    int page() const { return state().page; }
    qint64 total() const { return state().total; }
    const ResultCardFilter &filter() const { return state().filter; }
    const ResultCardFilterSelection &selection() const { return state().selection; }
    bool isPollScheduled() const { return m_timer.isActive(); }

protected:
    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(ResultCardPagingState &)> &edit);

    QTimer m_timer;
    StateProvider<ResultCardPagingState> m_state;
    std::function<void()> m_onTimer;
};

template <typename Page>
class ResultCardPagedPoller : public ResultCardPagedPollerBase {
public:
    using Item = typename decltype(Page::items)::value_type;
    using Fetch = std::function<QCoro::Task<Page>(QString taskId, int page, Json conditions)>;
    // Whether a page after the current one may exist, given the poller's state.
    using MoreRule = std::function<bool(const ResultCardPagedPoller &)>;

    ResultCardPagedPoller(Fetch fetch, MoreRule more, std::chrono::milliseconds interval, QString logTag,
                          QObject *parent = nullptr)
        : ResultCardPagedPollerBase(interval, parent), m_fetch(std::move(fetch)), m_more(std::move(more)),
          m_logTag(std::move(logTag))
    {}

    const QList<Item> &items() const { return m_items; }
    // The end flag of the latest successful page (pages that carry none stay false).
    bool lastPageWasEnd() const { return state().lastEnd; }
    bool mayHaveMore() const { return m_more(*this); }

    // A new task: everything reset, then page 1 unless the id is blank.
    void startFresh(const QString &taskId)
    {
        const ProviderBatch step; // the reset and the first load are one step
        m_timer.stop();
        m_items.clear();
        ResultCardPagingState fresh;
        fresh.taskId = taskId;
        fresh.generation = generation() + 1;
        fresh.itemsRevision = state().itemsRevision + 1;
        m_state.set(std::move(fresh));
        if (!taskId.trimmed().isEmpty())
            loadPage(1, true);
    }

    // Ignored while page 1 loads; otherwise the key is chosen or dropped and page 1 reloads.
    void toggleFilter(const QString &key)
    {
        if (isLoading())
            return;
        const ProviderBatch step;
        change([&key](ResultCardPagingState &s) {
            s.selection.toggle(key);
            ++s.generation;
        });
        loadPage(1, true);
    }

    void retry()
    {
        const ProviderBatch step;
        change([](ResultCardPagingState &s) { ++s.generation; });
        loadPage(1, true);
    }

    // The list reached its end: the next page, when one may exist.
    void nearEnd()
    {
        if (isLoading() || isLoadingMore() || !mayHaveMore())
            return;
        loadPage(page() + 1, false);
    }

    void loadPage(int page, bool replace)
    {
        m_timer.stop();
        change([page](ResultCardPagingState &s) {
            if (page == 1) {
                s.loading = true;
                s.error = false;
            } else {
                s.loadingMore = true;
            }
        });
        async::detach(run(page, replace, generation()), m_logTag);
    }

private:
    QCoro::Task<> run(int page, bool replace, int generation)
    {
        QPointer<ResultCardPagedPollerBase> self(this);
        // The poller may be gone when the request ends: nothing of it is read before the check.
        const QString logTag = m_logTag;
        Page result;
        try {
            auto request = m_fetch(taskId(), page, ResultCardDetailApi::buildConditions(selection().keys()));
            result = co_await std::move(request);
        } catch (...) {
            AppLogger::error(logTag + QStringLiteral(" 加载失败: ") + exceptionText(std::current_exception()));
            if (!self || generation != this->generation())
                co_return;
            failed(page);
            co_return;
        }
        if (!self || generation != this->generation())
            co_return;
        if (isTaskStillWorking(result.status)) {
            m_onTimer = [this, page, replace, generation] {
                if (generation == this->generation())
                    loadPage(page, replace);
            };
            m_timer.start();
            co_return;
        }
        if (result.status != LargeModelTaskStatus::succeeded) {
            failed(page);
            co_return;
        }
        if (replace)
            m_items.clear();
        m_items += result.items;
        change([&result, page](ResultCardPagingState &s) {
            s.loading = s.loadingMore = false;
            s.filter = result.filter;
            s.total = result.total;
            if constexpr (requires { result.isEnd; })
                s.lastEnd = result.isEnd;
            s.page = page;
            ++s.itemsRevision;
        });
    }

    void failed(int page)
    {
        change([page](ResultCardPagingState &s) {
            s.loading = s.loadingMore = false;
            if (page == 1)
                s.error = true;
        });
    }

    Fetch m_fetch;
    MoreRule m_more;
    QString m_logTag;
    QList<Item> m_items;
};
