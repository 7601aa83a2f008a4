/*
 * Builds the feedback dialog's widgets, sends every edit to FeedbackFormController, and redraws
 * from the controller's state. Data moves one way: editor signals feed the controller's setters,
 * and a RenderQueue that watches the controller's state provider calls render(). render() enables
 * or disables the fields and copies the log choice and picture list back onto the widgets.
 * Submitting, choosing pictures and opening the history dialog each run as detached coroutines.
 * The controller's submitted signal closes the dialog through accept.
 */
#include "features/feedback/ui/feedback_dialog.h"

#include "core/util/async.h"
#include "core/util/user_failure.h"
#include "features/feedback/controllers/feedback_form_controller.h"
#include "features/feedback/ui/feedback_picture_row.h"
#include "features/feedback/ui/my_feedback_dialog.h"
#include "ui/dialogs/file_picker.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text_limit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Character caps handed to ui::TextLimit together with each field's counter label.
constexpr int kContentLimit = 500;
constexpr int kContactLimit = 100;

// A function-local static shared by every dialog in the process. An empty function means
// pickImages falls back to the system chooser, so the default state needs no setup.
FeedbackDialog::PicturePicker &pickerOverride()
{
    static FeedbackDialog::PicturePicker picker;
    return picker;
}

// Wraps file_picker::openImages in a coroutine so it has the PicturePicker signature and can stand
// in for a test picker.
QCoro::Task<QStringList> pickWithSystemChooser(QWidget *parent)
{
    co_return co_await file_picker::openImages(parent, QStringLiteral("选择图片"));
}

// A free function because DialogShell needs the options in the member-initialiser list, before any
// member of this dialog exists.
ui::DialogOptions dialogOptions()
{
    ui::DialogOptions options;
    options.title = QStringLiteral("意见反馈");
    options.width = theme::feedback::kDialogWidth;
    options.maxHeight = theme::feedback::kDialogMaxHeight;
    return options;
}

// The caption is HTML-escaped because the label renders rich text. A required field gets a "* "
// span in the required-mark colour in front of it.
QLabel *fieldLabel(const QString &text, bool required, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(theme::font::ui(theme::font::kText, QFont::Medium));
    label->setTextFormat(Qt::RichText);
    QString html;
    if (required)
        html = QStringLiteral("<span style=\"color:%1\">* </span>").arg(QColor(theme::feedback::requiredMark).name());
    html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                .arg(QColor(theme::feedback::label).name(), text.toHtmlEscaped());
    label->setText(html);
    return label;
}

// One stylesheet template serves both editors, with the Qt class name as the selector. Each
// multi-argument arg() fills the lowest remaining markers, so the three calls fill %1–%3, %4 and
// %5–%8 in turn; reordering them shifts every colour. The line edit has a fixed height and so gets
// horizontal padding only.
QString fieldStyle(const char *type)
{
    return QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; padding: %5; color: %6; }"
                          "%1:focus { border-color: %7; }"
                          "%1:disabled { color: %8; }")
        .arg(QLatin1String(type), theme::feedback::fieldFill.css(), theme::feedback::fieldBorder.css())
        .arg(theme::metrics::kRadius)
        .arg(QLatin1String(qstrcmp(type, "QLineEdit") == 0 ? "0 10px" : "6px 6px"), theme::palette::textDark.css(),
             theme::feedback::fieldFocus.css(), theme::palette::textHint.css());
}

// The label starts empty; its text comes from the TextLimit it is handed to.
QLabel *counterLabel(QWidget *parent)
{
    auto *counter = new QLabel(parent);
    ui::setTextRole(counter, {theme::font::ui(theme::font::kCaption), theme::feedback::counter});
    counter->setAlignment(Qt::AlignRight);
    return counter;
}

// The log option row: a tap anywhere on it toggles the box.
class LogOption : public QWidget {
public:
    // The object-name selector keeps the fill and radius from cascading into the checkbox and
    // labels. WA_StyledBackground is needed for a plain QWidget to paint a stylesheet background
    // at all.
    LogOption(QCheckBox *box, QWidget *parent) : QWidget(parent), m_box(box)
    {
        setObjectName(QStringLiteral("feedbackLogOption"));
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(QStringLiteral("#feedbackLogOption { background: %1; border-radius: %2px; }")
                          .arg(theme::feedback::optionFill.css())
                          .arg(theme::metrics::kRadius));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Toggles only on a left-button release that lands inside the row while it is enabled, so
    // dragging off the row cancels the tap. Presses on the box itself are taken by the checkbox
    // and do not arrive here.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
            m_box->toggle();
    }

private:
    // Not owned through this pointer; the dialog reparents the box into this row after
    // constructing it.
    QCheckBox *m_box;
};

} // namespace

// Affects every later pickImages call in the process; an empty picker brings back the system
// chooser.
void FeedbackDialog::setPicturePickerForTesting(PicturePicker picker) { pickerOverride() = std::move(picker); }

