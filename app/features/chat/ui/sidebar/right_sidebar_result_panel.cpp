/*
 * The skill-result tab: a history bar and divider over a stacked area that switches between a
 * placeholder and a host for one ResultCardDetailPanel. render runs whenever the session's cards
 * or the selection change. It filters the history to supported types and passes the selected id,
 * then shows the detail panel or the placeholder. A history tap only writes
 * selectedResultCardProvider, and the watch re-renders. The detail panel is created on the first
 * selection and reused afterwards.
 */
#include "features/chat/ui/sidebar/right_sidebar_result_panel.h"

#include "core/state/watch.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/session_workspace_dir.h"
#include "features/chat/ui/sidebar/skill_result_history_bar.h"
#include "features/result_cards/public/result_card_detail_panel.h"
#include "features/result_cards/public/result_card_display_config.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/divider.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
constexpr int kPlaceholderIcon = 40;

QLabel *centredLabel(const QString &text, int pixelSize, theme::Color colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    ui::setTextRole(label, {theme::font::ui(pixelSize), colour});
    return label;
}
} // namespace

RightSidebarResultPanel::RightSidebarResultPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rightSidebarResultPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_history = new SkillResultHistoryBar(this);
    column->addWidget(m_history);
    m_historyDivider = ui::horizontalDivider(this);
    column->addWidget(m_historyDivider);

    auto *area = new QWidget(this);
    m_stack = new QStackedLayout(area);
    column->addWidget(area, 1);

    m_placeholder = new QWidget(area);
    m_placeholder->setObjectName(QStringLiteral("skillResultPlaceholder"));
    auto *placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setContentsMargins(24, 0, 24, 0);
    placeholder->setSpacing(8);
    placeholder->addStretch(1);
    auto *icon = new QLabel(m_placeholder);
    icon->setAlignment(Qt::AlignCenter);
    // Rendered once at construction using the device pixel ratio of that moment.
    icon->setPixmap(ui::iconPixmap("auto_awesome_outlined"_icon, theme::palette::borderStrong, kPlaceholderIcon,
                                   devicePixelRatioF()));
    placeholder->addWidget(icon);
    placeholder->addWidget(
        centredLabel(QStringLiteral("暂无技能结果"), theme::font::kText, theme::palette::textSecondary, m_placeholder));
    placeholder->addWidget(centredLabel(QStringLiteral("智能体执行技能后的结果卡片会展示在这里"), theme::font::kSmall,
                                        theme::palette::greyNote, m_placeholder));
    placeholder->addStretch(1);
    m_stack->addWidget(m_placeholder);

    m_detailHost = new QWidget(area);
    auto *host = new QVBoxLayout(m_detailHost);
    host->setContentsMargins(0, 0, 0, 0);
    // The host's layout stays empty until render adds the detail panel on the first selection.
    m_stack->addWidget(m_detailHost);

    connect(m_history, &SkillResultHistoryBar::cardSelected, this,
            [](const ResultCardData &card) { selectedResultCardProvider().set(card); });

    watch(sessionResultCardsProvider, this, [this] { render(); });
    watch(selectedResultCardProvider, this, [this] { render(); });
    watch(currentSessionWorkspaceDirProvider, this, [this](const QString &folder) {
        // Before any selection there is no panel to update; a panel made later reads the folder
        // from the provider.
        if (m_detail)
            m_detail->setWorkspaceDir(folder);
    });
}

bool RightSidebarResultPanel::showsPlaceholder() const { return m_stack->currentWidget() == m_placeholder; }

void RightSidebarResultPanel::render()
{
    QList<ResultCardData> history;
    for (const ResultCardData &card : sessionResultCardsProvider().value())
        if (isSupportedResultCardDetailType(card.cardType))
            history << card;
    // The selection is passed on even when its card was filtered out of the history by type.
    const std::optional<ResultCardData> &selected = selectedResultCardProvider().value();
    m_history->setVisible(!history.isEmpty());
    m_historyDivider->setVisible(!history.isEmpty());
    m_history->setInputs(history, selected ? std::optional<QString>(selected->id) : std::nullopt);

    if (!selected) {
        // A cleared selection only hides the detail panel; it is kept for the next selection.
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    // Whatever its type: the panel itself tells when a type has no detail view.
    if (!m_detail) {
        // Created once with the current card and workspace folder; later selections go through
        // setCard instead.
        m_detail = new ResultCardDetailPanel(*selected, currentSessionWorkspaceDirProvider().value(), m_detailHost);
        m_detail->setObjectName(QStringLiteral("resultCardDetailPanel"));
        m_detailHost->layout()->addWidget(m_detail);
    } else {
        m_detail->setCard(*selected);
    }
    m_stack->setCurrentWidget(m_detailHost);
}
