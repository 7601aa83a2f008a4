/*
 * Builds the expert store page. The constructor builds a header with a refresh button and a
 * stacked body holding a loading page, an error page and the scrollable list. A RenderQueue
 * watches the expert list provider and the controller's state and calls render(), which picks the
 * page and updates the tag chips, the count, the sort tabs and the grid. User input (search text,
 * tag chips, sort tabs and card signals) goes to the ExpertStoreController, and its effects come
 * back through the watched providers. A card tap opens the detail dialog, and the page renders
 * again once the dialog closes.
 */
#include "features/expert/ui/expert_store_view.h"

#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/expert/controllers/expert_store_controller.h"
#include "features/expert/providers/expert_providers.h"
#include "features/expert/ui/expert_card.h"
#include "features/expert/ui/expert_detail_dialog.h"
#include "features/expert/ui/expert_grid.h"
#include "ui/lists/flow_layout.h"
#include "ui/look/icons.h"
#include "ui/look/text_field_style.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/overlay_scroll_bar.h"
#include "ui/widgets/page_parts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

ExpertStoreView::ExpertStoreView(NavigationItem currentItem, ExpertChatStarter startChat, QWidget *parent)
    : QWidget(parent), m_controller(new ExpertStoreController(currentItem, std::move(startChat), this))
{
    setObjectName(QStringLiteral("expertStoreView"));
    ui::paintPageBackground(this);

    // The list reaches the page's right edge, so that its bar floats in the
    // margin beside the cards; the rest keeps the margin itself.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::kPageSide, ui::kPageTop, 0, 0);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, ui::kPageSide, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        ui::textLabel(QStringLiteral("专家"), theme::font::kTitle, QFont::Bold, theme::palette::textStrong, this));
    titles->addWidget(ui::textLabel(QStringLiteral("召唤专属领域专家，开启更专业的对话"), theme::font::kBody,
                                    QFont::Normal, theme::palette::textTertiary, this));
    header->addLayout(titles, 1);
    auto *refresh = new ui::IconButton("refresh"_icon, QStringLiteral("刷新列表"), 32, this);
    refresh->setObjectName(QStringLiteral("expertRefresh"));
    // The header's refresh button and the error page's retry button both call the controller's
    // refresh().
    connect(refresh, &QAbstractButton::clicked, m_controller, &ExpertStoreController::refresh);
    header->addWidget(refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);

    m_loading = ui::spinnerPage(theme::metrics::kIconLarge, m_body);
    m_loading->setContentsMargins(0, 0, ui::kPageSide, 0);
    m_body->addWidget(m_loading);

    m_error = new QWidget(m_body);
    m_error->setObjectName(QStringLiteral("expertErrorView"));
    m_error->setContentsMargins(0, 0, ui::kPageSide, 0);
    auto *error = new QVBoxLayout(m_error);
    error->addStretch(1);
    auto *errorIcon = new QLabel(m_error);
    errorIcon->setPixmap(ui::iconPixmap("error_outline"_icon, theme::palette::redError, 40, devicePixelRatioF()));
    error->addWidget(errorIcon, 0, Qt::AlignHCenter);
    // The text is filled in by render() whenever the error page is shown.
    m_errorText = ui::textLabel(QString(), theme::font::kText, QFont::Normal, theme::palette::textSecondary, m_error);
    m_errorText->setObjectName(QStringLiteral("expertErrorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignHCenter);
    error->addWidget(m_errorText);
    auto *retry = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("重试"), m_error);
    retry->setObjectName(QStringLiteral("expertRetry"));
    retry->setLeadingIcon("refresh"_icon);
    connect(retry, &QAbstractButton::clicked, m_controller, &ExpertStoreController::refresh);
    error->addWidget(retry, 0, Qt::AlignHCenter);
    error->addStretch(2);
    m_body->addWidget(m_error);

    buildListArea();

    // Each controller message hides the current snack bar first, so the new message replaces it.
    connect(m_controller, &ExpertStoreController::snackBarRequested, this, [](const QString &text, int durationMs) {
        snackBarHostProvider().get().hideCurrent();
        snackBarHostProvider().get().showMessage(text, durationMs);
    });
    // Changes of one turn of the event loop reach the tab as one render.
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(expertListProvider, m_controller->stateProvider());
    m_render->now();
}

ExpertStoreView::~ExpertStoreView() = default;

void ExpertStoreView::setCurrentNavigationItem(NavigationItem item) { m_controller->setCurrentNavigationItem(item); }

void ExpertStoreView::buildListArea()
{
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("expertListArea"));
    ui::OverlayScrollBar::install(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    // This right margin gives the list content the page margin that the outer column leaves out.
    column->setContentsMargins(0, 0, ui::kPageSide, 24);
    column->setSpacing(14);

    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("expertSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索专家名称 / 描述"));
    m_search->setFont(theme::font::ui(theme::font::kBody));
    m_search->setFixedHeight(38);
    m_search->setStyleSheet(ui::textFieldStyle(
        {.border = theme::palette::borderStrong, .text = theme::palette::textBody, .sidePadding = 8}));
    m_search->addAction(ui::icon("search"_icon, theme::palette::textHint), QLineEdit::LeadingPosition);
    auto *clear =
        m_search->addAction(ui::icon("close"_icon, theme::palette::textTertiary), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("expertSearchClear"));
    clear->setToolTip(QStringLiteral("清空"));
    // The clear action is hidden until there is text. Clearing emits textChanged with empty text,
    // which hides the action again and resets the query.
    clear->setVisible(false);
    connect(clear, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        // Every edit passes the query straight to the controller.
        m_controller->setQuery(text);
    });
    column->addWidget(m_search);

    m_tags = new QWidget(content);
    m_tags->setObjectName(QStringLiteral("expertTagChips"));
    // The flow layout belongs to m_tags. renderTags() gets it back through layout().
    new ui::FlowLayout(m_tags, 8, 8);
    column->addWidget(m_tags);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(ui::textLabel(QStringLiteral("全部专家"), theme::font::kHeading, QFont::DemiBold,
                                     theme::palette::textDark, content));
    m_count = new ui::Chip(QStringLiteral("0"), content);
    m_count->setObjectName(QStringLiteral("expertCount"));
    m_count->setInteractive(false);
    m_count->setChipHeight(20);
    m_count->setFontSize(theme::font::kCaption);
    heading->addWidget(m_count, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    // A tab only asks the controller to change the sort. Its selected look is set by render() from
    // the controller's state.
    const auto sortTab = [this, content](const QString &text, ExpertSort sort) {
        auto *tab = new ui::Chip(text, content);
        tab->setTone(ui::ChipTone::outline);
        connect(tab, &QAbstractButton::clicked, m_controller, [this, sort] { m_controller->setSort(sort); });
        return tab;
    };
    m_hottest = sortTab(QStringLiteral("最热"), ExpertSort::hottest);
    m_hottest->setObjectName(QStringLiteral("expertSortHottest"));
    m_newest = sortTab(QStringLiteral("最新"), ExpertSort::newest);
    m_newest->setObjectName(QStringLiteral("expertSortNewest"));
    heading->addWidget(m_hottest);
    heading->addWidget(m_newest);
    column->addLayout(heading);

    m_grid = new ExpertGrid(content);
    column->addWidget(m_grid);
    m_empty = new QWidget(content);
    m_empty->setObjectName(QStringLiteral("expertEmptyPanel"));
    m_empty->setStyleSheet(
        QStringLiteral("#expertEmptyPanel { background: %1; border: 1px dashed %2; border-radius: %3px; }")
            .arg(theme::palette::white.css(), theme::palette::borderStrong.css())
            .arg(theme::metrics::kRadiusCard));
    m_empty->setAttribute(Qt::WA_StyledBackground);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(24, 40, 24, 40);
    QLabel *emptyText = ui::textLabel(QStringLiteral("没有匹配的专家，换个关键词或标签试试。"), theme::font::kBody,
                                      QFont::Normal, theme::palette::textTertiary, m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyText);
    column->addWidget(m_empty);
    column->addStretch(1);

    m_scroll->setWidget(content);
    // setWidget() turns the fill on; the page colour shows through instead.
    content->setAutoFillBackground(false);
    m_body->addWidget(m_scroll);
}