FeedbackDialog::FeedbackDialog(std::optional<QString> workspaceDir, QWidget *parent)
    : ui::DialogShell(dialogOptions(), parent)
{
    setObjectName(QStringLiteral("feedbackDialog"));
    // The controller is a child of the dialog and is destroyed with it.
    m_form = new FeedbackFormController(std::move(workspaceDir), this);

    m_history = new ui::Button(ui::ButtonStyle::text, QStringLiteral("我的反馈"));
    m_history->setObjectName(QStringLiteral("feedbackHistory"));
    m_history->setButtonSize(ui::ButtonSize::small);
    m_history->setLeadingIcon("history"_icon);
    m_history->setAccent(theme::palette::primary);
    addHeaderWidget(m_history);
    // Detached, so the click handler returns at once while the history dialog is shown.
    connect(m_history, &QAbstractButton::clicked, this,
            [this] { async::detach(openMyFeedback(), QStringLiteral("[Feedback]")); });

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 8);
    column->setSpacing(8);

    column->addWidget(fieldLabel(QStringLiteral("反馈内容"), true, body));
    m_content = new QPlainTextEdit(body);
    m_content->setObjectName(QStringLiteral("feedbackContent"));
    m_content->setPlaceholderText(QStringLiteral("请描述您遇到的问题或建议…"));
    m_content->setFont(theme::font::ui(theme::font::kText));
    m_content->setStyleSheet(fieldStyle("QPlainTextEdit"));
    m_content->setTabChangesFocus(true);
    // The fixed height is kContentLines line spacings plus 20 px for padding and border. For
    // example, a 20 px line spacing with kContentLines at 5 gives 120 px.
    const int lineHeight = QFontMetrics(m_content->font()).lineSpacing();
    m_content->setFixedHeight(lineHeight * theme::feedback::kContentLines + 20);
    column->addWidget(m_content);
    auto *contentCounter = counterLabel(body);
    contentCounter->setObjectName(QStringLiteral("feedbackContentCounter"));
    (new ui::TextLimit(m_content, kContentLimit))->setCounterLabel(contentCounter);
    column->addWidget(contentCounter);

    column->addWidget(fieldLabel(QStringLiteral("联系方式（选填）"), false, body));
    m_contact = new QLineEdit(body);
    m_contact->setObjectName(QStringLiteral("feedbackContact"));
    m_contact->setPlaceholderText(QStringLiteral("手机号 / 微信 / 邮箱，便于我们联系您"));
    m_contact->setFont(theme::font::ui(theme::font::kText));
    m_contact->setFixedHeight(38);
    m_contact->setStyleSheet(fieldStyle("QLineEdit"));
    column->addWidget(m_contact);
    auto *contactCounter = counterLabel(body);
    contactCounter->setObjectName(QStringLiteral("feedbackContactCounter"));
    (new ui::TextLimit(m_contact, kContactLimit))->setCounterLabel(contactCounter);
    column->addWidget(contactCounter);

    column->addWidget(fieldLabel(QStringLiteral("图片附件（最多 4 张，选填）"), false, body));
    m_pictures = new FeedbackPictureRow(body);
    column->addWidget(m_pictures);
    column->addSpacing(8);

    // Created without a parent because LogOption needs the box pointer in its constructor; it is
    // moved into the row at the next step.
    m_uploadLogs = new QCheckBox;
    m_uploadLogs->setObjectName(QStringLiteral("feedbackUploadLogs"));
    // The toggled connection is made only later, so this default is not sent to the controller.
    // The first render then sets the box to whatever the controller holds.
    m_uploadLogs->setChecked(true);
    // Tab focus only, so clicking the box or row leaves focus where it was.
    m_uploadLogs->setFocusPolicy(Qt::TabFocus);
    m_logOption = new LogOption(m_uploadLogs, body);
    m_uploadLogs->setParent(m_logOption);
    auto *option = new QHBoxLayout(m_logOption);
    option->setContentsMargins(12, 10, 12, 10);
    option->setSpacing(8);
    option->addWidget(m_uploadLogs, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *optionTitle = new QLabel(QStringLiteral("上传日志，帮助我们更快定位问题"), m_logOption);
    ui::setTextRole(optionTitle, {theme::font::ui(theme::font::kBody, QFont::Medium), theme::feedback::label});
    auto *optionNote = new QLabel(QStringLiteral("将上传本次对话的运行日志与客户端错误日志，仅用于问题排查，"
                                                 "不会包含您的账号密码等敏感信息。"),
                                  m_logOption);
    optionNote->setWordWrap(true);
    ui::setTextRole(optionNote, {theme::font::ui(theme::font::kSmall), theme::feedback::optionNote});
    // The texts pass their clicks on to the row.
    optionTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    optionNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(optionTitle);
    texts->addWidget(optionNote);
    option->addLayout(texts, 1);
    column->addWidget(m_logOption);
    // Keeps the fields at the top when the body is taller than its contents.
    column->addStretch(1);
    setBody(body);

    auto *footer = new QWidget;
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    m_submit = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("提交反馈"), footer);
    m_submit->setObjectName(QStringLiteral("feedbackSubmit"));
    m_submit->setButtonSize(ui::ButtonSize::large);
    m_submit->setExpanding(true);
    footerRow->addWidget(m_submit);
    setFooter(footer);

    // QPlainTextEdit::textChanged carries no text, so the lambda reads the whole document on each
    // change.
    connect(m_content, &QPlainTextEdit::textChanged, this, [this] { m_form->setContent(m_content->toPlainText()); });
    connect(m_contact, &QLineEdit::textChanged, m_form, &FeedbackFormController::setContact);
    connect(m_uploadLogs, &QCheckBox::toggled, m_form, &FeedbackFormController::setUploadLogs);
    connect(m_pictures, &FeedbackPictureRow::removeRequested, m_form, &FeedbackFormController::removeImage);
    connect(m_pictures, &FeedbackPictureRow::addRequested, this,
            [this] { async::detach(pickImages(), QStringLiteral("[Feedback]")); });
    connect(m_submit, &QAbstractButton::clicked, this, &FeedbackDialog::submit);
    connect(m_form, &FeedbackFormController::snackRequested, this,
            [](const QString &text) { snackBarHostProvider().get().showMessage(text); });
    // The controller signals success this way; the dialog closes only then, so failed submits
    // leave the form open.
    connect(m_form, &FeedbackFormController::submitted, this, &DialogShell::accept);
    // now() renders once straight away, so the widgets show the controller's state before its
    // first change.
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(m_form->stateProvider());
    m_render->now();
}

