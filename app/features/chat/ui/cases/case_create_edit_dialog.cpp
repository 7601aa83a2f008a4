/*
 * A modal dialog for creating or editing a case. It has a read-only folder field filled by a
 * folder picker, plus a name field and a tags field. Every edit is mirrored into a CaseForm, which
 * supplies the title and submit text and decides whether submitting is allowed. Name edits and
 * folder choices re-run refreshSubmit. show() builds the dialog, runs it through ui::showDialog
 * with the given save callback, and returns the draft only when the dialog is answered with a
 * value. Tests can replace the system folder picker through a function-local static.
 */
#include "features/chat/ui/cases/case_create_edit_dialog.h"

#include "core/util/async.h"
#include "ui/dialogs/file_picker.h"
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
#include <QVBoxLayout>

namespace {

CaseCreateEditDialog::FolderPicker &folderPickerOverride()
{
    // One slot for the whole process, shared by every dialog. It is empty by default, so
    // pickFolder uses the system picker. Once a test fills it, it stays filled until replaced.
    static CaseCreateEditDialog::FolderPicker picker;
    return picker;
}

// The kit's folder picker (opened where the last picker ended with a
// choice, else in the user's home), without a nested event loop: it answers
// through `done`, not at all when cancelled or when its parent goes away.
void openSystemFolderPicker(QWidget *parent, std::function<void(QString)> done)
{
    async::detach(
        [](QPointer<QWidget> parent, std::function<void(QString)> done) -> QCoro::Task<> {
            auto picking = file_picker::directory(parent, QString());
            const std::optional<QString> path = co_await std::move(picking);
            // The dialog may be destroyed while the picker is open. The QPointer then reads null
            // and done is not called.
            if (parent && path)
                done(*path);
        }(parent, std::move(done)),
        QStringLiteral("[Cases] 选择文件夹"));
}

ui::DialogOptions dialogOptions(const CaseForm &form)
{
    ui::DialogOptions options;
    options.title = form.title();
    options.icon = "folder_outlined"_icon;
    options.accent = theme::cases::accent;
    options.width = theme::cases::kDialogWidth;
    options.maxHeight = theme::cases::kDialogMaxHeight;
    // A tap outside the dialog does not close it.
    options.closeOnBarrierTap = false;
    return options;
}

QWidget *fieldLabel(const QString &text, bool required, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(theme::font::ui(theme::font::kBody, QFont::Medium));
    label->setTextFormat(Qt::RichText);
    // The text is HTML-escaped before going into rich text, so characters such as < or & show as
    // typed.
    QString html = QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(QColor(theme::palette::textDark).name(), text.toHtmlEscaped());
    // The required mark is a separate span with its own color.
    if (required)
        html += QStringLiteral(" <span style=\"color:%1\">*</span>").arg(QColor(theme::cases::requiredMark).name());
    label->setText(html);
    return label;
}

QLineEdit *styledField(const QString &hint, bool readOnly, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setReadOnly(readOnly);
    field->setFont(theme::font::ui(theme::font::kBody));
    field->setFixedHeight(36);
    field->setStyleSheet(ui::textFieldStyle({.fill = theme::cases::fieldFill,
                                             .border = theme::cases::fieldBorder,
                                             .focusBorder = theme::cases::accent,
                                             .sidePadding = 10}));
    return field;
}

} // namespace

