#pragma once
// The feedback list's paging without a window: the first page, further pages
// as the list nears its end, retry of a failed first page. Its state is a
// provider the dialog watches.
#include "core/state/provider.h"
#include "features/feedback/models/feedback_item.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

struct MyFeedbackState {
    std::vector<FeedbackItem> items;
    bool isLoading = true;
    bool isLoadingMore = false;
    bool hasMore = false;
    std::optional<QString> error; // of the first page
    int page = 1;
    int total = 0;

    bool operator==(const MyFeedbackState &) const = default;
};

class MyFeedbackController : public QObject {
    Q_OBJECT
public:
    // How close to the end (px) a scroll loads the next page.
    static constexpr int kLoadMoreDistance = 120;

    explicit MyFeedbackController(QObject *parent = nullptr);

    QCoro::Task<> loadPage(int page, bool reset);
    // The list's scroll position changed.
    void onScroll(int offset, int maxOffset);

    const MyFeedbackState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value.
    ValueProvider<MyFeedbackState> &stateProvider() { return m_state; }

    const std::vector<FeedbackItem> &items() const { return state().items; }
    bool isLoading() const { return state().isLoading; }
    bool isLoadingMore() const { return state().isLoadingMore; }
    bool hasMore() const { return state().hasMore; }
    const std::optional<QString> &error() const { return state().error; }
    int page() const { return state().page; }
    int total() const { return state().total; }

    // "上拉加载更多" / "已加载全部"; empty while a further page loads (a spinner shows).
    QString footerText() const;

    // "yyyy-MM-dd HH:mm:ss" in local time of an ISO 8601 text ("-" when empty,
    // the text itself when it is no date).
    static QString formatTime(const QString &text);

private:
    StateProvider<MyFeedbackState> m_state;
};
