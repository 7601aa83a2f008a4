// The list pattern: a keyed model that keeps rows across whole-list updates,
// and a view that builds widgets only for the rows near the viewport.
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/lists/keyed_list_model.h"
#include "ui/lists/recycling_list_view.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Test item: id is the key the fixtures give the model, text is what a row shows; the defaulted
// equality compares both fields, so two rows with the same id but different text are unequal.
struct Row {
    QString id;
    QString text;
    bool operator==(const Row &) const = default;
};

using Model = ui::KeyedListModel<Row>;

// Splits keys on spaces, skipping empty pieces, so "" yields no rows and each key yields one row
// whose text is the key plus suffix: rows("a b", "!") gives {a, "a!"} and {b, "b!"}.
std::vector<Row> rows(const QString &keys, const QString &suffix = QString())
{
    std::vector<Row> out;
    for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back({key, key + suffix});
    return out;
}

// Joins the model's ids in row order with single spaces, the same form as the test data strings,
// so an empty model gives "".
QString keysOf(const Model &model)
{
    QStringList keys;
    for (const Row &row : model.items())
        keys << row.id;
    return keys.join(QLatin1Char(' '));
}

// Ids run r0 to r(n-1); the text is "第 i 行" plus 60 copies of one character when i is a multiple
// of 7, else 25 when a multiple of 3, else 2. The 7 test comes first, so i=21 gets 60, i=3 gets 25
// and i=1 gets 2; row 0 is therefore always a long, wrapping row.
std::vector<Row> manyRows(int n)
{
    std::vector<Row> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back({QStringLiteral("r%1").arg(i),
                       // Some rows wrap onto two or three lines.
                       QStringLiteral("第 %1 行").arg(i) + QString(i % 7 == 0   ? 60
                                                                   : i % 3 == 0 ? 25
                                                                                : 2,
                                                                   QChar(0x6587))});
    return out;
}

// A word-wrapping label inside a column with 8 px side and 6 px top and bottom margins; key holds
// the id of the item last bound, so tests can tell which item a recycled widget shows.
class RowWidget : public QWidget {
public:
    explicit RowWidget(QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 6, 8, 6);
        label = new QLabel(this);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    QLabel *label;
    QString key;
    // Where rows note that they were painted (none: not noted).
    static inline QSet<QString> *painted = nullptr;

protected:
    // Paints nothing itself (the child label paints the text); it only records its key while a
    // test has pointed painted at a set.
    void paintEvent(QPaintEvent *) override
    {
        if (painted)
            painted->insert(key);
    }
};

// createRow ignores the row number and makes a bare RowWidget; bindRow fills it from the model
// item at the index's row and counts every bind, so tests can tell rebinds from reuse. It holds a
// reference, so the model must outlive the factory.
class Factory : public ui::RowWidgetFactory {
public:
    explicit Factory(const Model &model) : m_model(model) {}
    QWidget *createRow(int, QWidget *parent) override { return new RowWidget(parent); }
    void bindRow(QWidget *widget, const QModelIndex &index) override
    {
        auto *row = static_cast<RowWidget *>(widget);
        const Row &item = m_model.item(index.row());
        row->key = item.id;
        row->label->setText(item.text);
        ++binds;
    }
    int binds = 0;

private:
    const Model &m_model;
};

// Member order matters: model is built before view and destroyed after it, so the factory the view
// owns never refers to a destroyed model. factory is a non-owning pointer to that factory, kept
// after ownership moves into the view.
struct ListFixture {
    Model model{[](const Row &r) { return r.id; }};
    ui::RecyclingListView view;
    Factory *factory = nullptr;
    // Items are set before the model reaches the view; after show, the event loop is run once more
    // so pending layout has placed the rows before a test reads them.
    explicit ListFixture(int n, QSize size = QSize(360, 600))
    {
        model.setItems(manyRows(n));
        auto made = std::make_unique<Factory>(model);
        factory = made.get();
        view.setFactory(std::move(made));
        view.setModel(&model);
        view.setSpacing(4);
        view.resize(size);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        QCoreApplication::processEvents();
    }
    // Every built row shows the item of its row.
    bool rowsMatchTheModel() const
    {
        // rowWidget gives null for rows without a widget; those are skipped, so only built rows
        // are compared with the model's key at their row.
        for (int row = 0; row < model.rowCount(); ++row)
            if (auto *w = static_cast<RowWidget *>(view.rowWidget(row)); w && w->key != model.keyAt(row))
                return false;
        return true;
    }
};

} // namespace

