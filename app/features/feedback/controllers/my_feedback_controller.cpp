/*
 * Pages through the user's feedback list in one state provider. loadPage with reset fetches a page
 * and replaces the items; without reset it appends the fetched page. onScroll starts the next page
 * when the list nears its end. Each step publishes a whole new state, and a QPointer stops updates
 * once the controller is gone.
 */
#include "features/feedback/controllers/my_feedback_controller.h"

#include "core/util/async.h"
#include "core/util/local_date_time.h"
#include "core/util/user_failure.h"
#include "features/feedback/services/feedback_api.h"

#include <QPointer>

MyFeedbackController::MyFeedbackController(QObject *parent) : QObject(parent) {}

QCoro::Task<> MyFeedbackController::loadPage(int page, bool reset)
{
    QPointer<MyFeedbackController> self(this);
    // The loading flag is published before the request; a reset also clears an earlier error so a
    // retry does not keep showing it.
    MyFeedbackState loading = m_state.value();
    if (reset) {
        loading.isLoading = true;
        loading.error.reset();
    } else {
        loading.isLoadingMore = true;
    }
    m_state.set(std::move(loading));
    try {
        auto fetch = feedbackApiProvider().get().getMyFeedback(page);
        FeedbackPage result = co_await std::move(fetch);
        if (!self)
            co_return;
        MyFeedbackState next = m_state.value();
        if (reset)
            next.items.clear();
        for (FeedbackItem &item : result.items)
            next.items.push_back(std::move(item));
        next.page = page;
        next.total = result.totalCount;
        // hasMore compares items held with the service's total: 10 held of 23 gives true, 23 of 23
        // gives false.
        next.hasMore = static_cast<int>(next.items.size()) < next.total;
        next.isLoading = false;
        next.isLoadingMore = false;
        m_state.set(std::move(next));
    } catch (...) {
        // Only a first-page failure becomes error; a failed further page just clears isLoadingMore
        // and keeps items and page, so scrolling again retries that page.
        const QString failure =
            loggedUserFailureText(QStringLiteral("[Feedback] 加载我的反馈失败"), std::current_exception());
        if (!self)
            co_return;
        MyFeedbackState next = m_state.value();
        next.isLoading = false;
        next.isLoadingMore = false;
        if (reset)
            next.error = failure;
        m_state.set(std::move(next));
    }
}

void MyFeedbackController::onScroll(int offset, int maxOffset)
{
    // Example with maxOffset 1000: offsets below 880 do nothing; 880 or more ask for page()+1
    // unless a load runs or all are loaded.
    if (isLoading() || isLoadingMore() || !hasMore() || offset < maxOffset - kLoadMoreDistance)
        return;
    async::detach(loadPage(page() + 1, false), QStringLiteral("[Feedback] 加载更多"));
}

QString MyFeedbackController::footerText() const
{
    if (isLoadingMore())
        return QString();
    return hasMore() ? QStringLiteral("上拉加载更多") : QStringLiteral("已加载全部");
}

QString MyFeedbackController::formatTime(const QString &text)
{
    // A missing time shows as a dash.
    if (text.isEmpty())
        return QStringLiteral("-");
    const std::optional<LocalDateTime> moment = LocalDateTime::parseIso(text);
    // Unparsable text is shown unchanged rather than dropped.
    if (!moment)
        return text;
    return moment->toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
