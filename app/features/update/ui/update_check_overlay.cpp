/*
 * Builds the manual-check card on top of UpdateCard: a spinner beside a wrapping text line in the
 * body, with the title line and text redrawn from an UpdateCheckController by a RenderQueue that
 * watches the controller's state. The controller's close request and the card's close button both
 * lead to dismiss, which slides the card out and then calls onClose. The check itself starts only
 * when the entry reports slidInFinished, and only if the controller is still checking and no
 * dismiss has begun.
 */
#include "features/update/ui/update_check_overlay.h"

#include "core/util/async.h"
#include "features/update/controllers/update_check_controller.h"
#include "services/update/update_notifier.h"
#include "ui/look/text_role.h"
#include "ui/shell/render_queue.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

UpdateCheckOverlay::UpdateCheckOverlay(std::function<void()> onClose, QWidget *parent)
    : UpdateCard(parent), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("updateCheckCard"));
    m_controller = new UpdateCheckController(updateStateProvider(), this);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_spinner = new ui::Spinner(14, this);
    m_spinner->setColor(theme::update::accent);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("updateCheckText"));
    m_text->setWordWrap(true);
    ui::setTextRole(m_text, {theme::font::ui(theme::font::kBody), theme::update::body});
    row->addWidget(m_text, 1);
    bodyLayout()->addLayout(row);

    connect(m_controller, &UpdateCheckController::closeRequested, this, &UpdateCheckOverlay::dismiss);
    connect(this, &UpdateCard::closeClicked, this, &UpdateCheckOverlay::dismiss);
    // The check waits for the entry to end; a dismiss made during the entry sets m_dismissing, so
    // no check starts for a card that is already leaving.
    connect(this, &UpdateCard::slidInFinished, this, [this] {
        if (m_controller->phase() == UpdateCheckController::Phase::Checking && !m_dismissing)
            async::detach(m_controller->runCheck(), QStringLiteral("[Update]"));
    });
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(m_controller->stateProvider());
    // Renders once right away, so the card slides in already showing the current phase rather than
    // empty labels; after that the queue redraws as the watched state changes.
    m_render->now();
    slideIn();
}

// Only the icon and its colour depend on the phase here; the title and body text come from the
// controller, and the spinner shows only while checking.
void UpdateCheckOverlay::render()
{
    using Phase = UpdateCheckController::Phase;
    const Phase phase = m_controller->phase();
    switch (phase) {
    case Phase::Checking:
        setTitleLine("system_update_outlined"_icon, theme::update::accent, m_controller->title());
        break;
    case Phase::UpToDate:
        setTitleLine("check_circle_outlined"_icon, theme::update::success, m_controller->title());
        break;
    case Phase::Error:
        setTitleLine("error_outline"_icon, theme::update::error, m_controller->title());
        break;
    }
    m_spinner->setVisible(phase == Phase::Checking);
    m_text->setText(m_controller->body());
}

void UpdateCheckOverlay::dismiss()
{
    // Both the close button and the controller's close request can arrive, so this flag makes
    // slideOut, and with it onClose, happen at most once.
    if (m_dismissing)
        return;
    m_dismissing = true;
    // Stops the controller's timed close, since the card is already on its way out.
    m_controller->cancelCloseTimer();
    // The slide-out callback can run after the card is gone, so it holds a QPointer and calls
    // onClose only while the card still exists.
    QPointer<UpdateCheckOverlay> self(this);
    slideOut([self] {
        if (self && self->m_onClose)
            self->m_onClose();
    });
}
