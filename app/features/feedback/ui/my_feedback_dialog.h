#pragma once
// The list of the user's earlier feedback, over the feedback dialog: pages of
// ten loaded as the list nears its end, the loading, error and empty states.
#include "ui/dialogs/dialog.h"

#include <qcoro/qcorotask.h>

class MyFeedbackController;
class QStackedWidget;
class QLabel;

namespace ui {
class RecyclingListView;
class RenderQueue;
} // namespace ui
class FeedbackRecordListModel;

class MyFeedbackDialog : public ui::DialogShell {
    Q_OBJECT
public:
    explicit MyFeedbackDialog(QWidget *parent = nullptr);

    MyFeedbackController *controller() const { return m_controller; }
    ui::RecyclingListView *list() const { return m_list; }

private:
    void render();
    void followScroll();

    MyFeedbackController *m_controller = nullptr;
    ui::RenderQueue *m_render = nullptr;
    QStackedWidget *m_states = nullptr;
    QLabel *m_errorText = nullptr;
    ui::RecyclingListView *m_list = nullptr;
    FeedbackRecordListModel *m_model = nullptr;
};

// Shows the list over `parent`'s window; ends when it closes.
QCoro::Task<> showMyFeedbackDialog(QWidget *parent);
