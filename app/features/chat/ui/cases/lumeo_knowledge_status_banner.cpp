/*
 * Shows the knowledge index state from lumeoKnowledgeUiStateProvider as one rounded banner. The
 * provider's values, calls to setState and taps on the failed-files note all end in refresh.
 * refresh derives every visible part from the one stored state: which marks, advice, note,
 * paragraph and progress bar show, and their texts and colours. paintEvent draws the frame and
 * fill from the same state, with colours chosen by colorsFor. The note's expanded flag is the only
 * state kept apart from the provider's value, and it survives state changes.
 */
#include "features/chat/ui/cases/lumeo_knowledge_status_banner.h"

#include "core/state/watch.h"
#include "services/lumeo_workspace/lumeo_workspace_providers.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/linear_progress.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The mark box is 14 pixels and the gap after it 6, so the detail, advice, note and paragraph rows
// are indented 14 + 6 = 20 pixels to line up under the label text.
constexpr int kMarkSize = 14;
constexpr int kMarkGap = 6;

struct BannerColors {
    theme::Color fill;
    theme::Color border;
    theme::Color accent;
};

// Checks are ordered so a missing folder wins over busy and busy wins over idle: a state with both
// folderMissing and busy set gets the missing colours.
BannerColors colorsFor(const LumeoKnowledgeUiState &state)
{
    if (state.folderMissing)
        return {theme::cases::knowledgeMissingFill, theme::cases::knowledgeMissingBorder,
                theme::cases::knowledgeMissingAccent};
    if (state.busy)
        return {theme::cases::knowledgeBusyFill, theme::cases::knowledgeBusyBorder, theme::cases::knowledgeBusyAccent};
    return {theme::cases::knowledgeIdleFill, theme::cases::knowledgeIdleBorder, theme::cases::knowledgeIdleAccent};
}

} // namespace

LumeoKnowledgeStatusBanner::LumeoKnowledgeStatusBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lumeoKnowledgeStatusBanner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);

    auto *first = new QHBoxLayout;
    first->setSpacing(kMarkGap);
    // The check, missing icon and spinner all sit in this one fixed-size box, so the label keeps
    // the same position whichever of them refresh shows.
    auto *mark = new QWidget(this);
    mark->setFixedSize(kMarkSize, kMarkSize);
    auto *markRow = new QHBoxLayout(mark);
    markRow->setContentsMargins(0, 0, 0, 0);
    m_check = new QLabel(mark);
    m_check->setObjectName(QStringLiteral("knowledgeCheck"));
    m_check->setPixmap(
        ui::iconPixmap("check_circle"_icon, theme::cases::knowledgeIdleAccent, kMarkSize, devicePixelRatioF()));
    m_missing = new QLabel(mark);
    m_missing->setObjectName(QStringLiteral("knowledgeFolderMissing"));
    m_missing->setPixmap(
        ui::iconPixmap("folder_off"_icon, theme::cases::knowledgeMissingAccent, kMarkSize, devicePixelRatioF()));
    m_spinner = new ui::Spinner(12, mark);
    m_spinner->setObjectName(QStringLiteral("knowledgeSpinner"));
    m_spinner->setColor(theme::cases::knowledgeBusyAccent);
    markRow->addWidget(m_check, 0, Qt::AlignCenter);
    markRow->addWidget(m_missing, 0, Qt::AlignCenter);
    markRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    first->addWidget(mark);
    m_label = ui::ElidedLabel::rowLabel(this);
    m_label->setObjectName(QStringLiteral("knowledgeLabel"));
    m_label->setFont(theme::font::ui(theme::font::kSmall, QFont::Medium));
    first->addWidget(m_label, 1);
    column->addLayout(first);

    m_detail = ui::ElidedLabel::rowLabel(this);
    m_detail->setObjectName(QStringLiteral("knowledgeDetail"));
    m_detail->setFont(theme::font::mono(theme::font::kCaption));
    m_detail->setContentsMargins(kMarkSize + kMarkGap, 0, 0, 0);
    column->addWidget(m_detail);

    m_advice = new QLabel(this);
    m_advice->setObjectName(QStringLiteral("knowledgeAdvice"));
    m_advice->setWordWrap(true);
    // The advice text is set once here; refresh only shows or hides it.
    m_advice->setText(LumeoKnowledgeUiState::kMissingFolderAdvice);
    ui::setTextRole(m_advice, {theme::font::ui(theme::font::kCaption), theme::cases::knowledgeMissingAccent});
    m_advice->setContentsMargins(kMarkSize + kMarkGap, 0, 0, 0);
    column->addWidget(m_advice);

    m_noteToggle = new QWidget(this);
    m_noteToggle->setObjectName(QStringLiteral("knowledgeFailedNote"));
    m_noteToggle->setCursor(Qt::PointingHandCursor);
    // The note row is a plain QWidget with no clicked signal, so its left-button releases are
    // caught in eventFilter.
    m_noteToggle->installEventFilter(this);
    auto *noteRow = new QHBoxLayout(m_noteToggle);
    noteRow->setContentsMargins(kMarkSize + kMarkGap, 0, 0, 0);
    noteRow->setSpacing(2);
    m_noteText = new QLabel(QStringLiteral("部分格式暂未纳入索引"), m_noteToggle);
    ui::setTextRole(m_noteText, {theme::font::ui(theme::font::kCaption), theme::cases::failedNote});
    noteRow->addWidget(m_noteText);
    m_noteArrow = new QLabel(m_noteToggle);
    m_noteArrow->setFixedSize(14, 14);
    noteRow->addWidget(m_noteArrow);
    noteRow->addStretch(1);
    column->addWidget(m_noteToggle);

    m_noteParagraph = new QLabel(this);
    m_noteParagraph->setObjectName(QStringLiteral("knowledgeFailedParagraph"));
    m_noteParagraph->setWordWrap(true);
    ui::setTextRole(m_noteParagraph, {theme::font::ui(theme::font::kCaption), theme::cases::failedNote});
    m_noteParagraph->setContentsMargins(kMarkSize + kMarkGap, 0, 0, 0);
    column->addWidget(m_noteParagraph);

    m_bar = new ui::LinearProgress(this);
    m_bar->setObjectName(QStringLiteral("knowledgeBar"));
    m_bar->setBarHeight(theme::cases::kBannerBarHeight);
    m_bar->setColors(theme::cases::knowledgeBusyBorder.withOpacity(0.35),
                     theme::cases::knowledgeBusyAccent.withOpacity(0.70));
    column->addWidget(m_bar);

    // Every value the provider reports passes through setState, so a state set by hand lasts only
    // until the provider's next change.
    watch(lumeoKnowledgeUiStateProvider, this, [this](const LumeoUiStateValue &state) { setState(state); });
}

