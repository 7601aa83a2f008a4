/*
 * Switches the root widget among the bootstrap, checking, login and main pages as the controller's
 * state provider changes. The pages sit in a stacked layout that keeps only the current one alive.
 * render rebuilds a page only when the root state differs from the one last shown. Bootstrapping
 * is the exception: it keeps its view and passes progress and retry to it on every value. Page
 * callbacks and the first-paint timer hold the controller through QPointer, so they do nothing
 * once it has been deleted.
 */
#include "screens/app_root_view.h"

#include "core/state/watch.h"
#include "features/auth/ui/login_view.h"
#include "features/bootstrap/ui/runtime_bootstrap_view.h"
#include "screens/main_navigation/main_navigation_screen.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/spinner.h"

#include <QEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The login screen's success callback: the root controller may be gone by the
// time a login completes.
QCoro::Task<> finishLogin(QPointer<AppRootController> controller)
{
    // The QPointer is null if the controller was deleted while the login ran, and then the
    // completion does nothing.
    if (controller)
        co_await controller->handleLoginSuccess();
}

} // namespace

AppRootView::AppRootView(AppRootController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("appRootView"));
    // With the view as its Qt parent, the controller is deleted with the view. This is why
    // callbacks that may outlive either one capture it as a QPointer.
    controller->setParent(this);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // At once, not on the next turn: the page changes in the step its state
    // does, and the controller writes a step as one value, so one render.
    watch(controller->stateProvider(), this, [this](const AppRootState &state) { render(state); });
}

QWidget *AppRootView::currentPage() const { return m_page.data(); }

void AppRootView::render(const AppRootState &shown)
{
    const RootState state = shown.root;
    // Repeated bootstrapping values keep the same view. A new one is built only when it is gone or
    // another page has replaced it. Every value still reaches setInputs, so progress updates skip
    // the m_shownState check below.
    if (state == RootState::bootstrapping) {
        if (!m_bootstrapView || m_page != m_bootstrapView) {
            m_bootstrapView = new RuntimeBootstrapView(this);
            m_bootstrapView->setObjectName(QStringLiteral("runtimeBootstrapView"));
            showPage(m_bootstrapView);
        }
        QPointer<AppRootController> controller(m_controller);
        std::function<void()> retry;
        // The retry callback stays empty while a bootstrap run is in progress, so retry is offered
        // only once a run has ended.
        if (!shown.bootstrapRunning)
            retry = [controller] {
                if (controller)
                    controller->runBootstrap();
            };
        m_bootstrapView->setInputs(shown.bootstrapProgress, retry);
        // Recording bootstrapping makes the next state, for example signedIn, differ from the
        // shown one, so its page gets built.
        m_shownState = state;
        return;
    }
    // Two signedOut values in a row keep the existing login page instead of building a fresh one.
    if (m_shownState == state)
        return;
    m_shownState = state;
    switch (state) {
    case RootState::checking:
        showPage(buildCheckingPage());
        break;
    case RootState::signedOut:
        showPage(buildLoginPage());
        break;
    case RootState::signedIn:
        showPage(buildMainPage());
        break;
    // This case is never reached, because bootstrapping returned above. It is listed so the switch
    // names this value too.
    case RootState::bootstrapping:
        break;
    }
    // The application view carries the snack-bar host, its message above the
    // new page (the expiry's message is shown before the login page is).
    snackBarHostProvider().get().attach(this);
}

// The new page is added and made current before the old one leaves, so the stack never shows an
// empty slot. deleteLater lets a call still running inside the old page, such as the login
// callback that caused this state change, return before the page is destroyed. Passing the page
// already shown only re-selects it.
void AppRootView::showPage(QWidget *page)
{
    QPointer<QWidget> previous = m_page;
    m_page = page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (previous && previous != page) {
        m_stack->removeWidget(previous);
        previous->deleteLater();
    }
}

QWidget *AppRootView::buildCheckingPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("loginCheckPage"));
    auto *layout = new QVBoxLayout(page);
    auto *spinner = new ui::Spinner(theme::metrics::kIconLarge + 8, page);
    layout->addStretch();
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

QWidget *AppRootView::buildLoginPage()
{
    // The page names itself "loginScreen".
    QPointer<AppRootController> controller(m_controller);
    // LoginView gets a callback that builds the finishLogin task, with its own QPointer copy of
    // the controller.
    return new LoginView([controller] { return finishLogin(controller); }, this);
}

QWidget *AppRootView::buildMainPage()
{
    QPointer<AppRootController> controller(m_controller);
    return new MainNavigationScreen(
        [controller]() -> QCoro::Task<> {
            if (controller)
                co_await controller->handleLogoutSuccess();
        },
        [controller]() -> QCoro::Task<> {
            if (controller)
                co_await controller->exitAppForUpdate();
        },
        MainNavigationServices::defaults(), this);
}

bool AppRootView::event(QEvent *event)
{
    // Only the first paint acts. The zero timer runs the window restore on a later event-loop
    // turn, after this paint has been handled, and m_firstFrameSeen stops later paints from asking
    // again.
    if (event->type() == QEvent::Paint && !m_firstFrameSeen) {
        m_firstFrameSeen = true;
        QPointer<AppRootController> controller(m_controller);
        QTimer::singleShot(0, this, [controller] {
            if (controller)
                controller->restoreWindowAndReveal();
        });
    }
    return QWidget::event(event);
}
