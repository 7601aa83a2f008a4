#pragma once
// Dialogs that do not block: a dialog is a card laid over its parent's window
// (a dimmed barrier behind it) and awaited as a task. No nested event loop
// runs, so a logout can tear the screen down while a dialog is open: the task
// then finishes with DialogStatus::dismissed, one turn of the event loop after
// the parent went, and nothing touches the parent after that.
//
//     auto result = co_await ui::showDialog(this, new RenameDialog(name));
//     if (!self || !result.answered())
//         co_return;
//     rename(*result.value);
//
// A dialog with an answer derives from DialogShell and offers `answer()`;
// showDialog reads it when the dialog is accepted. Given an AnswerSave, it
// stores the answer before the dialog closes: a failed write keeps the dialog
// open with what was typed.
//
// An open dialog is a route of the app navigator: at login expiry the
// navigator closes it (as a cancel) before the logout goes on.
#include "core/util/answer_save.h"
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui {

enum class DialogStatus {
    answered,  // accepted: the value is set
    closed,    // cancelled (cancel, close mark, Escape, a tap outside, closed by the navigator)
    dismissed, // its parent went away before it closed
};

template <typename T>
struct DialogResult {
    DialogStatus status = DialogStatus::dismissed;
    std::optional<T> value; // only when answered

    bool answered() const { return status == DialogStatus::answered; }
    bool dismissed() const { return status == DialogStatus::dismissed; }
};

struct DialogOptions {
    QString title;
    std::optional<IconName> icon; // shown on a tile in `accent` before the title
    theme::Color accent = theme::palette::primary;
    int width = 480;              // narrower when the window is (keeping the margins)
    int fixedHeight = 0;          // > 0: this high (within the limits below)
    int maxHeight = 0;            // 0: the window's height less the margins
    double maxHeightFactor = 0.0; // > 0: at most this share of the window's height
    bool closeOnBarrierTap = true;
    bool closeOnEscape = true;
    bool showCloseButton = true; // the close mark "关闭" in the header
    bool showDivider = true;     // a thin line under the header
    int titleLines = 2;          // the title is cut with an ellipsis beyond this
};

// The card of a dialog: header (icon tile, title, close mark), divider, the
// body (scrolls by itself when taller than the room) and a footer row.
//
// The card is as high as its content within the window's limits, and follows
// the body while it changes. The body's height at the card's width is its
// heightForWidth() when it answers one, else its sizeHint(), kept within its
// minimum and maximum height. A body that scrolls by itself may answer
// heightForWidth() with its content's height while hasHeightForWidth() stays
// false: layouts then still let it shrink to the room that is left.
class DialogShell : public QWidget {
    Q_OBJECT
public:
    explicit DialogShell(DialogOptions options, QWidget *parent = nullptr);

    const DialogOptions &options() const { return m_options; }
    void setTitle(const QString &title);
    void setBody(QWidget *body);
    void setFooter(QWidget *footer);
    // A widget in the header row, right of the title and before the close mark.
    void addHeaderWidget(QWidget *widget);
    QWidget *body() const { return m_body; }

    // Header, body and footer at `width`, before the window's limits apply.
    int preferredHeight(int width) const;

    // Closes the dialog with its answer, or without one.
    void accept();
    void reject();
    // Runs `save` when the dialog is accepted and closes it only once `save`
    // answers true; false keeps it open with what was typed (`save` told the
    // user why). While it runs the footer is disabled, so nothing is sent twice.
    void saveBeforeAccepting(std::function<QCoro::Task<bool>()> save);
    bool isSaving() const { return m_saving; }

Q_SIGNALS:
    void finished(bool accepted);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Closing the card (the navigator does) cancels the dialog.
    void closeEvent(QCloseEvent *event) override;

private:
    DialogOptions m_options;
    QWidget *m_header = nullptr;
    QWidget *m_close = nullptr;
    QWidget *m_divider = nullptr;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_footer = nullptr;
    bool m_finished = false;
    bool m_saving = false;
    std::function<QCoro::Task<bool>()> m_save;

    QCoro::Task<> saveThenAccept();
    void finish(bool accepted);
};

namespace detail {
// Shows `dialog` over `parent`'s window; `onAccepted` runs while the dialog
// still exists, right when it is accepted.
QCoro::Task<DialogStatus> runDialog(QWidget *parent, DialogShell *dialog, std::function<void()> onAccepted);
} // namespace detail

// A dialog without an answer (or whose caller only needs how it ended).
QCoro::Task<DialogStatus> showDialog(QWidget *parent, DialogShell *dialog);

template <typename D>
using DialogAnswer = std::decay_t<decltype(std::declval<D &>().answer())>;

// A dialog whose `answer()` is the result when it is accepted.
template <typename D>
requires std::is_base_of_v<DialogShell, D> && requires(D &d) { d.answer(); }
QCoro::Task<DialogResult<DialogAnswer<D>>> showDialog(QWidget *parent, D *dialog)
{
    using T = DialogAnswer<D>;
    auto answer = std::make_shared<std::optional<T>>();
    QPointer<D> guarded(dialog);
    auto running = detail::runDialog(parent, dialog, [answer, guarded] {
        if (guarded)
            *answer = guarded->answer();
    });
    const DialogStatus status = co_await std::move(running);
    DialogResult<T> result;
    result.status = status;
    if (status == DialogStatus::answered)
        result.value = *answer;
    co_return result;
}

// The same, `save` storing the answer before the dialog closes: answered
// means stored.
template <typename D>
requires std::is_base_of_v<DialogShell, D> && requires(D &d) { d.answer(); }
QCoro::Task<DialogResult<DialogAnswer<D>>> showDialog(QWidget *parent, D *dialog, AnswerSave<DialogAnswer<D>> save)
{
    QPointer<D> guarded(dialog);
    // Called from the dialog's own accept, so `guarded` is alive then.
    dialog->saveBeforeAccepting([guarded, save] { return save(guarded->answer()); });
    auto running = showDialog(parent, dialog);
    co_return co_await std::move(running);
}

// The confirmation dialog: a title, a message, an optional smaller grey line
// and two buttons. True only when the confirm button was pressed.
struct ConfirmOptions {
    QString title;
    QString message;
    QString detail;
    QString confirmText = QStringLiteral("确定");
    QString cancelText = QStringLiteral("取消");
    bool destructive = false;  // the confirm button in red
    bool confirmFilled = true; // filled, else a text button
    bool closeOnBarrierTap = true;
    int width = 420;
};
QCoro::Task<bool> confirm(QWidget *parent, ConfirmOptions options);

} // namespace ui
