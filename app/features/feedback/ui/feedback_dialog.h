#pragma once
// The feedback dialog: the text, an optional contact, up to four pictures and
// the log option, sent through FeedbackFormController. "我的反馈" in the header
// opens the list of earlier feedback over it. A submit that runs when the
// dialog closes still finishes and sends the feedback, silently.
#include "features/feedback/public/show_feedback_dialog.h"
#include "ui/dialogs/dialog.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class FeedbackFormController;
class FeedbackPictureRow;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace ui {
class Button;
class RenderQueue;
} // namespace ui

class FeedbackDialog : public ui::DialogShell {
    Q_OBJECT
public:
    // Opens the system's chooser for pictures (several allowed); yields the
    // chosen paths, empty when cancelled; throws when the chooser fails.
    using PicturePicker = std::function<QCoro::Task<QStringList>(QWidget *parent)>;

    explicit FeedbackDialog(std::optional<QString> workspaceDir, QWidget *parent = nullptr);

    FeedbackFormController *form() const { return m_form; }

    // Tests replace the system chooser (none: the system's).
    static void setPicturePickerForTesting(PicturePicker picker);

private:
    void render();
    QCoro::Task<> pickImages();
    QCoro::Task<> openMyFeedback();
    void submit();

    FeedbackFormController *m_form = nullptr;
    ui::RenderQueue *m_render = nullptr;
    ui::Button *m_history = nullptr;
    QPlainTextEdit *m_content = nullptr;
    QLineEdit *m_contact = nullptr;
    FeedbackPictureRow *m_pictures = nullptr;
    QWidget *m_logOption = nullptr;
    QCheckBox *m_uploadLogs = nullptr;
    ui::Button *m_submit = nullptr;
    bool m_picking = false;
};
