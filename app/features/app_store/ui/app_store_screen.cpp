/*
 * Builds the app store tab and redraws it from the controller's state. The body is a stack of
 * three pages (spinner, message, scrolling sections), and render shows one of them: loading first,
 * then a message, then the sections. On each render both grids get new cards built from the
 * state's lists, with their signals wired to the controller's tasks. The uninstall confirmation
 * dialog and the snack bar messages are supplied to the controller from here.
 */
#include "features/app_store/ui/app_store_screen.h"

#include "core/util/async.h"
#include "features/app_store/controllers/app_store_controller.h"
#include "features/app_store/ui/app_store_card.h"
#include "features/app_store/ui/app_store_grid.h"
#include "ui/dialogs/delete_confirmation.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/look/theme_stores.h"
#include "ui/shell/render_queue.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kBleed = theme::appStore::kCardMargin;
} // namespace

AppStoreScreen::AppStoreScreen(NavigationItem currentItem, QWidget *parent)
    : QWidget(parent), m_controller(new AppStoreController(currentItem, this))
{
    setObjectName(QStringLiteral("appStoreScreen"));
    ui::paintPageBackground(this);

    // The confirmation callback can outlive the screen. With the QPointer, the dialog's parent
    // becomes null once the screen is gone, instead of a dangling pointer.
    QPointer<AppStoreScreen> guarded(this);
    m_controller->setConfirmUninstall([guarded](StoreAppItem app) {
        return ui::confirmDelete(guarded.data(),
                                 {.title = QStringLiteral("卸载应用"),
                                  .message = QStringLiteral("确定卸载「") + app.toolName + QStringLiteral("」吗？"),
                                  .confirmText = QStringLiteral("卸载"),
                                  .confirmFilled = false});
    });

    // The cards' widgets reach kCardMargin past their faces for the shadow:
    // the body starts that much further left, so the faces line up with the
    // title and the headings, which are moved in by as much.
    // The sections reach the page's right edge, so that their bar floats in
    // the margin beside the cards; the rest keeps the margin itself.
    auto *column = new QVBoxLayout(this);
    // The left margin is kPageSide minus the shadow bleed, and the right margin is zero. Rows that
    // must keep the page's right margin add it back themselves, as the title row does below.
    column->setContentsMargins(ui::kPageSide - kBleed, ui::kPageTop, 0, 0);
    column->setSpacing(16);
    QLabel *title =
        ui::textLabel(QStringLiteral("应用商店"), theme::font::kTitle, QFont::Bold, theme::palette::textStrong, this);
    title->setContentsMargins(kBleed, 0, 0, 0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, ui::kPageSide, 0);
    titleRow->addWidget(title);
    column->addLayout(titleRow);

    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);

    // The page order in the stack carries no meaning: render switches by widget, not by index.
    m_loading = ui::spinnerPage(theme::metrics::kIconLarge + 8, m_body);
    m_loading->setContentsMargins(0, 0, ui::kPageSide, 0);
    m_body->addWidget(m_loading);

    m_messagePage = new QWidget(m_body);
    m_messagePage->setObjectName(QStringLiteral("appStoreMessagePage"));
    m_messagePage->setContentsMargins(0, 0, ui::kPageSide, 0);
    auto *message = new QVBoxLayout(m_messagePage);
    message->setSpacing(12);
    message->addStretch(1);
    auto *icon = new QLabel(m_messagePage);
    icon->setPixmap(ui::iconPixmap("apps"_icon, theme::palette::textHint, 48, devicePixelRatioF()));
    message->addWidget(icon, 0, Qt::AlignHCenter);
    m_message =
        ui::textLabel(QString(), theme::font::kText, QFont::Normal, theme::palette::textTertiary, m_messagePage);
    m_message->setObjectName(QStringLiteral("appStoreMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    message->addWidget(m_message);
    message->addStretch(2);
    m_body->addWidget(m_messagePage);
    // buildSections also sets m_sections and the chips and grids that render writes to, so it must
    // run before the first render.
    m_body->addWidget(buildSections());

    connect(m_controller, &AppStoreController::snackBarRequested, this,
            [](const QString &text) { snackBarHostProvider().get().showMessage(text); });
    // render runs through the queue, which watches the controller's state provider. now() asks for
    // one run during construction, so the tab matches the current state from the start.
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(m_controller->stateProvider());
    m_render->now();
}

AppStoreScreen::~AppStoreScreen() = default;

void AppStoreScreen::setCurrentNavigationItem(NavigationItem item) { m_controller->setCurrentNavigationItem(item); }

QWidget *AppStoreScreen::buildSections()
{
    m_sections = ui::pageScrollArea(m_body);
    m_sections->setObjectName(QStringLiteral("appStoreSections"));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, ui::kPageSide, 24);
    column->setSpacing(12);
    // Moves a heading's content in by the bleed, so its text lines up with the card faces rather
    // than with the grid's shadow edge.
    const auto indented = [content](QWidget *widget) {
        widget->setContentsMargins(kBleed, 0, 0, 0);
        return widget;
    };
    column->addWidget(indented(ui::sectionHeading(QStringLiteral("已安装"), &m_installedCount, content)));
    m_installedCount->setObjectName(QStringLiteral("appInstalledCount"));
    m_installedGrid = new AppStoreGrid(content);
    m_installedGrid->setObjectName(QStringLiteral("appInstalledGrid"));
    column->addWidget(m_installedGrid);
    // No installed app: the section says so, as the skill centre's does.
    m_installedEmpty = ui::emptyPanel(QStringLiteral("appInstalledEmpty"), QStringLiteral("暂无已安装应用。"), content);
    // The empty panel is moved by a spacer rather than a content margin, so the whole panel lines
    // up with the card faces.
    auto *emptyRow = new QHBoxLayout;
    emptyRow->addSpacing(kBleed);
    emptyRow->addWidget(m_installedEmpty);
    column->addLayout(emptyRow);

    auto *line = new QHBoxLayout;
    line->addSpacing(kBleed);
    line->addWidget(ui::horizontalDivider(content));
    column->addLayout(line);

    column->addWidget(indented(ui::sectionHeading(QStringLiteral("未安装"), &m_availableCount, content)));
    m_availableCount->setObjectName(QStringLiteral("appAvailableCount"));
    m_availableGrid = new AppStoreGrid(content);
    m_availableGrid->setObjectName(QStringLiteral("appAvailableGrid"));
    column->addWidget(m_availableGrid);
    column->addStretch(1);

    m_sections->setWidget(content);
    content->setAutoFillBackground(false);
    return m_sections;
}

