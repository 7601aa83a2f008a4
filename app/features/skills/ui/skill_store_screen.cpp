/*
 * Builds the skill centre page as a header above a stacked body of five pages: a spinner, the
 * scrolling list of installed and store cards, one shared detail view, and the preview loading and
 * preview error pages. The constructor gives the controller its two prompts, routes every button
 * and card signal to a controller call, and then hands rendering to a RenderQueue that watches the
 * controller's state provider. render() picks the single visible page from that state, and
 * renderLists() then rebuilds both card grids from scratch. User actions go to the controller and
 * return only as new state.
 */
#include "features/skills/ui/skill_store_screen.h"

#include "core/util/async.h"
#include "features/skills/controllers/skill_store_controller.h"
#include "features/skills/models/skill_store_rules.h"
#include "features/skills/ui/skill_card.h"
#include "features/skills/ui/skill_card_grid.h"
#include "features/skills/ui/skill_detail_view.h"
#include "features/skills/ui/upload_skill_dialog.h"
#include "ui/dialogs/delete_confirmation.h"
#include "ui/dialogs/dialog.h"
#include "ui/look/icons.h"
#include "ui/look/theme_stores.h"
#include "ui/shell/render_queue.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Both preview state pages use this link, and each connects its click to closing the store
// preview.
ui::Button *backLink(QWidget *parent)
{
    auto *back = new ui::Button(ui::ButtonStyle::text, QStringLiteral("技能"), parent);
    back->setObjectName(QStringLiteral("skillPreviewBack"));
    back->setLeadingIcon("chevron_left"_icon);
    return back;
}

} // namespace

SkillStoreScreen::SkillStoreScreen(NavigationItem currentItem, QWidget *parent)
    : QWidget(parent), m_controller(new SkillStoreController(currentItem, this))
{
    setObjectName(QStringLiteral("skillStoreScreen"));
    ui::paintPageBackground(this);

    // The prompts are stored in the controller and can run after this screen is gone. The upload
    // coroutine checks the guard before showing a dialog, and the delete prompt passes
    // guarded.data(), which is null once the screen is deleted.
    QPointer<SkillStoreScreen> guarded(this);
    // The first prompt asks to confirm uninstalling the named skill and returns confirmDelete's
    // answer. The second shows UploadSkillDialog, waits for it and yields its value, or nullopt if
    // the screen has gone or the dialog closed unanswered.
    m_controller->setPrompts({
        [guarded](QString name) {
            const QString message =
                QStringLiteral("确定卸载技能「") + name + QStringLiteral("」吗？此操作将删除本地技能目录。");
            return ui::confirmDelete(
                guarded.data(),
                {.title = QStringLiteral("卸载技能"), .message = message, .confirmText = QStringLiteral("卸载")});
        },
        [guarded]() -> QCoro::Task<std::optional<SkillFileSelection>> {
            if (!guarded)
                co_return std::nullopt;
            auto showing = ui::showDialog(guarded.data(), new UploadSkillDialog);
            const auto result = co_await std::move(showing);
            if (!result.answered())
                co_return std::nullopt;
            co_return result.value;
        },
    });

    // The list reaches the page's right edge, so that its bar floats in the
    // margin beside the cards; the rest keeps the margin itself.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::kPageSide, ui::kPageTop, 0, 0);
    column->setSpacing(16);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("skillStoreHeader"));
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, ui::kPageSide, 0);
    header->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ui::textLabel(QStringLiteral("技能中心"), theme::font::kTitle, QFont::Bold,
                                    theme::palette::textStrong, m_header));
    titles->addWidget(ui::textLabel(QStringLiteral("赋予 Miravel 更强大的能力"), theme::font::kBody, QFont::Normal,
                                    theme::palette::textTertiary, m_header));
    header->addLayout(titles, 1);
    m_refresh = new ui::IconButton("refresh"_icon, QStringLiteral("刷新列表"), 32, m_header);
    m_refresh->setObjectName(QStringLiteral("skillStoreRefresh"));
    // The controller is the connection's context, so the slot disconnects if the controller is
    // destroyed first. The refresh task is detached under a log label, so nothing here waits for
    // it.
    connect(m_refresh, &QAbstractButton::clicked, m_controller, [this] {
        async::detach(m_controller->syncSkillListsWithDiskAndRemote(), QStringLiteral("[Skills] 刷新"));
    });
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    m_add = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("添加技能"), m_header);
    m_add->setObjectName(QStringLiteral("skillStoreAdd"));
    m_add->setLeadingIcon("add"_icon);
    connect(m_add, &QAbstractButton::clicked, m_controller,
            [this] { async::detach(m_controller->onAddSkill(), QStringLiteral("[Skills] 添加技能")); });
    header->addWidget(m_add, 0, Qt::AlignVCenter);
    column->addWidget(m_header);

    // render() selects pages by widget pointer rather than index, so the order in which they are
    // added only matters for which page shows before the first render.
    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);

    // This page and the detail view add the right margin themselves, because the outer column
    // leaves it at zero.
    m_loading = ui::spinnerPage(theme::metrics::kIconLarge + 8, m_body);
    m_loading->setContentsMargins(0, 0, ui::kPageSide, 0);
    m_body->addWidget(m_loading);
    m_body->addWidget(buildListView());

    // A single view shows both installed skills and store previews. Back closes the installed
    // detail whenever an installed skill is selected, which matches render() giving that case
    // priority over a preview.
    m_detail = new SkillDetailView(m_body);
    m_detail->setContentsMargins(0, 0, ui::kPageSide, 0);
    connect(m_detail, &SkillDetailView::backRequested, m_controller, [this] {
        if (m_controller->state().selectedInstalled)
            m_controller->closeInstalledDetail();
        else
            m_controller->closeStorePreview();
    });
    // For a preview the view is told that neither action is allowed, and this handler and the
    // uninstall handler also do nothing unless an installed skill is selected.
    connect(m_detail, &SkillDetailView::openFolderRequested, m_controller, [this] {
        if (const auto &entry = m_controller->state().selectedInstalled)
            m_controller->openInstalledSkillFolder(*entry);
    });
    connect(m_detail, &SkillDetailView::uninstallRequested, m_controller, [this] {
        if (const auto &entry = m_controller->state().selectedInstalled)
            async::detach(m_controller->confirmAndUninstallSkill(*entry), QStringLiteral("[Skills] 卸载"));
    });
    m_body->addWidget(m_detail);

    // buildPreviewState returns its label through the out-pointer. The loading text is fixed here,
    // while the error label is kept in m_previewErrorText and filled in by render().
    QLabel *loadingText = nullptr;
    m_previewLoading = buildPreviewState(QStringLiteral("skillPreviewLoading"), &loadingText, true);
    loadingText->setText(QStringLiteral("正在加载技能详情…"));
    m_body->addWidget(m_previewLoading);
    m_previewError = buildPreviewState(QStringLiteral("skillPreviewError"), &m_previewErrorText, false);
    m_body->addWidget(m_previewError);

    connect(m_controller, &SkillStoreController::messageRequested, this,
            [](const QString &text) { snackBarHostProvider().get().showMessage(text); });
    // The queue calls render() when the watched state changes. now() renders at once, so the page
    // reflects the current state before any change happens.
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(m_controller->stateProvider());
    m_render->now();
}

