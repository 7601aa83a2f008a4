#pragma once
// A search body over one kind of page: the task's pages from a poller made
// here, and the white result cards that open their item on a click.
#include "features/result_cards/ui/search/result_card_search_panel.h"
#include "ui/look/theme.h"
#include "ui/widgets/card_frame.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <functional>
#include <memory>

template <typename Page>
class ResultCardPagedSearchPanel : public ResultCardSearchPanel {
public:
    using Poller = ResultCardPagedPoller<Page>;

    QString taskId() const { return m_taskId; }
    // Another task id starts over.
    void setTaskId(const QString &taskId)
    {
        if (taskId == m_taskId)
            return;
        m_taskId = taskId;
        m_pages->startFresh(taskId);
    }
    Poller &pages() { return *m_pages; }

protected:
    ResultCardPagedSearchPanel(ResultCardSearchTexts texts, QString taskId, typename Poller::Fetch fetch,
                               typename Poller::MoreRule more, std::chrono::milliseconds interval, QString logTag,
                               QWidget *parent)
        : ResultCardSearchPanel(std::move(texts), parent), m_taskId(std::move(taskId)),
          m_pages(std::make_unique<Poller>(std::move(fetch), std::move(more), interval, std::move(logTag)))
    {
        // Started first, so the panel's first render shows the started search.
        m_pages->startFresh(m_taskId);
        attach(m_pages.get());
    }

    int itemCount() const override { return int(m_pages->items().size()); }
    bool mayHaveMore() const override { return m_pages->mayHaveMore(); }
    void toggleFilter(const QString &key) override { m_pages->toggleFilter(key); }
    void retry() override { m_pages->retry(); }
    void nearEnd() override { m_pages->nearEnd(); }

private:
    QString m_taskId;
    std::unique_ptr<Poller> m_pages;
};

// One result of the list: a white card with a 10 px corner, as high as its
// layout needs at its width; a click opens the item when it has an id.
template <typename Item>
class ResultCardItemCard : public QWidget {
public:
    std::function<void(const Item &)> onOpen;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    ResultCardItemCard(QString Item::*id, QWidget *parent) : QWidget(parent), m_id(id) {}

    const Item &item() const { return m_item; }
    void setItem(const Item &item)
    {
        m_item = item;
        setCursor(opens() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::paintCardFrame(p, rect(), 10, theme::resultCard::cardBorder, QColor(theme::palette::white));
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && opens() && onOpen)
            onOpen(m_item);
    }

private:
    bool opens() const { return !(m_item.*m_id).trimmed().isEmpty(); }

    QString Item::*m_id;
    Item m_item;
};
