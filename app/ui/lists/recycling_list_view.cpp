/*
 * Shows a model as a scrolling column of row widgets, building them from the factory only for rows
 * within the viewport plus overscan and returning rows that leave that range to per-kind pools.
 * m_keys, m_heights and m_offsets mirror the model's rows. Heights are estimated until a row is
 * bound and measured, and measured heights are cached per key at the current column width. Model
 * "about to" signals record the top visible row as an anchor, and finished changes rebuild the row
 * arrays and run relayout. relayout repeats measuring and repositioning until heights stop
 * changing, then places the widgets.
 */
#include "ui/lists/recycling_list_view.h"

#include "ui/lists/keyed_list_model.h"
#include "ui/widgets/pointer_after_scroll.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

namespace ui {
namespace {
// Bounds the measure-and-reposition loops in relayout and scrollToBottom; relayout queues itself
// again for work left over.
constexpr int kMaxLayoutPasses = 8;
// A scroll value within this many pixels of the maximum still counts as at the bottom.
constexpr int kBottomSlack = 2;
} // namespace

RecyclingListView::RecyclingListView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    // m_offsets always has one more entry than there are rows, so an empty list still has
    // contentHeight's back() value of 0.
    m_offsets.assign(1, 0);
    // Rows move under a still pointer: the one under it now is the hovered one.
    followPointerAfterScroll(this);
}

RecyclingListView::~RecyclingListView()
{
    for (const auto &c : m_connections)
        disconnect(c);
}

void RecyclingListView::setFactory(std::unique_ptr<RowWidgetFactory> factory)
{
    // Widgets of the old factory are not reused.
    for (auto it = m_live.begin(); it != m_live.end(); ++it)
        delete it->widget;
    m_live.clear();
    for (auto &widgets : m_pool)
        qDeleteAll(widgets);
    m_pool.clear();
    m_factory = std::move(factory);
    // m_live is empty here, so every row in range is built and bound with the new factory.
    relayout();
}

void RecyclingListView::setModel(QAbstractItemModel *model)
{
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_model = model;
    connectModel();
    // rebuildRows must come first so relayout indexes arrays sized for the new model.
    rebuildRows();
    relayout();
}

void RecyclingListView::connectModel()
{
    if (!m_model)
        return;
    QAbstractItemModel *model = m_model;
    // The anchor is recorded while m_keys still holds the old rows. relayout brings it back
    // whenever new heights move rows.
    auto before = [this] { rememberAnchor(); };
    auto after = [this] {
        rebuildRows();
        relayout();
    };
    m_connections.push_back(connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, before));
    m_connections.push_back(connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, before));
    m_connections.push_back(connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, before));
    m_connections.push_back(connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, before));
    m_connections.push_back(connect(model, &QAbstractItemModel::modelAboutToBeReset, this, before));
    m_connections.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, after));
    m_connections.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, after));
    m_connections.push_back(connect(model, &QAbstractItemModel::rowsMoved, this, after));
    m_connections.push_back(connect(model, &QAbstractItemModel::layoutChanged, this, after));
    m_connections.push_back(connect(model, &QAbstractItemModel::modelReset, this, after));
    m_connections.push_back(
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                    // Only a dataChanged whose roles are exactly kRowExtendedRole is an extension;
                    // any other roles, or none, rebind the row.
                    const bool extended = roles == QList<int>{kRowExtendedRole};
                    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                        const QString key = keyOf(row);
                        // A different key at the same row means another item now sits there. Every
                        // live row is then marked stale and the keys are read again instead of
                        // marking rows one by one.
                        if (row < int(m_keys.size()) && m_keys[std::size_t(row)] != key) {
                            rebuildRows(); // a key changed in place
                            break;
                        }
                        // Without a cached height, relayout measures the row again the next time
                        // it is in range.
                        m_measured.remove(key);
                        if (auto it = m_live.find(key); it != m_live.end()) {
                            if (extended)
                                it->extended = true;
                            else
                                it->stale = true;
                        }
                    }
                    rememberAnchor();
                    relayout();
                }));
    m_connections.push_back(connect(model, &QObject::destroyed, this, [this] {
        // With no model, rebuildRows gives zero rows and relayout returns every live widget to its
        // pool.
        m_model = nullptr;
        rebuildRows();
        relayout();
    }));
}

QString RecyclingListView::keyOf(int row) const
{
    if (!m_model)
        return QString();
    // Column 0 is the only one asked for its key.
    const QVariant key = m_model->index(row, 0).data(kRowKeyRole);
    // Without keys, heights are kept by position.
    return key.isValid() ? key.toString() : QStringLiteral("#%1").arg(row);
}