SkillStoreScreen::~SkillStoreScreen() = default;

void SkillStoreScreen::setCurrentNavigationItem(NavigationItem item) { m_controller->setCurrentNavigationItem(item); }

// Must run after m_body exists, because the scroll area is parented to it; the returned m_list is
// the page render() selects when nothing else applies.
QWidget *SkillStoreScreen::buildListView()
{
    m_list = ui::pageScrollArea(m_body);
    m_list->setObjectName(QStringLiteral("skillStoreList"));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // The content keeps the right margin inside the scroll area, which puts the scroll bar in the
    // page margin beside the cards.
    column->setContentsMargins(0, 4, ui::kPageSide, 24);
    column->setSpacing(14);

    // sectionHeading stores its count chip in m_installedCount, and renderLists() keeps the chip's
    // text up to date.
    column->addWidget(ui::sectionHeading(QStringLiteral("已安装"), &m_installedCount, content));
    m_installedCount->setObjectName(QStringLiteral("skillInstalledCount"));
    m_installedEmpty = ui::emptyPanel(
        QStringLiteral("skillInstalledEmpty"),
        QStringLiteral("暂无技能。请确认 ~/.orvanta/skills 下各技能目录中存在 SKILL.md，或使用「添加技能」导入。"),
        content);
    column->addWidget(m_installedEmpty);
    m_installedGrid = new SkillCardGrid(content);
    m_installedGrid->setObjectName(QStringLiteral("skillInstalledGrid"));
    column->addWidget(m_installedGrid);

    column->addSpacing(4);
    column->addWidget(ui::horizontalDivider(content));
    column->addSpacing(4);

    column->addWidget(ui::sectionHeading(QStringLiteral("未安装"), &m_storeCount, content));
    m_storeCount->setObjectName(QStringLiteral("skillStoreCount"));
    // The store section has four views: the spinner, the error box, the empty panel and the grid.
    // renderLists() shows the spinner while loading, the error box when loading has finished with
    // an error, and otherwise the empty panel or the grid.
    m_storeSpinner = new QWidget(content);
    auto *spinner = new QVBoxLayout(m_storeSpinner);
    spinner->setContentsMargins(0, 16, 0, 16);
    auto *storeSpinner = new ui::Spinner(theme::metrics::kIconLarge, m_storeSpinner);
    storeSpinner->setObjectName(QStringLiteral("skillStoreSpinner"));
    spinner->addWidget(storeSpinner, 0, Qt::AlignCenter);
    column->addWidget(m_storeSpinner);

    m_storeErrorBox = new QWidget(content);
    m_storeErrorBox->setObjectName(QStringLiteral("skillStoreError"));
    m_storeErrorBox->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the fill and border to the box itself, so the icon and text labels
    // inside do not inherit them.
    m_storeErrorBox->setStyleSheet(
        QStringLiteral("#skillStoreError { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(theme::skills::errorFill.css(), theme::skills::errorBorder.css())
            .arg(theme::metrics::kRadius));
    auto *errorRow = new QHBoxLayout(m_storeErrorBox);
    errorRow->setContentsMargins(14, 12, 14, 12);
    errorRow->setSpacing(8);
    auto *errorIcon = new QLabel(m_storeErrorBox);
    // The pixmap is rendered once, at build time, at this widget's device pixel ratio.
    errorIcon->setPixmap(ui::iconPixmap("error_outline"_icon, theme::palette::redError, theme::metrics::kIconLarge,
                                        devicePixelRatioF()));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    m_storeErrorText =
        ui::textLabel(QString(), theme::font::kBody, QFont::Normal, theme::palette::redError, m_storeErrorBox);
    m_storeErrorText->setObjectName(QStringLiteral("skillStoreErrorText"));
    m_storeErrorText->setWordWrap(true);
    errorRow->addWidget(m_storeErrorText, 1);
    column->addWidget(m_storeErrorBox);

    m_storeEmpty = ui::emptyPanel(QStringLiteral("skillStoreEmpty"), QStringLiteral("暂无可下载技能。"), content);
    column->addWidget(m_storeEmpty);
    m_storeGrid = new SkillCardGrid(content);
    m_storeGrid->setObjectName(QStringLiteral("skillStoreGrid"));
    column->addWidget(m_storeGrid);
    column->addStretch(1);

    m_list->setWidget(content);
    // With no fill of its own, the content lets the page background painted in the constructor
    // show through.
    content->setAutoFillBackground(false);
    return m_list;
}

// Stretch 1 above the text and 2 below it places the text about one third of the way down the free
// space. Loading pages get a spinner and tertiary text, error pages red text; the label is named
// objectName plus "Text", for example "skillPreviewErrorText".
QWidget *SkillStoreScreen::buildPreviewState(const QString &objectName, QLabel **text, bool spinner)
{
    auto *page = new QWidget(m_body);
    page->setObjectName(objectName);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, ui::kPageSide, 24);
    column->setSpacing(16);
    ui::Button *back = backLink(page);
    connect(back, &QAbstractButton::clicked, m_controller, &SkillStoreController::closeStorePreview);
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addStretch(1);
    if (spinner)
        column->addWidget(new ui::Spinner(theme::metrics::kIconLarge + 4, page), 0, Qt::AlignHCenter);
    *text = ui::textLabel(QString(), theme::font::kText, QFont::Normal,
                          spinner ? theme::palette::textTertiary : theme::palette::redError, page);
    (*text)->setObjectName(objectName + QStringLiteral("Text"));
    (*text)->setWordWrap(true);
    (*text)->setAlignment(Qt::AlignHCenter);
    column->addWidget(*text);
    column->addStretch(2);
    return page;
}

