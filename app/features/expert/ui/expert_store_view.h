#pragma once
// The expert store tab: header, search, tag chips, sort switch and the grid
// of cards; the loading and error states of the list; opens the detail
// dialog and runs summons and updates through its controller.
#include "core/navigation/navigation_item.h"
#include "features/expert/controllers/expert_store_controller.h"
#include "features/expert/models/expert.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class ExpertGrid;
class ExpertStoreController;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace ui {
class Chip;
class RenderQueue;
} // namespace ui

class ExpertStoreView : public QWidget {
    Q_OBJECT
public:
    // `startChat` opens the chat a summon asks for.
    ExpertStoreView(NavigationItem currentItem, ExpertChatStarter startChat, QWidget *parent = nullptr);
    ~ExpertStoreView() override;

    // The frame built the tab again with another current item.
    void setCurrentNavigationItem(NavigationItem item);

    ExpertStoreController &controller() const { return *m_controller; }
    ExpertGrid *grid() const { return m_grid; }

    QCoro::Task<> openDetail(Expert expert);

private:
    void buildListArea();
    void render();
    void renderTags(const QList<Expert> &experts);
    void renderGrid(const QList<Expert> &experts);

    ExpertStoreController *m_controller;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_tags = nullptr;
    QStringList m_shownTags;
    std::optional<QString> m_shownTag;
    ui::Chip *m_count = nullptr;
    ui::Chip *m_hottest = nullptr;
    ui::Chip *m_newest = nullptr;
    ExpertGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    ui::RenderQueue *m_render = nullptr;
};
