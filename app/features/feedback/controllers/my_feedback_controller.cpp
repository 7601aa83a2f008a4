#include "features/feedback/controllers/my_feedback_controller.h"

#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "core/util/local_date_time.h"
#include "features/feedback/services/feedback_api.h"

#include <QPointer>

MyFeedbackController::MyFeedbackController(QObject *parent) : QObject(parent) {}

QCoro::Task<> MyFeedbackController::loadPage(int page, bool reset)
{
    QPointer<MyFeedbackController> self(this);
    if (reset) {
        m_isLoading = true;
        m_error.reset();
    } else {
        m_isLoadingMore = true;
    }
    Q_EMIT changed();
    try {
        FeedbackPage result = co_await FeedbackApi::instance().getMyFeedback(page);
        if (!self)
            co_return;
        if (reset)
            m_items.clear();
        for (FeedbackItem &item : result.items)
            m_items.push_back(std::move(item));
        m_page = page;
        m_total = result.totalCount;
        m_hasMore = static_cast<int>(m_items.size()) < m_total;
        m_isLoading = false;
        m_isLoadingMore = false;
    } catch (...) {
        const QString failure = exceptionText(std::current_exception());
        if (!self)
            co_return;
        m_isLoading = false;
        m_isLoadingMore = false;
        if (reset)
            m_error = failure;
    }
    Q_EMIT changed();
}

void MyFeedbackController::onScroll(int offset, int maxOffset)
{
    if (m_isLoading || m_isLoadingMore || !m_hasMore || offset < maxOffset - kLoadMoreDistance)
        return;
    async::detach(loadPage(m_page + 1, false), QStringLiteral("[Feedback] 加载更多"));
}

QString MyFeedbackController::footerText() const
{
    if (m_isLoadingMore)
        return QString();
    return m_hasMore ? QStringLiteral("上拉加载更多") : QStringLiteral("已加载全部");
}

QString MyFeedbackController::formatTime(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("-");
    const std::optional<LocalDateTime> moment = LocalDateTime::parseIso(text);
    if (!moment)
        return text;
    return moment->toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