void RecyclingListView::rebuildRows()
{
    const int n = m_model ? m_model->rowCount() : 0;
    m_keys.resize(std::size_t(n));
    m_heights.resize(std::size_t(n));
    for (int row = 0; row < n; ++row) {
        m_keys[std::size_t(row)] = keyOf(row);
        // Rows seen before keep their measured height (at m_measuredWidth); new keys start at
        // m_estimate.
        m_heights[std::size_t(row)] = m_measured.value(m_keys[std::size_t(row)], m_estimate);
    }
    // Rows may have moved: every built row binds again.
    for (auto it = m_live.begin(); it != m_live.end(); ++it)
        it->stale = true;
    m_offsets.resize(std::size_t(n) + 1);
    updateOffsets(0);
    // The row count changed the content height, so the scrollbar maximum is updated right away.
    updateScrollRange();
}

void RecyclingListView::updateOffsets(int fromRow)
{
    const std::size_t n = m_heights.size();
    m_offsets.resize(n + 1);
    // Spacing goes only between rows. Example: heights 40 and 50, spacing 8 give offsets 0, 48,
    // 98. Entries before fromRow are kept as they are.
    m_offsets[0] = 0;
    for (std::size_t i = std::size_t(qMax(0, fromRow)); i < n; ++i)
        m_offsets[i + 1] = m_offsets[i] + m_heights[i] + (i + 1 < n ? m_spacing : 0);
}

int RecyclingListView::contentHeight() const { return m_margins.top() + m_offsets.back() + m_margins.bottom(); }

int RecyclingListView::rowTop(int row) const
{
    if (row < 0 || row >= int(m_keys.size()))
        return -1;
    // This is in content coordinates, so it includes the top margin but not the scroll value.
    return m_margins.top() + m_offsets[std::size_t(row)];
}

void RecyclingListView::updateScrollRange()
{
    // A value clamped by the new range is no scroll of the reader's: the
    // caller lays out and keeps its anchor.
    const bool wasUpdating = m_updatingRange;
    // The previous value is restored rather than cleared so that nested calls keep the flag set.
    // scrollContentsBy ignores value changes while it is set.
    m_updatingRange = true;
    QScrollBar *bar = verticalScrollBar();
    const int viewportHeight = viewport()->height();
    bar->setPageStep(viewportHeight);
    // Example: content 1000 and viewport 300 give the range 0..700.
    bar->setRange(0, qMax(0, contentHeight() - viewportHeight));
    m_updatingRange = wasUpdating;
}

int RecyclingListView::columnWidth() const
{
    const int available = viewport()->width() - m_margins.left() - m_margins.right();
    // Example: viewport 1000, margins 20 and 20, max 600: the column is 600 wide. A max of 0 means
    // the full 960.
    return qMax(0, m_maxContentWidth > 0 ? qMin(available, m_maxContentWidth) : available);
}

int RecyclingListView::columnLeft() const
{
    const int available = viewport()->width() - m_margins.left() - m_margins.right();
    // With the example above, the column starts at 20 + (960 - 600) / 2 = 200.
    return m_margins.left() + qMax(0, (available - columnWidth()) / 2);
}

int RecyclingListView::rowAt(int y) const
{
    const int n = int(m_keys.size());
    if (n == 0)
        return -1;
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(m_offsets.begin(), m_offsets.begin() + n, y);
    return std::clamp(int(it - m_offsets.begin()) - 1, 0, n - 1);
}

int RecyclingListView::measure(QWidget *widget) const
{
    const int width = columnWidth();
    // The widget is polished and its layout activated so that heightForWidth reflects its newly
    // bound content.
    widget->ensurePolished();
    if (QLayout *layout = widget->layout())
        layout->activate();
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    // Heights are at least 1 and never below the widget's minimumHeight.
    return qMax(1, qMax(height, widget->minimumHeight()));
}

QWidget *RecyclingListView::takeWidget(int kind)
{
    auto &pool = m_pool[kind];
    if (!pool.empty()) {
        QWidget *widget = pool.back();
        pool.pop_back();
        return widget;
    }
    ++m_created;
    // Only newly made widgets count in m_created. Reparenting to the viewport makes the widget
    // show inside the scroll area whatever parent the factory gave it.
    QWidget *widget = m_factory->createRow(kind, viewport());
    widget->setParent(viewport());
    return widget;
}

void RecyclingListView::release(const QString &key)
{
    auto it = m_live.find(key);
    if (it == m_live.end())
        return;
    QWidget *widget = it->widget;
    const int kind = it->kind;
    // The entry is erased before the widget is pooled, so a key is never in m_live while its
    // widget sits in a pool.
    m_live.erase(it);
    if (!widget)
        return;
    m_factory->unbindRow(widget);
    widget->hide();
    // The widget is hidden rather than deleted and waits for the next takeWidget of the same kind.
    m_pool[kind].push_back(widget);
}