CaseCreateEditDialog::CaseCreateEditDialog(std::optional<CaseInfo> initialCase, QWidget *parent)
    : ui::DialogShell(dialogOptions(CaseForm(initialCase)), parent), m_form(std::move(initialCase))
{
    setObjectName(QStringLiteral("caseCreateEditDialog"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 4);
    column->setSpacing(6);

    column->addWidget(fieldLabel(QStringLiteral("工作目录"), true, body));
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    m_folder = styledField(QStringLiteral("点击右侧「选择」按钮选取文件夹"), true, body);
    m_folder->setObjectName(QStringLiteral("caseFolderField"));
    // Clicks give the field focus but Tab does not. The pointing cursor and the mouse-release
    // handling in eventFilter make the read-only field act like a button.
    m_folder->setFocusPolicy(Qt::ClickFocus);
    m_folder->setCursor(Qt::PointingHandCursor);
    m_folder->setText(m_form.chosenFolder().value_or(QString()));
    // Long paths show their start instead of their end.
    m_folder->setCursorPosition(0);
    folderRow->addWidget(m_folder, 1);
    auto *choose = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("选择"), body);
    choose->setObjectName(QStringLiteral("caseFolderChoose"));
    folderRow->addWidget(choose);
    column->addLayout(folderRow);
    column->addSpacing(10);

    column->addWidget(fieldLabel(QStringLiteral("案件名称"), true, body));
    m_name = styledField(QStringLiteral("如：甲公司 vs 乙公司·合同纠纷"), false, body);
    m_name->setObjectName(QStringLiteral("caseNameField"));
    new ui::TextLimit(m_name, CaseForm::kNameMaxLength);
    // This runs before the textChanged connection below, so it does not call back into m_form,
    // which already holds this text.
    m_name->setText(m_form.nameText());
    column->addWidget(m_name);
    column->addSpacing(10);

    column->addWidget(fieldLabel(QStringLiteral("标签"), false, body));
    auto *note = new QLabel(QStringLiteral("多个标签用逗号分隔"), body);
    note->setObjectName(QStringLiteral("caseTagsNote"));
    ui::setTextRole(note, {theme::font::ui(theme::font::kSmall), theme::cases::note});
    column->addWidget(note);
    m_tags = styledField(QStringLiteral("合同纠纷, 采购, 2026"), false, body);
    m_tags->setObjectName(QStringLiteral("caseTagsField"));
    new ui::TextLimit(m_tags, CaseForm::kTagsMaxLength);
    m_tags->setText(m_form.tagsText());
    column->addWidget(m_tags);
    column->addStretch(1);
    setBody(body);

    auto *footer = new QWidget;
    auto *buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("取消"), footer);
    cancel->setObjectName(QStringLiteral("caseDialogCancel"));
    buttons->addWidget(cancel);
    m_submit = new ui::Button(ui::ButtonStyle::filled, m_form.submitText(), footer);
    m_submit->setObjectName(QStringLiteral("caseDialogSubmit"));
    m_submit->setAccent(theme::cases::accent);
    buttons->addWidget(m_submit);
    setFooter(footer);

    // All three fields are filtered so Enter is swallowed in each of them.
    for (QLineEdit *field : {m_folder, m_name, m_tags})
        field->installEventFilter(this);
    connect(choose, &QAbstractButton::clicked, this, &CaseCreateEditDialog::pickFolder);
    connect(cancel, &QAbstractButton::clicked, this, &DialogShell::reject);
    connect(m_submit, &QAbstractButton::clicked, this, &CaseCreateEditDialog::submit);
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.setNameText(text);
        refreshSubmit();
    });
    // Tag edits only update the form; they do not refresh the submit button.
    connect(m_tags, &QLineEdit::textChanged, this, [this](const QString &text) { m_form.setTagsText(text); });
    // Sets the first enabled state, because the setText calls above ran before the connections.
    refreshSubmit();
}

void CaseCreateEditDialog::setFolderPickerForTesting(FolderPicker picker)
{
    folderPickerOverride() = std::move(picker);
}

void CaseCreateEditDialog::pickFolder()
{
    // The picker answers later, and an override may answer at once. self guards against the dialog
    // being gone by then.
    QPointer<CaseCreateEditDialog> self(this);
    auto done = [self](QString path) {
        if (!self || path.isEmpty())
            return;
        // The folder field is read-only and has no change hook, so the form and the submit state
        // are updated here by hand.
        self->m_form.chooseFolder(path);
        self->m_folder->setText(path);
        self->m_folder->setCursorPosition(0);
        self->refreshSubmit();
    };
    if (folderPickerOverride())
        folderPickerOverride()(this, done);
    else
        openSystemFolderPicker(this, done);
}

void CaseCreateEditDialog::submit()
{
    // canSubmit is checked again here, not only through the button's enabled state.
    if (!m_form.canSubmit())
        return;
    accept();
}

void CaseCreateEditDialog::refreshSubmit() { m_submit->setEnabled(m_form.canSubmit()); }

bool CaseCreateEditDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        // Enter in a field does not submit.
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true keeps Return and Enter from reaching the field or the dialog, so neither
        // can submit.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    // The picker opens on mouse release; the press still reaches the field.
    if (watched == m_folder && event->type() == QEvent::MouseButtonRelease) {
        pickFolder();
        return true;
    }
    return ui::DialogShell::eventFilter(watched, event);
}

QCoro::Task<std::optional<CaseDraft>> CaseCreateEditDialog::show(QWidget *context, std::optional<CaseInfo> initialCase,
                                                                 AnswerSave<CaseDraft> save)
{
    auto *dialog = new CaseCreateEditDialog(std::move(initialCase));
    auto running = ui::showDialog(context, dialog, std::move(save));
    const ui::DialogResult<CaseDraft> result = co_await std::move(running);
    // Closing without an answer, or answering without a value, both give nullopt.
    if (!result.answered() || !result.value)
        co_return std::nullopt;
    co_return std::optional<CaseDraft>(*result.value);
}
