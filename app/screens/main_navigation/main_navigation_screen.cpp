/*
 * Builds the main frame: a row holding the sidebar and one navigation page, with an update-card
 * corner floating above them, and a MainNavigationController doing the non-widget work. A
 * RenderQueue re-runs render when the current navigation item or sidebar visibility changes, and
 * resizes call render directly. render fits the sidebar to the width and swaps the page only when
 * the item really changes. The user menu is a coroutine that awaits the popup's choice, then runs
 * contact, feedback or logout, while the agreement and update-check entries act with the menu
 * still open. The first paint queues the workspace sync, the bubble warm-up and the reminder card.
 */
#include "screens/main_navigation/main_navigation_screen.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "screens/main_navigation/navigation_pages.h"
#include "screens/main_navigation/update_card_corner.h"
#include "screens/main_navigation/user_menu_anchor.h"
#include "screens/sidebar/sidebar.h"
#include "services/startup/startup_trace.h"
#include "services/update/update_notifier.h"
#include "ui/dialogs/dialog.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/app_logo.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/text_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Chat and case chat both count as the chat pages, as in the controller.
bool isChatItem(NavigationItem item) { return item == NavigationItem::chat || item == NavigationItem::caseChat; }

class ContactDialog : public ui::DialogShell {
public:
    explicit ContactDialog(QWidget *parent = nullptr) : ui::DialogShell(options(), parent)
    {
        setObjectName(QStringLiteral("contactDialog"));
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(24, 0, 24, 24);
        column->setSpacing(12);
        auto *box = new QLabel(body);
        box->setObjectName(QStringLiteral("contactQr"));
        box->setFixedSize(210, 210);
        box->setAlignment(Qt::AlignCenter);
        ui::setTextRole(box, {theme::font::ui(theme::font::kBody), theme::palette::textHint},
                        {.border = theme::palette::border, .radius = 8});
        // If the image fails to load, the box shows a text message instead. A loaded image is
        // scaled to fit within 200 pixels inside the 210-pixel bordered box.
        const QPixmap qr(QStringLiteral(":/assets/contact_qr.png"));
        if (qr.isNull())
            box->setText(QStringLiteral("二维码加载失败"));
        else
            box->setPixmap(qr.scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        column->addWidget(box, 0, Qt::AlignHCenter);
        auto *note = new QLabel(QStringLiteral("微信扫码，获取专属客服"), body);
        note->setAlignment(Qt::AlignCenter);
        ui::setTextRole(note, {theme::font::ui(14), theme::palette::textDark});
        column->addWidget(note);
        setBody(body);
    }
    static ui::DialogOptions options()
    {
        ui::DialogOptions o;
        o.width = 300;
        o.showDivider = false;
        return o;
    }
};

// The header row is a widget action parented to the menu. The logo is drawn at the menu's device
// pixel ratio.
QWidgetAction *menuHeader(const QString &userName, QWidget *parent)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    auto *logo = new QLabel(header);
    logo->setFixedSize(theme::shell::kUserMenuLogoSize, theme::shell::kUserMenuLogoSize);
    logo->setPixmap(
        ui::appLogo(theme::shell::kUserMenuLogoSize, parent->devicePixelRatioF(), theme::metrics::kRadiusSmall));
    row->addWidget(logo);
    auto *name = new QLabel(userName, header);
    name->setFont(theme::font::ui(14, QFont::Medium));
    row->addWidget(name, 1);
    auto *action = new QWidgetAction(parent);
    action->setDefaultWidget(header);
    return action;
}

} // namespace

MainNavigationScreen::MainNavigationScreen(Callback onLogout, Callback onExitForUpdate, MainNavigationServices services,
                                           QWidget *parent)
    : QWidget(parent), m_onExitForUpdate(std::move(onExitForUpdate))
{
    setObjectName(QStringLiteral("mainNavigationScreen"));
    // The controller is made first because the user menu reads its name right away.
    m_controller = new MainNavigationController(std::move(onLogout), std::move(services), this);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_userMenu = new UserMenuAnchor;
    m_userMenu->setUserName(m_controller->userName());
    connect(m_controller, &MainNavigationController::userNameChanged, m_userMenu, &UserMenuAnchor::setUserName);
    // A click while the menu is already open does not open a second one.
    connect(m_userMenu, &QAbstractButton::clicked, this, [this] {
        if (!m_userMenuOpen)
            async::detach(openUserMenu(), QStringLiteral("[UserMenu]"));
    });
    // The sidebar's toggle flips the visibility flag. It starts collapsed when the flag is false.
    m_sidebar = new Sidebar(
        m_userMenu, [] { sidebarVisibleProvider().update([](const bool &v) { return !v; }); },
        !sidebarVisibleProvider().value(), this);
    m_row->addWidget(m_sidebar);
    startup_trace::mark(QStringLiteral("主框架 侧边栏"));
    m_updateCards = new UpdateCardCorner(this);
    connect(m_updateCards, &UpdateCardCorner::placed, this, [this] {
        // The anchor is marked covered only when the visible card corner overlaps it. Nothing
        // happens while the anchor is not inside this frame.
        if (!isAncestorOf(m_userMenu))
            return;
        const QRect anchor(m_userMenu->mapTo(this, QPoint(0, 0)), m_userMenu->size());
        m_userMenu->setCovered(m_updateCards->isVisible() && m_updateCards->geometry().intersects(anchor));
    });
    // The reminder card is hidden until an update is offered: it is built
    // after the first frame, or at once when the offer comes before it.
    watch(updateStateProvider, this, [this](const UpdateState &state) {
        if (state.showReminder)
            addReminderCard();
    });
    // The queue re-runs render on changes to either provider.
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(currentNavigationProvider, sidebarVisibleProvider);
    m_controller->start();
    // One render now gives the frame its first page before any provider changes.
    render();
    startup_trace::mark(QStringLiteral("主框架 页面"));
}