class TestListPattern : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whole lists in, the smallest change out; QAbstractItemModelTester checks
    // every signal the model sends on the way.
    void keyedUpdates_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("append") << "a b c"
                                << "a b c d e";
        QTest::newRow("prepend") << "c d"
                                 << "a b c d";
        QTest::newRow("insert in the middle") << "a d"
                                              << "a b c d";
        QTest::newRow("remove runs") << "a b c d e f"
                                     << "a d f";
        QTest::newRow("remove all") << "a b c"
                                    << "";
        QTest::newRow("from empty") << ""
                                    << "x y";
        QTest::newRow("reverse") << "a b c d"
                                 << "d c b a";
        QTest::newRow("move one up") << "a b c d"
                                     << "a d b c";
        QTest::newRow("reorder, remove and insert") << "a b c d e"
                                                    << "e x c a y";
        QTest::newRow("duplicate keys keep the first") << "a b"
                                                       << "a b a c";
    }
    // The expected keys are the target list with later duplicates dropped, e.g. "a b a c" becomes
    // "a b c"; no modelReset is allowed, so every update must arrive as row-level signals the
    // tester can check.
    void keyedUpdates()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Model model([](const Row &r) { return r.id; });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems(rows(from));
        // rowOf is negative when the key is absent, as in "from empty" or "a d"; then followed
        // stays an invalid index and the last check is skipped.
        const int kept = model.rowOf(QStringLiteral("c"));
        QPersistentModelIndex followed = kept >= 0 ? QPersistentModelIndex(model.index(kept)) : QPersistentModelIndex();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setItems(rows(to));
        QStringList expected;
        for (const QString &k : to.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!expected.contains(k))
                expected << k;
        QCOMPARE(keysOf(model), expected.join(QLatin1Char(' ')));
        QCOMPARE(resets.size(), 0);
        // A kept row's persistent index follows it to its new place.
        if (followed.isValid() || kept >= 0) {
            if (model.rowOf(QStringLiteral("c")) >= 0)
                QCOMPARE(followed.row(), model.rowOf(QStringLiteral("c")));
            else
                QVERIFY(!followed.isValid());
        }
    }

    // Two adjacent rows change text only: one dataChanged spanning rows 1 to 2 is expected, with
    // no inserts or removes, and setting the same list again adds no signal.
    void changedItemsSendDataChangedOnly()
    {
        Model model([](const Row &r) { return r.id; });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems(rows(QStringLiteral("a b c d")));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        auto next = rows(QStringLiteral("a b c d"));
        next[1].text = QStringLiteral("new b");
        next[2].text = QStringLiteral("new c");
        model.setItems(next);
        QCOMPARE(changed.size(), 1); // rows 1..2 as one range
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        QCOMPARE(inserted.size() + removed.size(), 0);
        QCOMPARE(model.item(2).text, QStringLiteral("new c"));
        model.setItems(next);
        QCOMPARE(changed.size(), 1); // an equal list changes nothing
    }

    // 10,000 rows, scrolled from end to end: only the rows near the viewport
    // have widgets, and the number made stays bounded.
    void tenThousandRowsWithBoundedWidgets()
    {
        // Scrolling in steps of 173 px samples many offsets across the whole range, and the
        // largest number of live widgets seen is kept.
        ListFixture f(10000);
        QScrollBar *bar = f.view.verticalScrollBar();
        QVERIFY(bar->maximum() > 100000);
        int maxLive = 0;
        for (int value = 0; value <= bar->maximum(); value += 173) {
            bar->setValue(value);
            maxLive = std::max(maxLive, f.view.liveRowCount());
        }
        f.view.scrollToBottom();
        QVERIFY(f.view.rowWidget(9999));
        QVERIFY(!f.view.rowWidget(0));
        QVERIFY(f.rowsMatchTheModel());
        // 600 px of viewport plus 200 px above and below, rows at least 30 px high.
        QVERIFY2(maxLive <= 40, qPrintable(QString::number(maxLive)));
        // A bound just above the live bound shows widgets are reused as rows scroll past rather
        // than made afresh for each of the 10,000 rows.
        QVERIFY2(f.view.createdRowCount() <= 45, qPrintable(QString::number(f.view.createdRowCount())));
        // The last row ends at the end of the content.
        QWidget *last = f.view.rowWidget(9999);
        // bottom() is y + height - 1, hence the +1: at the bottom the last row's lower edge meets
        // the viewport's lower edge exactly.
        QCOMPARE(last->geometry().bottom() + 1, f.view.viewport()->height());
    }

    void rowsAreMeasuredAtTheirWidth()
    {
        ListFixture f(50);
        auto *wrapped = static_cast<RowWidget *>(f.view.rowWidget(0)); // row 0 has 60 extra characters
        auto *single = static_cast<RowWidget *>(f.view.rowWidget(1));
        QVERIFY(wrapped && single);
        QVERIFY(wrapped->height() > single->height() * 2);
        // The second row starts 4 px, the view's spacing, below the first row's last pixel.
        QCOMPARE(f.view.rowWidget(1)->y(), wrapped->geometry().bottom() + 1 + 4);
        // Wider: fewer lines, so lower rows.
        const int before = wrapped->height();
        // At 900 px the long row wraps onto fewer lines, so it must be measured again and come out
        // shorter.
        f.view.resize(900, 600);
        QCoreApplication::processEvents();
        QVERIFY(static_cast<RowWidget *>(f.view.rowWidget(0))->height() < before);
        QVERIFY(f.rowsMatchTheModel());
    }

    // Rows measured before the view has its width (filled while hidden, at
    // the default size, where they wrap onto many lines) are measured again
    // once it is shown at its size, and every row that fits is painted, as a
    // screen picture takes it.
    void everyRowThatFitsIsPainted()
    {
        Model model{[](const Row &r) { return r.id; }};
        model.setItems(manyRows(40));
        ui::RecyclingListView view;
        view.setFactory(std::make_unique<Factory>(model));
        view.setSpacing(4);
        view.setModel(&model);
        QCoreApplication::processEvents();

        QSet<QString> painted;
        RowWidget::painted = &painted;
        testsupport::renderWidget(view, QSize(420, 760));
        RowWidget::painted = nullptr;

        // The rows that fit, from their heights at the column's width.
        const int width = view.viewport()->width();
        // The probe has the same layout as a real row; activating it after each text change lets
        // heightForWidth reflect the new text. Heights plus 4 px spacing are summed until a row
        // would start at or below the viewport's bottom, so a row cut by the bottom edge still
        // counts as fitting.
        RowWidget probe(nullptr);
        int top = 0;
        int fitting = 0;
        for (const Row &row : model.items()) {
            if (top >= view.viewport()->height())
                break;
            probe.label->setText(row.text);
            probe.layout()->activate();
            top += probe.heightForWidth(width) + 4;
            ++fitting;
        }
        QVERIFY(fitting > 5);
        // A set holds each key once, so equal sizes with every fitting key present mean no row
        // below the fold was painted.
        QCOMPARE(painted.size(), fitting);
        for (int row = 0; row < fitting; ++row)
            QVERIFY2(painted.contains(model.keyAt(row)), qPrintable(model.keyAt(row)));
    }

    // Thirty rows inserted before the anchor move it from row 1000 to row 1030; the widget must
    // stay at the same y, so the scroll offset grows by the inserted height.
    void insertingAboveKeepsTheVisibleRowInPlace()
    {
        ListFixture f(2000);
        f.view.scrollToRow(1000);
        QWidget *anchor = f.view.rowWidget(1000);
        QVERIFY(anchor);
        const int y = anchor->y();
        auto items = f.model.items();
        std::vector<Row> earlier = manyRows(30);
        // The prefix keeps the new ids from colliding with r0 to r29; duplicate keys would keep
        // only the first occurrence and the list would not grow by 30.
        for (Row &r : earlier)
            r.id = QStringLiteral("early-") + r.id;
        items.insert(items.begin(), earlier.begin(), earlier.end());
        f.model.setItems(items);
        QCoreApplication::processEvents();
        QWidget *same = f.view.rowWidget(1030);
        QVERIFY(same);
        QCOMPARE(static_cast<RowWidget *>(same)->key, QStringLiteral("r1000"));
        QCOMPARE(same->y(), y);
        QVERIFY(f.rowsMatchTheModel());
    }

    void stickToBottomFollowsNewRows()
    {
        ListFixture f(100);
        f.view.setStickToBottom(true);
        f.view.scrollToBottom();
        auto items = f.model.items();
        items.push_back({QStringLiteral("new"), QStringLiteral("最新的一条")});
        f.model.setItems(items);
        QCoreApplication::processEvents();
        QVERIFY(f.view.isAtBottom());
        QVERIFY(f.view.rowWidget(100));

        // Not at the end: the view stays where the reader is.
        f.view.scrollToRow(10);
        const int value = f.view.verticalScrollBar()->value();
        items.push_back({QStringLiteral("newer"), QStringLiteral("又一条")});
        f.model.setItems(items);
        QCoreApplication::processEvents();
        QCOMPARE(f.view.verticalScrollBar()->value(), value);
    }

    void updatesRebindOnlyWhatChanged()
    {
        ListFixture f(100);
        // The baseline counts the binds made while building the first screen, so the check below
        // sees only the rebind caused by the one changed row.
        const int binds = f.factory->binds;
        auto items = f.model.items();
        items[2].text = QStringLiteral("改过的第三行");
        f.model.setItems(items);
        QCoreApplication::processEvents();
        QCOMPARE(f.factory->binds, binds + 1);
        QCOMPARE(static_cast<RowWidget *>(f.view.rowWidget(2))->label->text(), QStringLiteral("改过的第三行"));

        // Removing the visible rows and reordering the rest keeps every row right.
        std::vector<Row> rest(items.begin() + 5, items.end());
        std::reverse(rest.begin(), rest.end());
        f.model.setItems(rest);
        QCoreApplication::processEvents();
        QVERIFY(f.rowsMatchTheModel());
        // An empty list must leave no widgets alive.
        f.model.setItems({});
        QCoreApplication::processEvents();
        QCOMPARE(f.view.liveRowCount(), 0);
    }

    void nearTheEndAsksForMore()
    {
        ListFixture f(200);
        QSignalSpy nearEnd(&f.view, &ui::RecyclingListView::scrolledNearEnd);
        // 100 px is near the top of 200 rows, so no signal yet; reaching the bottom must send it
        // at least once.
        f.view.verticalScrollBar()->setValue(100);
        QCOMPARE(nearEnd.size(), 0);
        f.view.scrollToBottom();
        QVERIFY(nearEnd.size() > 0);
    }
};

ORVANTA_TEST_MAIN(TestListPattern)
#include "test_list_pattern.moc"