// A single busy flag drives every enabled state. The content editor is made read-only as well as
// disabled while sending.
void FeedbackDialog::render()
{
    const bool busy = m_form->isSubmitting();
    m_history->setEnabled(!busy);
    m_content->setReadOnly(busy);
    m_content->setEnabled(!busy);
    m_contact->setEnabled(!busy);
    m_logOption->setEnabled(!busy);
    // Set only when it differs, so the box does not feed a redundant toggled back into
    // setUploadLogs.
    if (m_uploadLogs->isChecked() != m_form->uploadLogs())
        m_uploadLogs->setChecked(m_form->uploadLogs());
    // The picture row compares its inputs and rebuilds only when they change, so calling it on
    // every render is cheap.
    m_pictures->setPictures(m_form->images(), m_form->canAddImages(), !busy);
    // While sending, the button shows only its small white spinner.
    m_submit->setText(busy ? QString() : QStringLiteral("提交反馈"));
    m_submit->setBusy(busy);
}

// The guard stops a second click from starting another submit while one is running.
void FeedbackDialog::submit()
{
    if (m_form->isSubmitting())
        return;
    // The controller copies the form first; the task outlives the dialog.
    async::detach(m_form->submit(), QStringLiteral("[Feedback]"));
}

// Returns early when no more pictures fit, a chooser is already open, or a submit is running. The
// QPointer notices if the dialog is deleted during the await, and after that no member is touched.
QCoro::Task<> FeedbackDialog::pickImages()
{
    if (!m_form->canAddImages() || m_picking || m_form->isSubmitting())
        co_return;
    QPointer<FeedbackDialog> self(this);
    m_picking = true;
    // The picker is copied before the await, so replacing the override meanwhile does not affect
    // this call.
    const PicturePicker picker = pickerOverride() ? pickerOverride() : PicturePicker(pickWithSystemChooser);
    try {
        auto picking = picker(this);
        const QStringList chosen = co_await std::move(picking);
        if (!self)
            co_return;
        m_picking = false;
        m_form->addImages(chosen);
    } catch (...) {
        // The failure text is built and logged before checking self, so the failure is recorded
        // even when the dialog has closed.
        const QString failure =
            loggedUserFailureText(QStringLiteral("[Feedback] 选择图片失败"), std::current_exception());
        if (!self)
            co_return;
        m_picking = false;
        snackBarHostProvider().get().showMessage(QStringLiteral("选择图片失败：") + failure);
    }
}

// Passing this as the parent places the history list over this dialog.
QCoro::Task<> FeedbackDialog::openMyFeedback()
{
    auto showing = showMyFeedbackDialog(this);
    co_await std::move(showing);
}

// The dialog is created without a parent and passed to ui::showDialog as its base type; this task
// finishes when that call finishes.
QCoro::Task<> showFeedbackDialog(QWidget *parent, std::optional<QString> workspaceDir)
{
    auto showing = ui::showDialog(parent, static_cast<ui::DialogShell *>(new FeedbackDialog(std::move(workspaceDir))));
    co_await std::move(showing);
}
