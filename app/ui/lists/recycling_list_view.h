#pragma once
// The list pattern for long views (timeline, session and case lists): a model
// and a view that builds row widgets only for the rows near the viewport and
// reuses them as rows scroll out. Heights are measured when a row is shown
// (heightForWidth, else sizeHint) and cached under the row's key
// (`ui::kRowKeyRole`), so a reordered or updated list keeps them; rows not yet
// shown count with an estimate. The first visible row stays in place when
// rows above it change; with stick-to-bottom, a view at its end follows new
// rows (a chat timeline).
//
// The screen gives a RowWidgetFactory that makes a row widget for a kind and
// binds it to a model row; the widget must show everything from the row it is
// bound to (it is reused for other rows).
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <memory>
#include <vector>

namespace ui {

class RowWidgetFactory {
public:
    virtual ~RowWidgetFactory() = default;
    // Rows of different kinds use different widgets (messages, tool calls, cards).
    virtual int rowKind(const QModelIndex &index) const { return 0; }
    virtual QWidget *createRow(int kind, QWidget *parent) = 0;
    virtual void bindRow(QWidget *row, const QModelIndex &index) = 0;
    // The row's data grew at its end (dataChanged under ui::kRowExtendedRole):
    // the bound widget may follow in place, for a cost of the growth alone.
    // By default it is bound again.
    virtual void extendRow(QWidget *row, const QModelIndex &index) { bindRow(row, index); }
    // The widget goes back to the pool (release what it holds for its row).
    virtual void unbindRow(QWidget *row) {}
};

class RecyclingListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit RecyclingListView(QWidget *parent = nullptr);
    ~RecyclingListView() override;

    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_model; }
    void setFactory(std::unique_ptr<RowWidgetFactory> factory);

    void setSpacing(int spacing);
    void setContentMargins(const QMargins &margins);
    // The rows' column is at most this wide, centred (0: the full width).
    void setMaxContentWidth(int width);
    void setEstimatedRowHeight(int height);
    // Rows are built this far beyond the viewport, above and below.
    void setOverscan(int pixels);
    void setStickToBottom(bool stick);
    // scrolledNearEnd() fires while the view is within this distance of its end.
    void setEndThreshold(int pixels);

    void scrollToRow(int row);
    void scrollToTop();
    void scrollToBottom();
    bool isAtBottom() const;

    // The widget showing `row`, or none when the row is not built.
    QWidget *rowWidget(int row) const;
    // Widgets bound to rows now, and all widgets made so far (pool included).
    int liveRowCount() const;
    int createdRowCount() const { return m_created; }
    // Top of `row` in content coordinates (measured or estimated).
    int rowTop(int row) const;
    int contentHeight() const;

Q_SIGNALS:
    void scrolledNearEnd();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Live {
        QWidget *widget = nullptr;
        int kind = 0;
        bool stale = true;     // needs binding again
        bool extended = false; // its data grew at the end since it was bound
    };

    void connectModel();
    void rebuildRows(); // keys and heights from the model (structure changed)
    void relayout();
    int rowAt(int y) const; // the row covering content position y
    void updateOffsets(int fromRow);
    void updateScrollRange();
    int columnWidth() const;
    int columnLeft() const;
    int measure(QWidget *widget) const;
    QWidget *takeWidget(int kind);
    void release(const QString &key);
    QString keyOf(int row) const;
    void rememberAnchor();
    void restoreAnchor();

    QPointer<QAbstractItemModel> m_model;
    std::unique_ptr<RowWidgetFactory> m_factory;
    std::vector<QMetaObject::Connection> m_connections;

    std::vector<QString> m_keys;
    std::vector<int> m_heights;
    std::vector<int> m_offsets;     // m_offsets[i] = top of row i; size n + 1
    QHash<QString, int> m_measured; // key -> height at m_measuredWidth
    int m_measuredWidth = -1;
    QHash<QString, Live> m_live;
    QHash<int, std::vector<QWidget *>> m_pool;
    int m_created = 0;

    int m_spacing = 0;
    QMargins m_margins;
    int m_maxContentWidth = 0;
    int m_estimate = 48;
    int m_overscan = 200;
    int m_endThreshold = 120;
    bool m_stickToBottom = false;
    bool m_wasAtBottom = true;
    bool m_inLayout = false;
    bool m_updatingRange = false;

    QString m_anchorKey;
    int m_anchorDelta = 0;
};

} // namespace ui