Sidebar *MainNavigationScreen::sidebar() const { return m_sidebar.data(); }

QList<QFont> MainNavigationScreen::firstScreenFaces()
{
    using theme::font::ui;
    // Navigation rows (the selected one medium, as the chat title), captions
    // and chips, small buttons, times and the version, the app's name, the
    // empty chat page's heading.
    return {ui(14),
            ui(14, QFont::Medium),
            ui(12),
            ui(12, QFont::DemiBold),
            ui(11),
            ui(16, QFont::DemiBold),
            ui(22, QFont::DemiBold)};
}

void MainNavigationScreen::addReminderCard()
{
    // Both the update-state watch and the first paint call this, and the flag lets the card be
    // built once.
    if (m_reminderAdded)
        return;
    m_reminderAdded = true;
    if (const auto &makeReminder = m_controller->services().makeUpdateReminderCard)
        m_updateCards->setReminderCard(makeReminder(m_onExitForUpdate, m_updateCards));
}

MainNavigationScreen::~MainNavigationScreen()
{
    if (m_sidebar)
        delete m_sidebar.data();
    delete m_userMenu;
}

void MainNavigationScreen::render()
{
    // Until the frame is given its size its width says nothing: deciding on it
    // would build the sidebar collapsed only to build it again at the real width.
    if (testAttribute(Qt::WA_Resized) || isVisible()) {
        // Below kSidebarMinWindowWidth the sidebar is hidden. At or above it, the sidebar expands
        // only if the visibility flag is also set.
        const bool wide = width() >= theme::shell::kSidebarMinWindowWidth;
        const bool expanded = sidebarVisibleProvider().value() && wide;
        m_sidebar->setVisible(wide);
        m_sidebar->setCollapsed(!expanded);
    }

    const NavigationItem item = currentNavigationProvider().value();
    // This is called on every render, and the controller returns early when the item has not
    // changed.
    m_controller->scheduleTaskSessionRecycleIfNeeded(item);
    // Moving between chat and caseChat keeps the same chat page and only records the new item.
    const bool keepChatHost = m_pageItem && isChatItem(*m_pageItem) && isChatItem(item);
    if (m_pageItem == item || keepChatHost) {
        m_pageItem = item;
        return;
    }
    m_pageItem = item;
    if (m_page) {
        m_row->removeWidget(m_page);
        // The old page is deleted later so that a call still running inside it can return.
        m_page->deleteLater();
    }
    m_page = buildPage(item);
    m_row->addWidget(m_page, 1);
    // A new page stacks above its older siblings: the update cards stay on top.
    m_updateCards->raise();
}

QWidget *MainNavigationScreen::buildPage(NavigationItem item) { return buildNavigationPage(item, this); }

void MainNavigationScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // render runs after the base handler, so width() already holds the new size.
    render();
}

bool MainNavigationScreen::event(QEvent *event)
{
    // On the first paint only, the workspace sync and the bubble warm-up are queued on a zero
    // timer, so they run after this paint has been handled.
    if (event->type() == QEvent::Paint && !m_firstFrameSeen) {
        m_firstFrameSeen = true;
        startup_trace::mark(QStringLiteral("主框架 首帧"));
        QPointer<MainNavigationController> controller(m_controller);
        QTimer::singleShot(0, this, [controller] {
            if (controller)
                async::detach(controller->syncLumeoWorkspace(selectedCaseIdProvider().value()),
                              QStringLiteral("[Lumeo]"));
            // After the frame is up, before any reply can stream.
            ChatMessageBubble::warmUp();
        });
        // The reminder card is queued separately, and addReminderCard ignores a second call.
        QTimer::singleShot(0, this, [this] { addReminderCard(); });
    }
    return QWidget::event(event);
}

