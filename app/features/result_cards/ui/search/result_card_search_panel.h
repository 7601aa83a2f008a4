#pragma once
// What the case search and provision search bodies share: the states of a
// paged search (missing task id, error with "重试", first-page loading), the
// heading "检索结果" with "共 n 条", the filter section, and the result list
// with its footer (a spinner while a further page loads, a gap while more may
// come, "已加载全部 n 条数据" at the end). Rows are the subclass's; the list
// builds only the rows near the viewport and asks for the next page when
// scrolled to within 120 px of its end.
#include "features/result_cards/controllers/result_card_paged_poller.h"

#include <QWidget>

class QLabel;
class QStackedLayout;
class ResultCardFilterSection;
namespace ui {
class RecyclingListView;
class RenderQueue;
template <typename Item>
class KeyedListModel;
} // namespace ui

struct ResultCardSearchTexts {
    QString missingTask; // blank task id
    QString failed;      // page 1 failed
    QString searching;   // page 1 loading with nothing to show
    QString empty;       // no items
};

// One list row: an item (its index) or the footer.
struct ResultCardSearchRow {
    enum class Footer {
        none,
        spinner,
        gap,
        end
    };
    QString key;
    int index = -1; // -1: the footer
    Footer footer = Footer::none;
    int count = 0; // items, for the end text
    bool operator==(const ResultCardSearchRow &) const = default;
};

class ResultCardSearchPanel : public QWidget {
    Q_OBJECT
public:
    ~ResultCardSearchPanel() override;

    ResultCardPagedPollerBase *poller() const { return m_poller; }
    ui::RecyclingListView *listView() const { return m_list; }

protected:
    ResultCardSearchPanel(ResultCardSearchTexts texts, QWidget *parent);
    // Called by the subclass once its poller exists.
    void attach(ResultCardPagedPollerBase *poller);

    virtual int itemCount() const = 0;
    virtual bool mayHaveMore() const = 0;
    virtual void toggleFilter(const QString &key) = 0;
    virtual void retry() = 0;
    virtual void nearEnd() = 0;
    virtual QWidget *createItemRow(QWidget *parent) = 0;
    virtual void bindItemRow(QWidget *row, int index) = 0;

private:
    class Factory;
    void render();

    ResultCardSearchTexts m_texts;
    ResultCardPagedPollerBase *m_poller = nullptr;
    ui::RenderQueue *m_render = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_stateView = nullptr;
    QWidget *m_results = nullptr;
    QLabel *m_total = nullptr;
    ResultCardFilterSection *m_filter = nullptr;
    QStackedLayout *m_listStack = nullptr;
    QWidget *m_listState = nullptr;
    ui::RecyclingListView *m_list = nullptr;
    ui::KeyedListModel<ResultCardSearchRow> *m_model = nullptr;
    int m_shownGeneration = -1;
    int m_shownCount = 0;
};
