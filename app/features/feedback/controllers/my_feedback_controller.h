#pragma once
// The feedback list's paging without a window: the first page, further pages
// as the list nears its end, retry of a failed first page.
#include "features/feedback/models/feedback_item.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class MyFeedbackController : public QObject {
    Q_OBJECT
public:
    // How close to the end (px) a scroll loads the next page.
    static constexpr int kLoadMoreDistance = 120;

    explicit MyFeedbackController(QObject *parent = nullptr);

    QCoro::Task<> loadPage(int page, bool reset);
    // The list's scroll position changed.
    void onScroll(int offset, int maxOffset);

    const std::vector<FeedbackItem> &items() const { return m_items; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString> &error() const { return m_error; }
    int page() const { return m_page; }
    int total() const { return m_total; }

    // "上拉加载更多" / "已加载全部"; empty while a further page loads (a spinner shows).
    QString footerText() const;

    // "yyyy-MM-dd HH:mm:ss" in local time of an ISO 8601 text ("-" when empty,
    // the text itself when it is no date).
    static QString formatTime(const QString &text);

Q_SIGNALS:
    void changed();

private:
    std::vector<FeedbackItem> m_items;
    bool m_isLoading = true;
    bool m_isLoadingMore = false;
    bool m_hasMore = false;
    std::optional<QString> m_error;
    int m_page = 1;
    int m_total = 0;
};
