#pragma once
// The app store tab: the title, then the spinner, a message, or the
// installed and not installed sections with their grids. Logic in
// AppStoreController; action failures go to the snack bar.
#include "core/navigation/navigation_item.h"

#include <QWidget>

class AppStoreController;
class AppStoreGrid;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace ui {
class Chip;
class RenderQueue;
} // namespace ui

class AppStoreScreen : public QWidget {
    Q_OBJECT
public:
    explicit AppStoreScreen(NavigationItem currentItem, QWidget *parent = nullptr);
    ~AppStoreScreen() override;

    // The frame built the tab again with another current item.
    void setCurrentNavigationItem(NavigationItem item);

    AppStoreController &controller() const { return *m_controller; }
    AppStoreGrid *installedGrid() const { return m_installedGrid; }
    AppStoreGrid *availableGrid() const { return m_availableGrid; }

private:
    QWidget *buildSections();
    void render();

    AppStoreController *m_controller;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_messagePage = nullptr;
    QLabel *m_message = nullptr;
    QScrollArea *m_sections = nullptr;
    ui::Chip *m_installedCount = nullptr;
    ui::Chip *m_availableCount = nullptr;
    AppStoreGrid *m_installedGrid = nullptr;
    QWidget *m_installedEmpty = nullptr;
    AppStoreGrid *m_availableGrid = nullptr;
    ui::RenderQueue *m_render = nullptr;
};