void RecyclingListView::rememberAnchor()
{
    const int value = verticalScrollBar()->value();
    // Bottom-ness is recorded together with the anchor so that restoreAnchor can prefer following
    // the end.
    m_wasAtBottom = value >= verticalScrollBar()->maximum() - kBottomSlack;
    const int row = rowAt(value - m_margins.top());
    if (row < 0) {
        m_anchorKey.clear();
        return;
    }
    m_anchorKey = m_keys[std::size_t(row)];
    // m_anchorDelta is the row's top relative to the viewport top. Example: value 120, top margin
    // 10, row offset 100 give -10, so the row starts 10 px above.
    m_anchorDelta = m_margins.top() + m_offsets[std::size_t(row)] - value;
}

void RecyclingListView::restoreAnchor()
{
    QScrollBar *bar = verticalScrollBar();
    // Stick-to-bottom wins over the row anchor when the view was at its end.
    if (m_stickToBottom && m_wasAtBottom) {
        bar->setValue(bar->maximum());
        return;
    }
    if (m_anchorKey.isEmpty())
        return;
    const auto it = std::find(m_keys.begin(), m_keys.end(), m_anchorKey);
    // If the anchored row was removed, the scroll value is left where it is.
    if (it == m_keys.end())
        return;
    const int row = int(it - m_keys.begin());
    bar->setValue(m_margins.top() + m_offsets[std::size_t(row)] - m_anchorDelta);
}

void RecyclingListView::relayout()
{
    // Placing, showing and setting the scroll value can reach relayout again through events and
    // scrollContentsBy; those calls are dropped.
    if (m_inLayout)
        return;
    m_inLayout = true;
    const int width = columnWidth();
    if (width != m_measuredWidth) {
        // Old heights stay as estimates until the rows are measured again.
        m_measuredWidth = width;
        // m_heights keep the old measurements as estimates, and every row is measured again at the
        // new width.
        m_measured.clear();
    }
    QScrollBar *bar = verticalScrollBar();
    int first = 0;
    int last = -1;
    bool settled = false;
    for (int pass = 0; pass < kMaxLayoutPasses && !settled; ++pass) {
        const int value = bar->value();
        const int viewportHeight = viewport()->height();
        first = rowAt(value - m_overscan - m_margins.top());
        // The built range runs from the row at value - overscan to the row at value + viewport +
        // overscan.
        last = rowAt(value + viewportHeight + m_overscan - m_margins.top());
        if (!m_factory || first < 0) {
            first = 0;
            // With no factory or no rows the range is empty, so every live row is released below.
            last = -1;
        }
        // Rows that left the range go back to the pool.
        QHash<QString, int> wanted;
        for (int row = first; row <= last; ++row)
            wanted.insert(m_keys[std::size_t(row)], row);
        // The keys are copied because release erases from m_live.
        const QStringList liveKeys = m_live.keys();
        for (const QString &key : liveKeys)
            if (!wanted.contains(key))
                release(key);

        int firstChanged = -1;
        for (int row = first; row <= last; ++row) {
            const QString &key = m_keys[std::size_t(row)];
            const QModelIndex index = m_model->index(row, 0);
            const int kind = m_factory->rowKind(index);
            auto it = m_live.find(key);
            // A row whose kind changed gives its widget back and takes one of the new kind.
            if (it != m_live.end() && it->kind != kind) {
                release(key);
                it = m_live.end();
            }
            if (it == m_live.end())
                it = m_live.insert(key, Live{takeWidget(kind), kind, true});
            // A row is measured when it has no cached height at this width, or after it was bound
            // or extended.
            bool measureNow = !m_measured.contains(key);
            if (it->stale) {
                m_factory->bindRow(it->widget, index);
                it->stale = false;
                it->extended = false;
                measureNow = true;
            } else if (it->extended) {
                m_factory->extendRow(it->widget, index);
                it->extended = false;
                measureNow = true;
            }
            if (measureNow) {
                const int height = measure(it->widget);
                m_measured.insert(key, height);
                if (height != m_heights[std::size_t(row)]) {
                    m_heights[std::size_t(row)] = height;
                    // Only the earliest changed row is kept; updateOffsets recomputes from there
                    // down.
                    if (firstChanged < 0)
                        firstChanged = row;
                }
            }
        }
        settled = firstChanged < 0;
        if (settled)
            break;
        // New heights move the rows below them, the scroll position may move
        // too: the range is found again, and rows that come into it (rows
        // estimated at another width may have been far below) are built and
        // measured in the next pass.
        updateOffsets(firstChanged);
        updateScrollRange();
        restoreAnchor();
    }
    const int value = bar->value();
    const int left = columnLeft();
    for (int row = first; row <= last; ++row) {
        const Live &live = m_live[m_keys[std::size_t(row)]];
        // The geometry is in viewport coordinates: the content top minus the scroll value.
        live.widget->setGeometry(left, m_margins.top() + m_offsets[std::size_t(row)] - value, width,
                                 m_heights[std::size_t(row)]);
        if (!live.widget->isVisible())
            live.widget->show();
    }
    m_wasAtBottom = value >= bar->maximum() - kBottomSlack;
    // Storing the anchor after placing means the next model change keeps this row in place.
    rememberAnchor();
    m_inLayout = false;
    // Heights still moving after every pass: the rows placed may not cover
    // the viewport yet; finish once the event loop runs.
    if (!settled)
        QMetaObject::invokeMethod(this, &RecyclingListView::relayout, Qt::QueuedConnection);
}

