#pragma once
// The skill centre page: the header (title, refresh, "添加技能"), then the
// installed and store sections with their card grids, or the detail of an
// installed skill, or a store skill's preview with its loading and error
// views. All logic is in SkillStoreController; the page renders its state.
#include "core/navigation/navigation_item.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class SkillCardGrid;
class SkillDetailView;
class SkillStoreController;

namespace ui {
class Button;
class Chip;
class IconButton;
class RenderQueue;
} // namespace ui

class SkillStoreScreen : public QWidget {
    Q_OBJECT
public:
    explicit SkillStoreScreen(NavigationItem currentItem, QWidget *parent = nullptr);
    ~SkillStoreScreen() override;

    // The frame built the page again with another current item.
    void setCurrentNavigationItem(NavigationItem item);

    SkillStoreController &controller() const { return *m_controller; }
    SkillCardGrid *installedGrid() const { return m_installedGrid; }
    SkillCardGrid *storeGrid() const { return m_storeGrid; }
    SkillDetailView *detailView() const { return m_detail; }

private:
    QWidget *buildListView();
    QWidget *buildPreviewState(const QString &objectName, QLabel **text, bool spinner);
    void render();
    void renderLists();

    SkillStoreController *m_controller;
    QWidget *m_header = nullptr;
    ui::IconButton *m_refresh = nullptr;
    ui::Button *m_add = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loading = nullptr;
    QScrollArea *m_list = nullptr;
    SkillDetailView *m_detail = nullptr;
    QWidget *m_previewLoading = nullptr;
    QWidget *m_previewError = nullptr;
    QLabel *m_previewErrorText = nullptr;
    ui::Chip *m_installedCount = nullptr;
    QWidget *m_installedEmpty = nullptr;
    SkillCardGrid *m_installedGrid = nullptr;
    ui::Chip *m_storeCount = nullptr;
    QWidget *m_storeSpinner = nullptr;
    QWidget *m_storeErrorBox = nullptr;
    QLabel *m_storeErrorText = nullptr;
    QWidget *m_storeEmpty = nullptr;
    SkillCardGrid *m_storeGrid = nullptr;
    ui::RenderQueue *m_render = nullptr;
};
