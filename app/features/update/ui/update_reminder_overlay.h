#pragma once
// The card shown while a check has found a newer version: it offers the
// update ("稍后提醒" / "立即更新"), shows the download and the installer start,
// and leaves the application through its exit path. A forced update starts
// by itself and cannot be put off. Made once with the frame, it follows the
// update state's showReminder itself: slides in (afresh, in the reminder
// phase) when it is set and out when it is cleared.
#include "features/update/ui/update_card.h"

#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class UpdateReminderController;

namespace ui {
class Button;
class LinearProgress;
class RenderQueue;
class Spinner;
} // namespace ui

class UpdateReminderOverlay : public UpdateCard {
    Q_OBJECT
public:
    using ExitCallback = std::function<QCoro::Task<>()>;

    explicit UpdateReminderOverlay(ExitCallback onExitForUpdate, QWidget *parent = nullptr);

    UpdateReminderController *controller() const { return m_controller; }

private:
    void render();
    void follow(bool showReminder);

    UpdateReminderController *m_controller = nullptr;
    ui::RenderQueue *m_render = nullptr;
    QWidget *m_waitRow = nullptr;
    ui::Spinner *m_waitSpinner = nullptr;
    QLabel *m_waitText = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_progressRow = nullptr;
    ui::LinearProgress *m_progress = nullptr;
    QLabel *m_percent = nullptr;
    QWidget *m_buttons = nullptr;
    ui::Button *m_later = nullptr;
    ui::Button *m_close = nullptr;
    ui::Button *m_retry = nullptr;
    ui::Button *m_now = nullptr;
};