void LumeoKnowledgeStatusBanner::setState(const std::optional<LumeoKnowledgeUiState> &state)
{
    m_state = state;
    refresh();
}

void LumeoKnowledgeStatusBanner::toggleNote()
{
    // The flag is kept even while the note is hidden, so if failed files appear again the
    // paragraph opens as it was left.
    m_noteExpanded = !m_noteExpanded;
    refresh();
}

QString LumeoKnowledgeStatusBanner::labelText() const { return m_label->text(); }
QString LumeoKnowledgeStatusBanner::detailText() const { return m_detail->text(); }
bool LumeoKnowledgeStatusBanner::isDetailShown() const { return !m_detail->isHidden(); }
QString LumeoKnowledgeStatusBanner::adviceText() const { return m_advice->isHidden() ? QString() : m_advice->text(); }
bool LumeoKnowledgeStatusBanner::isFailedNoteShown() const { return !m_noteToggle->isHidden(); }
bool LumeoKnowledgeStatusBanner::isNoteParagraphShown() const { return !m_noteParagraph->isHidden(); }
QString LumeoKnowledgeStatusBanner::noteParagraphText() const { return m_noteParagraph->text(); }

void LumeoKnowledgeStatusBanner::refresh()
{
    // With no state the banner is hidden and takes no layout space; the early return leaves the
    // children as the last state set them.
    setVisible(m_state.has_value());
    if (!m_state)
        return;
    const LumeoKnowledgeUiState &s = *m_state;
    const BannerColors colors = colorsFor(s);
    // A missing folder and busy can both be set, in which case both the missing icon and the
    // spinner are shown.
    m_check->setVisible(!s.busy && !s.folderMissing);
    m_missing->setVisible(s.folderMissing);
    m_spinner->setVisible(s.busy);
    m_advice->setVisible(s.folderMissing);
    m_label->setText(s.label);
    m_label->setColor(colors.accent);

    // Visibility is decided on the trimmed text but the untrimmed text is shown, so a detail of
    // only spaces keeps the row hidden.
    const QString detail = s.detail.value_or(QString()).trimmed();
    m_detail->setVisible(!detail.isEmpty());
    m_detail->setText(s.detail.value_or(QString()));
    m_detail->setColor(colors.accent.withOpacity(0.85));

    // The note belongs to an index at rest; a busy one is still counting.
    const bool failedNote = !s.busy && !s.folderMissing && s.failedFileCount > 0;
    m_noteToggle->setVisible(failedNote);
    // The arrow is rebuilt on each refresh because it points up or down according to
    // m_noteExpanded.
    m_noteArrow->setPixmap(ui::iconPixmap(m_noteExpanded ? "keyboard_arrow_up"_icon : "keyboard_arrow_down"_icon,
                                          theme::cases::failedNote, 14, devicePixelRatioF()));
    // The paragraph needs both the note to be shown and the flag to be set; an expanded flag alone
    // shows nothing while the index is busy or the folder is missing.
    m_noteParagraph->setVisible(failedNote && m_noteExpanded);
    // The text is set even while hidden, so noteParagraphText always reflects the count: a
    // failedFileCount of 3 gives "约 3 个文件…".
    m_noteParagraph->setText(
        QStringLiteral("约 %1 个文件因格式暂不支持等原因未进入索引，已入库内容仍可检索。").arg(s.failedFileCount));
    m_bar->setVisible(s.busy);
    // The frame colours come from the state in paintEvent, so a repaint is requested after each
    // change.
    update();
}

void LumeoKnowledgeStatusBanner::paintEvent(QPaintEvent *)
{
    // Without a state nothing is painted, matching the hidden widget.
    if (!m_state)
        return;
    const BannerColors colors = colorsFor(*m_state);
    QPainter p(this);
    ui::paintCardFrame(p, rect(), theme::metrics::kRadius, colors.border, QColor(colors.fill));
}

// Only a left-button release on the note row toggles it, and that event is consumed; other
// buttons, events and watched objects go on to QWidget's handling.
bool LumeoKnowledgeStatusBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_noteToggle && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            toggleNote();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
