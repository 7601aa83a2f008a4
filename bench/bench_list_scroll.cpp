// Scrolling a 10,000-row list from end to end: the longest frame of UI work
// (move the scroll position, bind and measure the rows that come into view,
// lay them out and paint the viewport), for the recycling list view and, as
// the baseline, a QListView painting the same texts with its default delegate.
// Goal: the longest frame within 16 ms.
#include "ui/lists/keyed_list_model.h"
#include "ui/lists/recycling_list_view.h"
#include "ui/look/appearance.h"
#include "ui/look/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

// Ten thousand rows give a scroll range many viewports tall, so one pass takes many frames, one
// for each kStep of position plus a final clamped one.
constexpr int kRows = 10000;
constexpr int kStep = 300; // pixels per frame, a fast flick
// Both views get this size, so their frames cover the same area.
const QSize kViewport(900, 800);

// The row data held by the keyed model; the defaulted == compares id, title and time field by
// field.
struct Item {
    QString id;
    QString title;
    QString time;
    bool operator==(const Item &) const = default;
};

QString titleOf(int i)
{
    // Every fifth row gets 90 repeated characters instead of 18, so with word wrap those rows are
    // taller and row heights vary: i = 10 gives the long title, i = 11 the short one.
    return QStringLiteral("第 %1 个会话：").arg(i) + QString(i % 5 == 0 ? 90 : 18, QChar(0x6848));
}

class SessionRow : public QWidget {
public:
    // The title takes the spare width (stretch 1) and wraps, while the time keeps its size at the
    // top, so a row's height follows its title length at the view's width.
    explicit SessionRow(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        title = new QLabel(this);
        title->setWordWrap(true);
        title->setFont(theme::font::ui(theme::font::kText));
        time = new QLabel(this);
        time->setFont(theme::font::ui(theme::font::kSmall));
        row->addWidget(title, 1);
        row->addWidget(time, 0, Qt::AlignTop);
    }
    QLabel *title;
    QLabel *time;
};

// Makes the same row type for any row, ignoring the int argument. bindRow casts without a check,
// so it relies on each widget having come from createRow.
class Factory : public ui::RowWidgetFactory {
public:
    explicit Factory(const ui::KeyedListModel<Item> &model) : m_model(model) {}
    QWidget *createRow(int, QWidget *parent) override { return new SessionRow(parent); }
    void bindRow(QWidget *widget, const QModelIndex &index) override
    {
        auto *row = static_cast<SessionRow *>(widget);
        const Item &item = m_model.item(index.row());
        row->title->setText(item.title);
        row->time->setText(item.time);
    }

private:
    // A reference only: main declares the model before the list that owns this factory, so the
    // model outlives it.
    const ui::KeyedListModel<Item> &m_model;
};

struct Figures {
    double longest = 0;
    double p95 = 0;
    double mean = 0;
    int frames = 0;
};

// One frame: set the position, let the view do its work, paint the viewport.
Figures scroll(QAbstractScrollArea &area)
{
    // Times for each frame in milliseconds; the loop pushes at least one, so the mean and sort
    // below never see an empty vector.
    std::vector<double> frames;
    QScrollBar *bar = area.verticalScrollBar();
    QElapsedTimer timer;
    // value runs 0, 300, 600… and is clamped to the maximum. With a maximum of 1000 the frames are
    // at 0, 300, 600, 900 and 1000, which is 5 frames, and the loop stops once value has reached
    // the end.
    for (int value = 0;; value += kStep) {
        timer.start();
        bar->setValue(std::min(value, bar->maximum()));
        // Handles the events the position change queued, so binding and layout fall inside the
        // timed frame.
        QCoreApplication::processEvents();
        // repaint() paints at once, unlike update(), so the painting cost is inside the timer as
        // well.
        area.viewport()->repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (value >= bar->maximum())
            break;
    }
    Figures f;
    f.frames = int(frames.size());
    f.mean = std::accumulate(frames.begin(), frames.end(), 0.0) / frames.size();
    std::sort(frames.begin(), frames.end());
    f.longest = frames.back();
    // The index is floor(size × 0.95). It is always below size; with 20 frames it is 19, the
    // longest frame.
    f.p95 = frames[std::size_t(frames.size() * 0.95)];
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    // Offscreen unless the caller picked a platform, so the benchmark runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installAppearance();

    std::vector<Item> items;
    QStringList texts;
    for (int i = 0; i < kRows; ++i) {
        // The "s%1" ids are unique per row and are what the model keys on; the baseline gets the
        // same titles.
        items.push_back({QStringLiteral("s%1").arg(i), titleOf(i), QStringLiteral("%1 分钟前").arg(i % 60)});
        texts << titleOf(i);
    }

    ui::KeyedListModel<Item> model([](const Item &item) { return item.id; });
    model.setItems(items);
    ui::RecyclingListView list;
    list.setFactory(std::make_unique<Factory>(model));
    list.setModel(&model);
    list.setSpacing(2);
    list.resize(kViewport);
    list.show();
    QCoreApplication::processEvents();
    // This first pass warms caches and its figures are dropped. Scrolling back to the top and
    // handling events makes the timed pass start from the same place.
    scroll(list); // warm up: fonts, glyph caches
    list.scrollToTop();
    QCoreApplication::processEvents();
    const Figures recycled = scroll(list);

    QStringListModel plainModel(texts);
    QListView plain;
    plain.setModel(&plainModel);
    plain.setWordWrap(true);
    // Makes QListView measure each wrapped row, so like the recycling view it deals with uneven
    // heights.
    plain.setUniformItemSizes(false);
    plain.resize(kViewport);
    plain.show();
    QCoreApplication::processEvents();
    scroll(plain);
    plain.scrollToTop();
    QCoreApplication::processEvents();
    const Figures baseline = scroll(plain);

    // The frame count is the recycling view's; the baseline's scroll range, and so its count, may
    // differ.
    std::printf("list scroll, %d rows, %d px per frame, %d frames\n", kRows, kStep, recycled.frames);
    std::printf("  recycling list view: longest frame %.2f ms, p95 %.2f ms, mean %.2f ms (goal: longest <= 16 ms)\n",
                recycled.longest, recycled.p95, recycled.mean);
    std::printf("  baseline QListView:  longest frame %.2f ms, p95 %.2f ms, mean %.2f ms\n", baseline.longest,
                baseline.p95, baseline.mean);
    // The 0.001 floor keeps the ratio finite if the baseline's longest frame measured zero.
    std::printf("  ratio (longest, view / baseline): %.2f\n", recycled.longest / std::max(0.001, baseline.longest));
    // Set against the row count, this shows how few row widgets the view built for 10,000 rows.
    std::printf("  row widgets made: %d for %d rows\n", list.createdRowCount(), kRows);
    return 0;
}
