/*
 * Base of the paged poller: a single-shot timer that runs whatever m_onTimer holds, and state
 * changes published whole.
 */
#include "features/result_cards/controllers/result_card_paged_poller.h"

ResultCardPagedPollerBase::ResultCardPagedPollerBase(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_onTimer)
            m_onTimer();
    });
}

void ResultCardPagedPollerBase::change(const std::function<void(ResultCardPagingState &)> &edit)
{
    // Edits a copy, so watchers get exactly one new value per change.
    ResultCardPagingState next = m_state.value();
    edit(next);
    m_state.set(std::move(next));
}
