/*
 * Builds the rename dialog on the shared dialog shell and offers it as a coroutine. The field is
 * capped at kMaxLength with a live counter, and Enter in it is swallowed. Cancel rejects; Save
 * accepts only when the trimmed text is not empty. showRenameDialog shows the dialog with the
 * caller's save step and reduces its result to an optional name. renamePrompt wraps that in a
 * callable that does nothing once its context widget is gone.
 */
#include "screens/sidebar/rename_dialog.h"

#include "ui/look/text_field_style.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text_limit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

ui::DialogOptions renameOptions()
{
    ui::DialogOptions options;
    options.title = QStringLiteral("重命名对话");
    options.width = 420;
    return options;
}

// Enter in the field must not submit the dialog.
class ReturnSwallower : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true for Return and Enter stops the key before the line edit sees it, so pressing
    // them neither submits nor closes the dialog. Every other event passes on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

RenameDialog::RenameDialog(const QString &initialName, QWidget *parent) : ui::DialogShell(renameOptions(), parent)
{
    setObjectName(QStringLiteral("renameDialog"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 4);
    column->setSpacing(6);
    m_field = new QLineEdit(body);
    m_field->setFixedHeight(theme::shell::kSearchFieldHeight);
    m_field->setFont(theme::font::ui(14));
    m_field->setStyleSheet(ui::textFieldStyle());
    m_field->setObjectName(QStringLiteral("renameField"));
    m_field->setPlaceholderText(QStringLiteral("请输入会话名称"));
    // The filter is parented to the field, so it is destroyed along with it.
    m_field->installEventFilter(new ReturnSwallower(m_field));
    auto *counter = new QLabel(body);
    counter->setObjectName(QStringLiteral("renameCounter"));
    counter->setAlignment(Qt::AlignRight);
    ui::setTextRole(counter, {theme::font::ui(12), theme::palette::textHint});
    auto *limit = new ui::TextLimit(m_field, kMaxLength);
    limit->setCounterLabel(counter);
    // The initial name is cut to kMaxLength graphemes before it is set, so a longer stored name
    // does not start over the limit. It is then fully selected, so typing replaces it.
    m_field->setText(ui::leftGraphemes(initialName, kMaxLength));
    m_field->selectAll();
    column->addWidget(m_field);
    column->addWidget(counter);
    setBody(body);

    auto *footer = new QWidget;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto *cancel = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("取消"), footer);
    cancel->setObjectName(QStringLiteral("renameCancel"));
    auto *save = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("保存"), footer);
    save->setObjectName(QStringLiteral("renameSave"));
    row->addWidget(cancel);
    row->addWidget(save);
    connect(cancel, &QAbstractButton::clicked, this, &DialogShell::reject);
    connect(save, &QAbstractButton::clicked, this, &RenameDialog::submit);
    setFooter(footer);
    QPointer<QLineEdit> field(m_field);
    // Focus is set on the next event-loop pass instead of during construction, before the dialog
    // has been shown.
    QTimer::singleShot(0, m_field, [field] {
        if (field)
            field->setFocus();
    });
}

QString RenameDialog::answer() const { return m_field->text().trimmed(); }

void RenameDialog::submit()
{
    // Whitespace-only text trims to empty, so Save does nothing and the dialog stays open.
    if (answer().isEmpty())
        return;
    accept();
}

QCoro::Task<std::optional<QString>> showRenameDialog(QWidget *context, QString initialName, AnswerSave<QString> save)
{
    // The dialog is created without a parent; only the context widget is handed to showDialog
    // alongside it.
    auto *dialog = new RenameDialog(initialName);
    auto showing = ui::showDialog(context, dialog, std::move(save));
    const ui::DialogResult<QString> result = co_await std::move(showing);
    // Not answered, no value and an empty value all become nullopt, so callers only ever receive a
    // non-empty name.
    if (!result.answered() || !result.value || result.value->isEmpty())
        co_return std::nullopt;
    co_return std::optional<QString>(*result.value);
}

std::function<QCoro::Task<std::optional<QString>>(QString initialName, AnswerSave<QString> save)>
renamePrompt(QWidget *context)
{
    QPointer<QWidget> guarded(context);
    return [guarded](QString initialName, AnswerSave<QString> save) -> QCoro::Task<std::optional<QString>> {
        // The context may have been destroyed between making the prompt and calling it; in that
        // case no dialog is shown.
        if (!guarded)
            co_return std::nullopt;
        auto shown = showRenameDialog(guarded.data(), std::move(initialName), std::move(save));
        co_return co_await std::move(shown);
    };
}
