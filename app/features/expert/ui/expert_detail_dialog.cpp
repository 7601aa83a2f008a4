/*
 * Builds the detail dialog of one expert. The body is built once in the constructor: a header with
 * the avatar, title, optional name, meta chips and a close button, then the optional description,
 * expertise chips and recommended-question rows. The footer is rebuilt by rebuildFooter() each
 * time the update state changes. Its update button appears only while the repository reports an
 * update, and it shows busy while m_updating is set. A question stores m_prompt and the summon
 * button sets m_summon before accepting. showExpertDetailDialog reads both after the dialog closes
 * and calls back only when the status is answered.
 */
#include "features/expert/ui/expert_detail_dialog.h"

#include "features/expert/public/expert_avatar.h"
#include "ui/lists/flow_layout.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kPadding = 24;

// The shell's own close button and divider are turned off because the constructor adds its own
// close button to the header.
ui::DialogOptions dialogOptions()
{
    ui::DialogOptions options;
    options.width = 520;
    options.maxHeight = 640;
    options.showCloseButton = false;
    options.showDivider = false;
    return options;
}

// Builds a word-wrapped label whose text cannot be selected, with the given font size, weight and
// colour.
QLabel *label(const QString &text, int size, QFont::Weight weight, theme::Color color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    ui::setTextRole(l, {theme::font::ui(size, weight), color});
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

// One recommended question: its text, wrapping, and an arrow; a click chooses it.
class QuestionRow : public QWidget {
public:
    // m_onTap runs from mouseReleaseEvent. An empty function is skipped there.
    QuestionRow(const QString &question, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("expertQuestion"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        row->addWidget(label(question, theme::font::kBody, QFont::Normal, theme::palette::textBody, this), 1);
        auto *arrow = new QLabel(this);
        arrow->setPixmap(ui::iconPixmap("arrow_forward"_icon, theme::palette::textHint, 16, devicePixelRatioF()));
        row->addWidget(arrow, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::metrics::kRadius,
                            theme::metrics::kRadius);
        // WA_Hover makes the row repaint when the pointer enters or leaves, so this fill follows
        // underMouse().
        p.fillPath(path, QColor(underMouse() ? theme::palette::fillGrey : theme::palette::fillSubtle));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A left release outside the row, after dragging away, does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Builds a non-interactive 24 px chip with a leading icon, used for the version and the summon
// count.
ui::Chip *metaChip(const QString &text, ui::IconName icon, QWidget *parent)
{
    auto *chip = new ui::Chip(text, parent);
    chip->setObjectName(QStringLiteral("expertMetaChip"));
    chip->setLeadingIcon(icon);
    chip->setInteractive(false);
    chip->setChipHeight(24);
    return chip;
}

} // namespace

ExpertDetailDialog::ExpertDetailDialog(Expert expert, std::shared_ptr<ExpertRepository> repository, QWidget *parent)
    : ui::DialogShell(dialogOptions(), parent), m_expert(std::move(expert)), m_repository(std::move(repository))
{
    setObjectName(QStringLiteral("expertDetailDialog"));
    // The dialog draws its own header (avatar, title, chips, close mark).
    if (auto *title = findChild<QLabel *>(QStringLiteral("dialogTitle")))
        title->parentWidget()->hide();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(kPadding, 20, kPadding, 8);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new ExpertAvatar(m_expert, 56, body), 0, Qt::AlignTop);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    QLabel *title = label(m_expert.displayTitle(), 18, QFont::Bold, theme::palette::textStrong, body);
    title->setObjectName(QStringLiteral("expertDetailTitle"));
    heading->addWidget(title);
    // The name line is added under the title only when the expert has a separate title.
    if (m_expert.hasTitle())
        heading->addWidget(
            label(m_expert.expertName, theme::font::kBody, QFont::Normal, theme::palette::textTertiary, body));
    auto *chips = new QWidget(body);
    auto *chipFlow = new ui::FlowLayout(chips, 6, 6);
    // The version chip is left out when the version is empty. A version of "2.1" shows as "v2.1",
    // while the summon count is always shown.
    if (!m_expert.version.isEmpty())
        chipFlow->addWidget(metaChip(QStringLiteral("v") + m_expert.version, "sell_outlined"_icon, chips));
    chipFlow->addWidget(
        metaChip(QString::number(m_expert.usedCount) + QStringLiteral(" 次召唤"), "auto_awesome"_icon, chips));
    heading->addWidget(chips);
    header->addLayout(heading, 1);
    auto *close = new ui::IconButton("close"_icon, QStringLiteral("关闭"), 28, body);
    close->setObjectName(QStringLiteral("dialogClose"));
    // Closing through this button rejects the dialog, which sets neither m_prompt nor m_summon.
    connect(close, &QAbstractButton::clicked, this, &ui::DialogShell::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    // A description that is blank after trimming adds no label at all.
    const QString desc = m_expert.expertDesc.trimmed();
    if (!desc.isEmpty()) {
        QLabel *descLabel = label(desc, theme::font::kText, QFont::Normal, theme::palette::textBody, body);
        descLabel->setObjectName(QStringLiteral("expertDetailDesc"));
        column->addWidget(descLabel);
    }
    if (!m_expert.expertise.isEmpty()) {
        column->addWidget(
            label(QStringLiteral("擅长领域"), theme::font::kText, QFont::DemiBold, theme::palette::textDark, body));
        auto *areas = new QWidget(body);
        auto *flow = new ui::FlowLayout(areas, 8, 8);
        for (const QString &area : m_expert.expertise) {
            auto *chip = new ui::Chip(area, areas);
            chip->setObjectName(QStringLiteral("expertiseChip"));
            chip->setInteractive(false);
            chip->setAccent(theme::experts::expertiseAccent);
            chip->setSelected(true);
            flow->addWidget(chip);
        }
        column->addWidget(areas);
    }
    if (!m_expert.recommendQuestions.isEmpty()) {
        column->addWidget(
            label(QStringLiteral("推荐问题"), theme::font::kText, QFont::DemiBold, theme::palette::textDark, body));
        for (const QString &question : m_expert.recommendQuestions) {
            // Each question's lambda holds its own text and a guarded pointer, so a tap that
            // arrives after the dialog is destroyed does nothing.
            QPointer<ExpertDetailDialog> self(this);
            column->addWidget(new QuestionRow(
                question,
                [self, question] {
                    if (!self)
                        return;
                    // The prompt is stored before accept() so that it is in place when the result
                    // is read after closing.
                    self->m_prompt = question;
                    self->accept();
                },
                body));
        }
    }
    column->addStretch(1);
    setBody(body);
    rebuildFooter();
}

void ExpertDetailDialog::rebuildFooter()
{
    // The whole footer is rebuilt and handed to setFooter(). hasUpdate() is asked again on each
    // rebuild, so after a refresh the button goes away once the repository no longer reports an
    // update.
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("expertDetailFooter"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(ui::horizontalDivider(footer));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // With no repository, the footer never offers an update.
    const bool hasUpdate = m_repository && m_repository->hasUpdate(m_expert);
    if (hasUpdate) {
        auto *update = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("更新到最新版"), footer);
        update->setObjectName(QStringLiteral("expertUpdateButton"));
        update->setLeadingIcon("upgrade"_icon);
        // Because busy state lives in m_updating, a rebuild during an update keeps the button
        // busy.
        if (m_updating)
            update->setBusy(true, QStringLiteral("更新中…"));
        // The returned task is dropped here. handleUpdate() guards itself with a QPointer for the
        // time after its await.
        connect(update, &QAbstractButton::clicked, this, [this] { (void)handleUpdate(); });
        row->addWidget(update);
    }
    row->addStretch(1);
    auto *summon = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("召唤专家"), footer);
    summon->setObjectName(QStringLiteral("expertSummonButton"));
    summon->setLeadingIcon("auto_awesome"_icon);
    connect(summon, &QAbstractButton::clicked, this, [this] {
        m_summon = true;
        accept();
    });
    row->addWidget(summon);
    column->addLayout(row);
    setFooter(footer);
}

// Marks the dialog as updating, rebuilds the footer to show the busy button, then awaits
// refreshRoleMarkdown(). Any exception becomes the failure message. With no repository, ok stays
// true and the success message is shown.
QCoro::Task<> ExpertDetailDialog::handleUpdate()
{
    QPointer<ExpertDetailDialog> self(this);
    m_updating = true;
    rebuildFooter();
    // Local copies keep the repository and the expert alive in the coroutine frame even if the
    // dialog is destroyed during the await.
    std::shared_ptr<ExpertRepository> repository = m_repository;
    const Expert expert = m_expert;
    bool ok = true;
    try {
        if (repository)
            co_await repository->refreshRoleMarkdown(expert);
    } catch (...) {
        ok = false;
    }
    // Closing the dialog cancels nothing; an update that ends later shows nothing.
    if (!self)
        co_return;
    // The current snack bar is hidden first, so the 4000 ms result message replaces any message
    // already shown.
    snackBarHostProvider().get().hideCurrent();
    snackBarHostProvider().get().showMessage(
        ok ? QStringLiteral("已更新到最新版本") : QStringLiteral("更新失败，请稍后重试"), 4000);
    self->m_updating = false;
    self->rebuildFooter();
}

QCoro::Task<> showExpertDetailDialog(QWidget *parent, Expert expert, std::function<void(QString)> onSummonWithPrompt,
                                     std::function<void()> onSummon, std::shared_ptr<ExpertRepository> repository)
{
    // The callback given to runDialog copies the result out of the dialog through the guarded
    // pointer. prompt and summon live in this coroutine's frame, which outlasts the await they are
    // captured for.
    auto *dialog = new ExpertDetailDialog(std::move(expert), std::move(repository));
    QPointer<ExpertDetailDialog> guarded(dialog);
    std::optional<QString> prompt;
    bool summon = false;
    auto running = ui::detail::runDialog(parent, dialog, [guarded, &prompt, &summon] {
        if (!guarded)
            return;
        prompt = guarded->chosenPrompt();
        summon = guarded->summonChosen();
    });
    const ui::DialogStatus status = co_await std::move(running);
    // Any status other than answered ends here, without calling back.
    if (status != ui::DialogStatus::answered)
        co_return;
    // A chosen question takes precedence, and onSummon runs only when the summon button closed the
    // dialog. A missing callback is skipped.
    if (prompt) {
        if (onSummonWithPrompt)
            onSummonWithPrompt(*prompt);
    } else if (summon && onSummon) {
        onSummon();
    }
}
