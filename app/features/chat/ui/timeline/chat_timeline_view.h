#pragma once
// The chat's message list: the rows of chat_timeline_rows on the kit's
// recycling list, so only the rows near the viewport have widgets however
// long the history is. Rows are keyed (message, bubble or card id; fixed keys
// for the show-more item and the approval card; the live reply by the id of
// the message it becomes), so a row's widget keeps its state (an opened
// tool-call bubble, a reply's built Markdown blocks) while its key stays.
// Under a finished reply sits the round action bar: copy ("复制", "已复制")
// and feedback ("提交反馈").
#include "features/chat/ui/timeline/chat_timeline_rows.h"
#include "ui/lists/recycling_list_view.h"

#include <functional>
#include <vector>

namespace ui {
template <typename Item>
class KeyedListModel;
}

class ChatTimelineView : public ui::RecyclingListView {
    Q_OBJECT
public:
    explicit ChatTimelineView(QWidget *parent = nullptr);
    ~ChatTimelineView() override;

    void setRows(std::vector<ChatTimelineRow> rows);
    // The live reply's text grew: `text` is the shown one with more at its
    // end. Only the live row is touched, for the cost of what was added.
    void extendLiveText(const QString &text);
    // Where the live reply's text is held: the rows then keep only its size,
    // so a long reply is not held once more here.
    void setLiveTextSource(std::function<QString()> source);
    int rowCount() const;
    const ChatTimelineRow &row(int index) const;
    // The row with this key, or -1.
    int rowOf(const QString &key) const;
    // A reply bound at the list's end is still read to its end (a long one
    // opened again): nothing of it shows yet; opened() follows.
    bool isOpening() const;

Q_SIGNALS:
    void showMoreRequested();
    // The copy button under the round that ends at timeline index `index`.
    void copyRequested(int index);
    void feedbackRequested();
    void resultCardTapped(const ResultCardData &card);
    // "运行" gives 0, "拒绝" 1.
    void approvalDecided(int decision);
    void opened();

private:
    class Factory;
    // The live row's text: its own, or the source's.
    QString liveTextOf(const ChatTimelineRow &row) const;

    ui::KeyedListModel<ChatTimelineRow> *m_model;
    std::function<QString()> m_liveSource;
};
