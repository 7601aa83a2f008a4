/*
 * Base panel for paged searches. A stacked layout switches between a whole-panel state view
 * (missing task, error, first load) and the results page with the total, the filter section and a
 * recycling list. attach stores the poller and makes a RenderQueue that calls render whenever the
 * poller's state provider changes, and once right away. render rebuilds the model as one keyed row
 * per loaded item plus a footer row, and Factory turns those rows into subclass item widgets or
 * FooterRow widgets. Chip taps, retry and scrolling near the end go back through virtuals that the
 * subclass forwards to its poller.
 */
#include "features/result_cards/ui/search/result_card_search_panel.h"

#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_style.h"
#include "features/result_cards/ui/search/result_card_filter_section.h"
#include "ui/lists/keyed_list_model.h"
#include "ui/lists/recycling_list_view.h"
#include "ui/shell/render_queue.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A footer row is recognised by a negative item index, not by its key.
constexpr int kItemKind = 0;
constexpr int kFooterKind = 1;

// Has three looks: a spinner while more pages load, "all n loaded" text at the end, and an empty 8
// px gap while more pages may still come.
class FooterRow : public QWidget {
public:
    explicit FooterRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("listFooter"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        m_spinner = new ui::Spinner(18, this);
        m_spinner->setColor(theme::palette::primary);
        row->addWidget(m_spinner, 0, Qt::AlignCenter);
        m_text = makeResultCardLabel(QString(), theme::font::kSmall, QFont::Normal, theme::palette::textHint, this);
        m_text->setObjectName(QStringLiteral("footerText"));
        m_text->setAlignment(Qt::AlignCenter);
        row->addWidget(m_text, 1);
    }

    void bind(const ResultCardSearchRow &r)
    {
        m_spinner->setVisible(r.footer == ResultCardSearchRow::Footer::spinner);
        m_text->setVisible(r.footer == ResultCardSearchRow::Footer::end);
        // The text is set even while hidden, so it is already correct when the footer becomes the
        // end row.
        m_text->setText(QStringLiteral("已加载全部 %1 条数据").arg(r.count));
        // updateGeometry makes the list read the new height from sizeHint.
        m_height = r.footer == ResultCardSearchRow::Footer::gap ? 8 : 32;
        updateGeometry();
    }

    QSize sizeHint() const override { return QSize(100, m_height); }

private:
    ui::Spinner *m_spinner;
    QLabel *m_text;
    int m_height = 8;
};

} // namespace

class ResultCardSearchPanel::Factory : public ui::RowWidgetFactory {
public:
    explicit Factory(ResultCardSearchPanel *panel) : m_panel(panel) {}

    int rowKind(const QModelIndex &index) const override
    {
        // Must give the same split as bindRow, because bindRow casts the row based on that index.
        return m_panel->m_model->item(index.row()).index < 0 ? kFooterKind : kItemKind;
    }
    QWidget *createRow(int kind, QWidget *parent) override
    {
        return kind == kFooterKind ? new FooterRow(parent) : m_panel->createItemRow(parent);
    }
    void bindRow(QWidget *row, const QModelIndex &index) override
    {
        const ResultCardSearchRow &r = m_panel->m_model->item(index.row());
        if (r.index < 0)
            static_cast<FooterRow *>(row)->bind(r);
        else
            m_panel->bindItemRow(row, r.index);
    }

private:
    ResultCardSearchPanel *m_panel;
};

ResultCardSearchPanel::ResultCardSearchPanel(ResultCardSearchTexts texts, QWidget *parent)
    : QWidget(parent), m_texts(std::move(texts))
{
    m_stack = new QStackedLayout(this);

    m_results = new QWidget(this);
    auto *column = new QVBoxLayout(m_results);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(16, 0, 16, 0);
    heading->setSpacing(8);
    heading->addWidget(makeResultCardLabel(QStringLiteral("检索结果"), theme::font::kText, QFont::DemiBold,
                                           theme::palette::textDark, m_results));
    m_total =
        makeResultCardLabel(QString(), theme::font::kSmall, QFont::Normal, theme::palette::textTertiary, m_results);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    heading->addWidget(m_total);
    heading->addStretch(1);
    column->addLayout(heading);
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(16, 0, 16, 0);
    m_filter = new ResultCardFilterSection(m_results);
    filterRow->addWidget(m_filter);
    column->addLayout(filterRow);
    // The section never changes its own chips; the subclass's poller changes the selection, and
    // the next render passes it back.
    connect(m_filter, &ResultCardFilterSection::chipToggled, this, [this](const QString &key) { toggleFilter(key); });

    auto *listArea = new QWidget(m_results);
    m_listStack = new QStackedLayout(listArea);
    m_list = new ui::RecyclingListView(listArea);
    m_list->setObjectName(QStringLiteral("resultList"));
    m_list->setSpacing(12);
    m_list->setContentMargins(QMargins(16, 0, 16, 16));
    m_list->setEstimatedRowHeight(140);
    m_list->setEndThreshold(120);
    // Rows are keyed by their key field. render builds these keys from the poller's generation
    // plus the item index, and uses a single fixed footer key.
    m_model = new ui::KeyedListModel<ResultCardSearchRow>([](const ResultCardSearchRow &r) { return r.key; }, this);
    m_list->setModel(m_model);
    m_list->setFactory(std::make_unique<Factory>(this));
    // Scrolling within the end threshold asks the subclass to fetch more pages.
    connect(m_list, &ui::RecyclingListView::scrolledNearEnd, this, [this] { nearEnd(); });
    m_listStack->addWidget(m_list);
    column->addWidget(listArea, 1);
    m_stack->addWidget(m_results);
}