QCoro::Task<> MainNavigationScreen::openUserMenu()
{
    QPointer<MainNavigationScreen> self(this);
    // The flag is set before the await, so clicks during the menu's life are ignored until it
    // closes.
    m_userMenuOpen = true;
    m_userMenu->setMenuOpen(true);
    // The refresh runs alongside the menu. The header shows the name known now, and a newer name
    // reaches the anchor through userNameChanged.
    async::detach(m_controller->refreshUserInfoForMenu(), QStringLiteral("[UserMenu]"));
    QPointer<ui::PopupMenu> menu = new ui::PopupMenu(this);
    menu->setObjectName(QStringLiteral("userMenu"));
    menu->setWidthRange(theme::shell::kUserMenuWidth, theme::shell::kUserMenuWidth);
    menu->setMaximumHeight(theme::shell::kUserMenuMaxHeight);
    menu->addAction(menuHeader(m_controller->userName(), menu));
    menu->addSeparator();
    menu->addEntry(QStringLiteral("联系我们"), QStringLiteral("contact"), "support_agent_outlined"_icon);
    // The agreement opens in the browser with the menu left open; a second
    // "检查更新" while the check card shows does nothing, the menu included.
    menu->addStayOpenEntry(QStringLiteral("用户协议"), "policy_outlined"_icon, [this] { openUserAgreement(); });
    menu->addStayOpenEntry(QStringLiteral("检查更新"), "system_update_outlined"_icon,
                           [this, menu] { checkForUpdates(menu); });
    menu->addEntry(QStringLiteral("意见反馈"), QStringLiteral("feedback"), "feedback_outlined"_icon);
    if (m_controller->isLoggingOut())
        menu->addBusyEntry(QStringLiteral("退出中..."));
    else
        menu->addEntry(QStringLiteral("退出登录"), QStringLiteral("logout"), "logout"_icon);
    // Where it does not fit below the name, it opens above it, clear of the
    // name: a second click there closes the menu.
    auto opened = ui::openMenu(menu.data(), m_userMenu->mapToGlobal(QPoint(0, 16)),
                               QRect(m_userMenu->mapToGlobal(QPoint(0, 0)), m_userMenu->size()));
    // The menu is deleted after the choice if it still exists. Members are touched only after the
    // self check.
    const ui::DialogResult<QVariant> chosen = co_await std::move(opened);
    if (menu)
        menu->deleteLater();
    if (!self)
        co_return;
    m_userMenuOpen = false;
    m_userMenu->setMenuOpen(false);
    // A dismissed menu or an entry with no value does nothing.
    if (!chosen.answered() || !chosen.value)
        co_return;
    const QString action = chosen.value->toString();
    if (action == QLatin1String("contact")) {
        showContactDialog();
    } else if (action == QLatin1String("feedback")) {
        // Awaiting the dialog makes this coroutine end only when the feedback dialog closes.
        auto showing = showFeedbackDialog();
        co_await std::move(showing);
    } else if (action == QLatin1String("logout")) {
        auto loggingOut = m_controller->handleLogout();
        co_await std::move(loggingOut);
    }
}

void MainNavigationScreen::showContactDialog()
{
    auto showing = ui::showDialog(this, static_cast<ui::DialogShell *>(new ContactDialog));
    // The wrapper awaits the dialog and discards its status, so detach can hold a plain task.
    async::detach([](QCoro::Task<ui::DialogStatus> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(showing)),
                  QStringLiteral("[UserMenu]"));
}

void MainNavigationScreen::openUserAgreement()
{
    const auto &openUrl = m_controller->services().openUrl;
    // A missing opener, or one that returns false, shows the failure message for 4000 ms.
    if (!openUrl || !openUrl(QUrl(EnvConfig::userAgreementUrl())))
        snackBarHostProvider().get().showMessage(QStringLiteral("无法打开用户协议"), 4000);
}

void MainNavigationScreen::checkForUpdates(QWidget *menu)
{
    // While a check card is open, a second request does nothing and the menu stays open.
    if (m_showUpdateCheck)
        return;
    if (menu)
        menu->close();
    const auto &makeCard = m_controller->services().makeUpdateCheckCard;
    if (!makeCard) {
        AppLogger::info(QStringLiteral("[UserMenu] 检查更新暂不可用"));
        return;
    }
    QPointer<MainNavigationScreen> self(this);
    m_showUpdateCheck = true;
    // The card may call onClose while makeCard is still running. That clears m_showUpdateCheck,
    // which the check below catches.
    QWidget *card = makeCard(
        [self] {
            if (!self || !self->m_showUpdateCheck)
                return;
            self->m_showUpdateCheck = false;
            self->m_updateCards->setCheckCard(nullptr);
        },
        m_updateCards);
    // A missing card, or one already finished, resets the flag, and a finished card is deleted.
    if (!card || !m_showUpdateCheck) {
        // No card, or it was done before it could show.
        m_showUpdateCheck = false;
        if (card)
            card->deleteLater();
        return;
    }
    m_updateCards->setCheckCard(card);
}

QCoro::Task<> MainNavigationScreen::showFeedbackDialog()
{
    // The function is copied before use. If it is empty, the entry only logs.
    const auto show = m_controller->services().showFeedbackDialog;
    if (!show) {
        AppLogger::info(QStringLiteral("[UserMenu] 意见反馈暂不可用"));
        co_return;
    }
    auto showing = show(this);
    co_await std::move(showing);
}
