#pragma once
// The card of a manual update check ("检查更新" in the user menu): it slides
// in as it is made and, once in place, runs one check; "已是最新版本" or the failure then stays 3 s, while a
// found version closes the card at once (the reminder card takes over).
#include "features/update/ui/update_card.h"

#include <functional>

class QLabel;
class UpdateCheckController;

namespace ui {
class RenderQueue;
class Spinner;
} // namespace ui

class UpdateCheckOverlay : public UpdateCard {
    Q_OBJECT
public:
    // `onClose` removes the card; called once it has slid out, if it is still shown.
    explicit UpdateCheckOverlay(std::function<void()> onClose, QWidget *parent = nullptr);

    UpdateCheckController *controller() const { return m_controller; }
    // Closing (also the close button): stop the timer, slide out, then onClose.
    void dismiss();

private:
    void render();

    std::function<void()> m_onClose;
    UpdateCheckController *m_controller = nullptr;
    ui::RenderQueue *m_render = nullptr;
    ui::Spinner *m_spinner = nullptr;
    QLabel *m_text = nullptr;
    bool m_dismissing = false;
};