ResultCardSearchPanel::~ResultCardSearchPanel()
{
    // Rows are made by the subclass, which is already gone: drop them first.
    delete m_list;
}

// Called once by the paged subclass's constructor after its poller has started, so the first
// render right away already shows the started search.
void ResultCardSearchPanel::attach(ResultCardPagedPollerBase *poller)
{
    m_poller = poller;
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(poller->stateProvider());
    m_render->now();
}

void ResultCardSearchPanel::render()
{
    // A whole-panel state, or the results page.
    QWidget *state = nullptr;
    const int count = itemCount();
    // Checked in order: a blank task id, then an error, then loading with no items yet. Loading
    // with items already present falls through to the results page.
    if (m_poller->taskId().trimmed().isEmpty())
        state = new ResultCardDetailEmpty(m_texts.missingTask, "inbox_outlined"_icon, this);
    else if (m_poller->hasError())
        state = new ResultCardDetailError(
            m_texts.failed, [this] { retry(); }, this);
    else if (m_poller->isLoading() && count == 0)
        state = new ResultCardDetailLoading(m_texts.searching, this);
    // The key is the new view's object name plus the task id. When it matches the view already
    // shown, that view is kept; for example, repeated renders during the first load keep one
    // loading view.
    const QString stateKey = state ? state->objectName() + m_poller->taskId() : QString();
    const bool sameState = state && m_stateView && m_stateView->property("stateKey").toString() == stateKey;
    if (m_stateView && !sameState) {
        // Later: the view may be the one whose button ran this (retry).
        m_stack->removeWidget(m_stateView);
        // Taken out of the stack and hidden now; the actual deletion happens later.
        m_stateView->hide();
        m_stateView->deleteLater();
        m_stateView = nullptr;
    }
    if (state) {
        if (sameState) {
            // The duplicate made above is never shown, so it is deleted at once.
            delete state;
        } else {
            state->setProperty("stateKey", stateKey);
            m_stateView = state;
            m_stack->addWidget(state);
        }
        m_stack->setCurrentWidget(m_stateView);
        return;
    }
    m_stack->setCurrentWidget(m_results);

    // The total shows only when it is positive; for example, 37 gives "共 37 条".
    m_total->setText(m_poller->total() > 0 ? QStringLiteral("共 %1 条").arg(m_poller->total()) : QString());
    m_total->setVisible(m_poller->total() > 0);
    m_filter->setFilter(m_poller->filter(), m_poller->selection().keys());

    // Unlike the panel state, the list state is replaced on every render. While any load runs, it
    // covers the list even when items are present.
    QWidget *listState = nullptr;
    if (m_poller->isLoading())
        listState = new ResultCardDetailLoading(QStringLiteral("加载中..."), this);
    else if (count == 0)
        listState = new ResultCardDetailEmpty(m_texts.empty, "inbox_outlined"_icon, this);
    if (m_listState) {
        m_listStack->removeWidget(m_listState);
        m_listState->hide();
        m_listState->deleteLater();
    }
    m_listState = listState;
    if (listState) {
        m_listStack->addWidget(listState);
        m_listStack->setCurrentWidget(listState);
    } else {
        m_listStack->setCurrentWidget(m_list);
    }

    std::vector<ResultCardSearchRow> rows;
    rows.reserve(std::size_t(count) + 1);
    // For example, generation 3 gives the keys "g3-0", "g3-1" and so on. A new generation gives
    // every item a new key, while the footer keeps its key.
    const QString prefix = QStringLiteral("g%1-").arg(m_poller->generation());
    for (int i = 0; i < count; ++i)
        rows.push_back({prefix + QString::number(i), i, ResultCardSearchRow::Footer::none, 0});
    // Defaults to the end footer carrying the count. Loading more wins over the gap, and the gap
    // shows only while more pages may come.
    ResultCardSearchRow footer{QStringLiteral("footer"), -1, ResultCardSearchRow::Footer::end, count};
    if (m_poller->isLoadingMore())
        footer.footer = ResultCardSearchRow::Footer::spinner;
    else if (mayHaveMore())
        footer.footer = ResultCardSearchRow::Footer::gap;
    rows.push_back(footer);
    // A new first page starts at the top; rows inserted above the footer
    // would otherwise keep the footer in view.
    const bool freshList = count > 0 && (m_shownCount == 0 || m_shownGeneration != m_poller->generation());
    m_shownGeneration = m_poller->generation();
    m_shownCount = count;
    m_model->setItems(std::move(rows));
    // Runs after setItems, so the scroll applies to the new rows.
    if (freshList)
        m_list->scrollToTop();
}