void ExpertStoreView::render()
{
    const auto &state = expertListProvider().state();
    // An error shows the error page unless a load is running while data already exists, in which
    // case the list stays. Without a user-facing error text, the retry-later text is used.
    if (state.error && !(state.loading && state.hasData())) {
        m_errorText->setText(QStringLiteral("加载专家失败：") + state.userError.value_or(user_failure::kRetryLater));
        m_body->setCurrentWidget(m_error);
        return;
    }
    // Without data and without an error, the spinner page is shown.
    if (!state.hasData()) {
        m_body->setCurrentWidget(m_loading);
        return;
    }
    m_body->setCurrentWidget(m_scroll);
    const QList<Expert> &all = *state.data;
    renderTags(all);
    // The count shows the controller's selection from all experts, and updateGeometry() lets the
    // chip resize to its new text.
    const QList<Expert> shown = m_controller->shownExperts(all);
    m_count->setText(QString::number(shown.size()));
    m_count->updateGeometry();
    m_hottest->setSelected(m_controller->state().sort == ExpertSort::hottest);
    m_newest->setSelected(m_controller->state().sort == ExpertSort::newest);
    renderGrid(shown);
}

void ExpertStoreView::renderTags(const QList<Expert> &experts)
{
    // Tags are collected from all experts, not only the shown ones, so filtering by a tag keeps
    // every other tag chip available.
    const QStringList tags = expertstore::collectTags(experts);
    m_tags->setVisible(!tags.isEmpty());
    const std::optional<QString> &selectedTag = m_controller->state().selectedTag;
    // The chips are rebuilt only when the tag list or the selected tag changed, or when no chips
    // exist yet, as on the first render with tags.
    if (tags == m_shownTags && selectedTag == m_shownTag && !m_tags->findChildren<ui::Chip *>().isEmpty())
        return;
    m_shownTags = tags;
    m_shownTag = selectedTag;
    auto *flow = static_cast<ui::FlowLayout *>(m_tags->layout());
    // takeAt(0) removes items until it returns null, which empties the flow layout.
    while (QLayoutItem *item = flow->takeAt(0)) {
        // Deleted later: the chip that was clicked is still in its signal.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (tags.isEmpty())
        return;
    // Each chip passes its own tag to tapTag(), or nullopt for the "all" chip. That chip is
    // selected when no tag is.
    const auto addChip = [this, flow](const QString &text, std::optional<QString> tag, bool selected) {
        auto *chip = new ui::Chip(text, m_tags);
        chip->setObjectName(QStringLiteral("expertTagChip"));
        chip->setTone(ui::ChipTone::outline);
        chip->setSelected(selected);
        connect(chip, &QAbstractButton::clicked, m_controller, [this, tag] { m_controller->tapTag(tag); });
        flow->addWidget(chip);
        chip->show();
    };
    addChip(QStringLiteral("全部"), std::nullopt, !m_shownTag);
    for (const QString &tag : tags)
        addChip(tag, tag, m_shownTag == tag);
    m_tags->updateGeometry();
}

void ExpertStoreView::renderGrid(const QList<Expert> &experts)
{
    std::shared_ptr<ExpertRepository> repository = expertRepositoryProvider().value();
    // A card whose expert and update flag are unchanged is kept, with its
    // hover state and loaded picture; only new or changed ones are built.
    QHash<QString, ExpertCard *> existing;
    // Existing cards are indexed by expert id.
    for (ExpertCard *card : m_grid->cards())
        existing.insert(card->expert().expertId, card);
    QList<ExpertCard *> cards;
    for (const Expert &expert : experts) {
        const bool hasUpdate = repository && repository->hasUpdate(expert);
        ExpertCard *kept = existing.value(expert.expertId);
        // A card is reused only if its expert compares equal, its update flag is unchanged and it
        // is not already placed. The last check means that a repeated id gets a new card.
        if (kept && kept->expert() == expert && kept->hasUpdate() == hasUpdate && !cards.contains(kept)) {
            cards << kept;
            continue;
        }
        auto *card = new ExpertCard(expert, hasUpdate);
        // Each new card captures its expert by value, and every action runs as a detached task
        // labelled for logging.
        connect(card, &ExpertCard::tapped, this,
                [this, expert] { async::detach(openDetail(expert), QStringLiteral("[Expert] 详情")); });
        connect(card, &ExpertCard::summonRequested, m_controller,
                [this, expert] { async::detach(m_controller->summonExpert(expert), QStringLiteral("[Expert] 召唤")); });
        connect(card, &ExpertCard::updateRequested, m_controller,
                [this, expert] { async::detach(m_controller->updateRole(expert), QStringLiteral("[Expert] 更新")); });
        cards << card;
    }
    // setCards() hides cards that are no longer listed and deletes them later.
    m_grid->setCards(std::move(cards));
    // An empty selection hides the grid and shows the dashed empty panel in its place.
    m_grid->setVisible(!experts.isEmpty());
    m_empty->setVisible(experts.isEmpty());
}

// Guards both the view and the controller with QPointer because the dialog's await can outlast
// either. Both callbacks share one summon lambda, which passes the chosen question or nullopt.
// After the dialog closes, render() runs again, so renderGrid() recomputes the update flags after
// any refresh done in the dialog.
QCoro::Task<> ExpertStoreView::openDetail(Expert expert)
{
    QPointer<ExpertStoreView> self(this);
    QPointer<ExpertStoreController> controller(m_controller);
    const auto summon = [controller, expert](std::optional<QString> prompt) {
        if (controller)
            async::detach(controller->summonExpert(expert, prompt), QStringLiteral("[Expert] 召唤"));
    };
    auto dialog = showExpertDetailDialog(
        this, expert, [summon](QString prompt) { summon(prompt); }, [summon] { summon(std::nullopt); },
        expertRepositoryProvider().value());
    co_await std::move(dialog);
    if (self)
        self->render();
}
