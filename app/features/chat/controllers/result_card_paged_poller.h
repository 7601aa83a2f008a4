#pragma once
// The paging cycle of the two search bodies: page 1 is asked for (again every
// interval while the server-side task is still working), later pages as the
// list nears its end, and a change of the chosen filter values starts over at
// page 1. A generation counter, raised by a fresh start, a filter change and
// a retry, drops answers and timers of an earlier task or choice; one
// single-shot timer at a time, cancelled before every load and when the
// poller goes. Failures are logged and shown only for page 1.
#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "features/chat/models/legal_data_records.h"
#include "features/chat/models/result_card_filter_selection.h"
#include "features/chat/services/result_card_detail_api.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class ResultCardPagedPollerBase : public QObject {
    Q_OBJECT
public:
    explicit ResultCardPagedPollerBase(std::chrono::milliseconds interval, QObject *parent = nullptr);

    // Tests shorten the wait between polls.
    void setIntervalForTesting(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

    QString taskId() const { return m_taskId; }
    int generation() const { return m_generation; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool hasError() const { return m_error; }
    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    const ResultCardFilter &filter() const { return m_filter; }
    const ResultCardFilterSelection &selection() const { return m_selection; }
    bool isPollScheduled() const { return m_timer.isActive(); }

Q_SIGNALS:
    // Any of the state above, or the items, moved.
    void changed();

protected:
    QTimer m_timer;
    QString m_taskId;
    int m_generation = 0;
    bool m_loading = false;
    bool m_loadingMore = false;
    bool m_error = false;
    int m_page = 1;
    qint64 m_total = 0;
    ResultCardFilter m_filter;
    ResultCardFilterSelection m_selection;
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
    {
    }

    const QList<Item> &items() const { return m_items; }
    // The end flag of the latest successful page (pages that carry none stay false).
    bool lastPageWasEnd() const { return m_lastEnd; }
    bool mayHaveMore() const { return m_more(*this); }

    // A new task: everything reset, then page 1 unless the id is blank.
    void startFresh(const QString &taskId)
    {
        m_timer.stop();
        ++m_generation;
        m_taskId = taskId;
        m_items.clear();
        m_filter.clear();
        m_selection.clear();
        m_page = 1;
        m_total = 0;
        m_lastEnd = false;
        m_error = m_loading = m_loadingMore = false;
        Q_EMIT changed();
        if (!m_taskId.trimmed().isEmpty())
            loadPage(1, true);
    }

    // Ignored while page 1 loads; otherwise the key is chosen or dropped and page 1 reloads.
    void toggleFilter(const QString &key)
    {
        if (m_loading)
            return;
        m_selection.toggle(key);
        ++m_generation;
        loadPage(1, true);
    }

    void retry()
    {
        ++m_generation;
        loadPage(1, true);
    }

    // The list reached its end: the next page, when one may exist.
    void nearEnd()
    {
        if (m_loading || m_loadingMore || !mayHaveMore())
            return;
        loadPage(m_page + 1, false);
    }

    void loadPage(int page, bool replace)
    {
        m_timer.stop();
        if (page == 1) {
            m_loading = true;
            m_error = false;
        } else {
            m_loadingMore = true;
        }
        Q_EMIT changed();
        async::detach(run(page, replace, m_generation), m_logTag);
    }

private:
    QCoro::Task<> run(int page, bool replace, int generation)
    {
        QPointer<ResultCardPagedPollerBase> self(this);
        // The poller may be gone when the request ends: nothing of it is read before the check.
        const QString logTag = m_logTag;
        Page result;
        try {
            auto request = m_fetch(m_taskId, page, ResultCardDetailApi::buildConditions(m_selection.keys()));
            result = co_await std::move(request);
        } catch (...) {
            AppLogger::error(logTag + QStringLiteral(" 加载失败: ") + exceptionText(std::current_exception()));
            if (!self || generation != m_generation)
                co_return;
            failed(page);
            co_return;
        }
        if (!self || generation != m_generation)
            co_return;
        if (isTaskStillWorking(result.status)) {
            m_onTimer = [this, page, replace, generation] {
                if (generation == m_generation)
                    loadPage(page, replace);
            };
            m_timer.start();
            co_return;
        }
        if (result.status != LargeModelTaskStatus::succeeded) {
            failed(page);
            co_return;
        }
        m_loading = m_loadingMore = false;
        m_filter = result.filter;
        m_total = result.total;
        if constexpr (requires { result.isEnd; })
            m_lastEnd = result.isEnd;
        m_page = page;
        if (replace)
            m_items.clear();
        m_items += result.items;
        Q_EMIT changed();
    }

    void failed(int page)
    {
        m_loading = m_loadingMore = false;
        if (page == 1)
            m_error = true;
        Q_EMIT changed();
    }

    Fetch m_fetch;
    MoreRule m_more;
    QString m_logTag;
    QList<Item> m_items;
    bool m_lastEnd = false;
};