// The header is hidden while a detail or preview is open, and refresh and add are disabled during
// the main load. Pages are chosen in this order: main loading, installed detail, preview loading,
// preview error, preview entry, list.
void SkillStoreScreen::render()
{
    const SkillStoreState &state = m_controller->state();
    const bool previewOpen = state.previewItem.has_value();
    const bool detailOpen = state.selectedInstalled.has_value();
    m_header->setVisible(!detailOpen && !previewOpen);
    m_refresh->setEnabled(!state.mainLoading);
    m_add->setEnabled(!state.mainLoading);

    if (state.mainLoading) {
        m_body->setCurrentWidget(m_loading);
    } else if (detailOpen) {
        const SkillEntry &entry = *state.selectedInstalled;
        // The folder can always be opened for an installed skill, and uninstall is offered only
        // when the skill is not builtin.
        m_detail->showEntry(entry, state.selectedDetailReady, true, !entry.builtin);
        m_body->setCurrentWidget(m_detail);
    } else if (previewOpen && state.previewLoading) {
        m_body->setCurrentWidget(m_previewLoading);
    } else if (previewOpen && state.previewError && !state.previewEntry) {
        m_previewErrorText->setText(QStringLiteral("加载详情失败：") + *state.previewError);
        m_body->setCurrentWidget(m_previewError);
    } else if (previewOpen && state.previewEntry) {
        m_detail->showEntry(*state.previewEntry, state.previewDetailReady, false, false);
        m_body->setCurrentWidget(m_detail);
    } else {
        m_body->setCurrentWidget(m_list);
    }
    // This runs on every state change, even while the list page is hidden, so both grids are
    // rebuilt each time.
    renderLists();
}