void RecyclingListView::resizeEvent(QResizeEvent *event)
{
    // The anchor is taken before the resize so it describes what the reader saw. The second
    // relayout builds the rows at the position that restoreAnchor set.
    rememberAnchor();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    relayout();
    restoreAnchor();
    relayout();
}

void RecyclingListView::scrollContentsBy(int, int)
{
    // Value changes caused by the view's own layout or by range clamping must not replace the
    // reader's anchor.
    if (m_inLayout || m_updatingRange)
        return;
    // The reader (or scrollTo*) moved: the row now at the top is the one to keep.
    rememberAnchor();
    relayout();
    QScrollBar *bar = verticalScrollBar();
    // The signal fires on every scroll step while inside the threshold, so it can repeat.
    if (bar->maximum() - bar->value() <= m_endThreshold)
        Q_EMIT scrolledNearEnd();
}

bool RecyclingListView::viewportEvent(QEvent *event)
{
    // A row that changed its own size (opened, closed) is measured again.
    if (event->type() == QEvent::LayoutRequest && !m_inLayout) {
        // A LayoutRequest does not say which row changed, so the cached heights of all built rows
        // are dropped. Returning true ends the event here.
        for (auto it = m_live.begin(); it != m_live.end(); ++it)
            m_measured.remove(it.key());
        rememberAnchor();
        relayout();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void RecyclingListView::setSpacing(int spacing)
{
    m_spacing = spacing;
    // A new spacing changes every offset, so they are recomputed from row 0.
    updateOffsets(0);
    updateScrollRange();
    relayout();
}

void RecyclingListView::setContentMargins(const QMargins &margins)
{
    m_margins = margins;
    updateScrollRange();
    relayout();
}

void RecyclingListView::setMaxContentWidth(int width)
{
    m_maxContentWidth = width;
    relayout();
}

void RecyclingListView::setEstimatedRowHeight(int height)
{
    m_estimate = qMax(1, height);
    // rebuildRows hands the new estimate to every row that has no measured height.
    rebuildRows();
    relayout();
}

void RecyclingListView::setOverscan(int pixels)
{
    m_overscan = qMax(0, pixels);
    relayout();
}

// This takes effect on the next restoreAnchor; nothing is laid out now.
void RecyclingListView::setStickToBottom(bool stick) { m_stickToBottom = stick; }

void RecyclingListView::setEndThreshold(int pixels) { m_endThreshold = pixels; }

void RecyclingListView::scrollToRow(int row)
{
    if (row < 0 || row >= int(m_keys.size()))
        return;
    // Twice: measuring the rows around the target can move it.
    for (int i = 0; i < 2; ++i) {
        // rowTop includes the top margin, so the row's top edge lands at the viewport top.
        verticalScrollBar()->setValue(rowTop(row));
        relayout();
    }
}

// The value change reaches scrollContentsBy, which records the anchor and lays out.
void RecyclingListView::scrollToTop() { verticalScrollBar()->setValue(0); }

void RecyclingListView::scrollToBottom()
{
    // Measuring the rows near the end can grow the content, so this repeats until the maximum
    // stops changing or the pass limit is reached.
    for (int i = 0; i < kMaxLayoutPasses; ++i) {
        const int before = verticalScrollBar()->maximum();
        verticalScrollBar()->setValue(before);
        relayout();
        if (verticalScrollBar()->maximum() == before)
            break;
    }
}

bool RecyclingListView::isAtBottom() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - kBottomSlack;
}

QWidget *RecyclingListView::rowWidget(int row) const
{
    if (row < 0 || row >= int(m_keys.size()))
        return nullptr;
    const auto it = m_live.constFind(m_keys[std::size_t(row)]);
    // Rows outside the built range have no widget, so callers must allow for null.
    return it == m_live.constEnd() ? nullptr : it->widget;
}

int RecyclingListView::liveRowCount() const { return int(m_live.size()); }

} // namespace ui