void AppStoreScreen::render()
{
    const AppStoreState &state = m_controller->state();
    // Loading wins over a message, and a message wins over the sections: a state with both loading
    // and a message shows only the spinner.
    if (state.loading) {
        m_body->setCurrentWidget(m_loading);
        return;
    }
    if (state.message) {
        m_message->setText(*state.message);
        m_body->setCurrentWidget(m_messagePage);
        return;
    }
    m_body->setCurrentWidget(m_sections);
    // Each render creates new card widgets. Each card takes its busy flags from whether its app id
    // is in the installing or uninstalling set. The lambdas copy the app and use the controller as
    // context, so a click acts on the app as it was rendered, and the connection ends with the
    // controller.
    const auto cardsOf = [this, &state](const QList<StoreAppItem> &apps, bool installed) {
        QList<AppStoreCard *> cards;
        for (const StoreAppItem &app : apps) {
            auto *card = new AppStoreCard(app, installed, state.installingIds.contains(app.appId),
                                          state.uninstallingIds.contains(app.appId));
            connect(card, &AppStoreCard::installRequested, m_controller,
                    [this, app] { async::detach(m_controller->installApp(app), QStringLiteral("[AppStore] 安装")); });
            connect(card, &AppStoreCard::openRequested, m_controller,
                    [this, app] { async::detach(m_controller->openApp(app), QStringLiteral("[AppStore] 启动")); });
            connect(card, &AppStoreCard::uninstallRequested, m_controller, [this, app] {
                async::detach(m_controller->confirmAndUninstallApp(app), QStringLiteral("[AppStore] 卸载"));
            });
            cards << card;
        }
        return cards;
    };
    m_installedCount->setText(QString::number(state.installedApps.size()));
    // A chip's size follows its text, so its geometry is refreshed after every count change, for
    // example when the count goes from 9 to 10.
    m_installedCount->updateGeometry();
    m_availableCount->setText(QString::number(state.availableApps.size()));
    m_availableCount->updateGeometry();
    m_installedGrid->setCards(cardsOf(state.installedApps, true));
    // With no installed apps, the grid hides and the empty panel shows. The available section has
    // no such panel, so an empty list there leaves only its heading with a count of 0.
    m_installedGrid->setVisible(!state.installedApps.isEmpty());
    m_installedEmpty->setVisible(state.installedApps.isEmpty());
    m_availableGrid->setCards(cardsOf(state.availableApps, false));
    m_availableGrid->setVisible(!state.availableApps.isEmpty());
}