// Each call creates fresh cards and passes them to setCards. Each card's lambda captures its entry
// or item by value, so a tap acts on the data as it was at this render.
void SkillStoreScreen::renderLists()
{
    const SkillStoreState &state = m_controller->state();
    m_installedCount->setText(QString::number(state.installedEntries.size()));
    m_installedCount->updateGeometry();
    QList<SkillCard *> installed;
    for (const SkillEntry &entry : state.installedEntries) {
        auto *card = new SkillCard(entry.name, entry.description,
                                   skillstore::badgeText(entry.name, skillstore::badgeText(entry.id)),
                                   entry.id + QLatin1Char('|') + entry.name);
        connect(card, &SkillCard::tapped, m_controller, [this, entry] { m_controller->openInstalledDetail(entry); });
        installed << card;
    }
    m_installedGrid->setCards(installed);
    m_installedEmpty->setVisible(state.installedEntries.isEmpty());
    m_installedGrid->setVisible(!state.installedEntries.isEmpty());

    // For example, storeLoading false with storeError set gives showItems false: the count chip,
    // empty panel and grid are hidden, the error box shows, and the grid receives an empty list.
    const bool showItems = !state.storeLoading && !state.storeError;
    m_storeCount->setVisible(showItems);
    m_storeCount->setText(QString::number(state.storeItems.size()));
    m_storeCount->updateGeometry();
    m_storeSpinner->setVisible(state.storeLoading);
    // While reloading, an earlier error stays hidden. Its text is only rewritten when an error
    // exists, so a hidden box may keep old text.
    m_storeErrorBox->setVisible(!state.storeLoading && state.storeError);
    if (state.storeError)
        m_storeErrorText->setText(QStringLiteral("商店加载失败：") + *state.storeError);
    m_storeEmpty->setVisible(showItems && state.storeItems.isEmpty());
    QList<SkillCard *> store;
    if (showItems) {
        for (const StoreSkillItem &item : state.storeItems) {
            // A name of "  " trims to empty, so the card title falls back to skillId.
            const QString title = item.skillName.trimmed().isEmpty() ? item.skillId : item.skillName.trimmed();
            StoreCardState cardState = StoreCardState::installable;
            // A skill that is already installed shows as installed even if it is also listed as
            // downloading.
            if (state.installedStoreSkillIds.contains(item.skillId))
                cardState = StoreCardState::installed;
            else if (state.downloadingSkillIds.contains(item.skillId))
                cardState = StoreCardState::installing;
            auto *card = new SkillCard(title, item.skillDesc.trimmed(),
                                       skillstore::badgeText(title, skillstore::badgeText(item.skillId)),
                                       item.skillId + QLatin1Char('|') + title, cardState);
            card->setObjectName(QStringLiteral("storeSkillCard"));
            connect(card, &SkillCard::installRequested, m_controller, [this, item] {
                async::detach(m_controller->downloadStoreSkill(item), QStringLiteral("[Skills] 安装"));
            });
            // Install is always wired, but a card that is still downloading cannot open a preview.
            if (cardState != StoreCardState::installing)
                connect(card, &SkillCard::tapped, m_controller, [this, item] {
                    async::detach(m_controller->openStoreSkillPreview(item), QStringLiteral("[Skills] 预览"));
                });
            store << card;
        }
    }
    m_storeGrid->setCards(store);
    m_storeGrid->setVisible(showItems && !state.storeItems.isEmpty());
}
