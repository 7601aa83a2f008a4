#pragma once
// The detail dialog of one expert: description, areas of expertise,
// recommended questions, the update of an outdated role file and the summon
// button. A question or "召唤专家" closes the dialog and then calls back.
#include "features/expert/models/expert.h"
#include "features/expert/services/expert_repository.h"
#include "ui/dialogs/dialog.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace ui {
class Button;
}

class ExpertDetailDialog : public ui::DialogShell {
    Q_OBJECT
public:
    ExpertDetailDialog(Expert expert, std::shared_ptr<ExpertRepository> repository, QWidget *parent = nullptr);

    bool isUpdating() const { return m_updating; }
    // What closed the dialog: a question (summon with it) or "召唤专家".
    std::optional<QString> chosenPrompt() const { return m_prompt; }
    bool summonChosen() const { return m_summon; }

    // The update button's action (public for the screen's tests).
    QCoro::Task<> handleUpdate();

private:
    void rebuildFooter();

    Expert m_expert;
    std::shared_ptr<ExpertRepository> m_repository;
    bool m_updating = false;
    bool m_summon = false;
    std::optional<QString> m_prompt;
};

// Shows the dialog over `parent`'s window and completes once it has closed,
// in whatever way; a chosen question goes to `onSummonWithPrompt`,
// "召唤专家" to `onSummon`, after the dialog is gone.
QCoro::Task<> showExpertDetailDialog(QWidget *parent, Expert expert, std::function<void(QString)> onSummonWithPrompt,
                                     std::function<void()> onSummon, std::shared_ptr<ExpertRepository> repository);
