#include "features/embedded_web/engine/embedded_web_screen.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "features/embedded_web/engine/embedded_web_view_registry.h"
#include "features/embedded_web/services/embedded_web_local_storage.h"
#include "ui/dialogs/file_picker.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/theme.h"
#include "ui/look/window_compositing.h"
#include "ui/shell/shell_providers.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/shell/window_overlays.h"
#include "ui/widgets/spinner.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {

constexpr std::chrono::milliseconds kLoadTimeout{20000};
// The overlay's indicator and the menu's rows.
constexpr int kSpinnerDiameter = 36;
constexpr qreal kSpinnerStroke = 4;
constexpr int kMenuEntryHeight = 48;
// The live page comes back this long after the last overlay over it closed:
// a menu whose entry opens a dialog closes a few turns before it opens.
constexpr std::chrono::milliseconds kUncoverDelay{50};

// One profile for every embedded page, kept in memory only: the login placed
// in local storage must not end up in a file on disk.
QWebEngineProfile *embeddedWebProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile)
        profile = new QWebEngineProfile(qApp);
    return profile;
}

// The channel's JavaScript client, shipped inside the web engine.
QString channelLibrary()
{
    static const QString source = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

// What the page's script reaches: one method for every handler.
class EmbeddedWebBridge : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(const QString &name, const Json &arguments)>;
    EmbeddedWebBridge(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {}

    Q_INVOKABLE bool callHandler(const QString &name, const QJsonArray &arguments)
    {
        const std::optional<Json> parsed = json::parse(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        return m_handler(name, parsed ? *parsed : Json::array());
    }

private:
    Handler m_handler;
};

// The first address a window opened by the page would show; the view loads it itself.
class PopupCatcher : public QWebEnginePage {
    Q_OBJECT
public:
    PopupCatcher(QWebEngineProfile *profile, std::function<void(const QUrl &)> open, QObject *parent)
        : QWebEnginePage(profile, parent), m_open(std::move(open))
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && m_open) {
            auto open = std::exchange(m_open, nullptr);
            open(url);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(const QUrl &)> m_open;
};

class EmbeddedWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    std::function<void(const QUrl &)> onBlobNavigation;
    std::function<void(const QUrl &)> onPopup;

    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (url.scheme() == QLatin1String("blob")) {
            if (onBlobNavigation)
                onBlobNavigation(url);
            return false;
        }
        return true;
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        if (!onPopup)
            return nullptr;
        QPointer<EmbeddedWebPage> self(this);
        return new PopupCatcher(
            profile(),
            [self](const QUrl &url) {
                if (self && self->onPopup)
                    self->onPopup(url);
            },
            this);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int,
                                  const QString &) override
    {
        if (level == ErrorMessageLevel && message.startsWith(QLatin1String("[EmbeddedWeb]")))
            AppLogger::error(message);
    }
};

// Holds the view's window (and the loading indicator's) inside the page; its
// owner places them whenever it is resized. A plain window in between: a
// widget's window set straight under another widget's window would hand its
// focus and keys to that outer window (Qt treats it as a part of it), so
// typing would never reach the page.
class SurfaceHolder : public QWindow {
public:
    explicit SurfaceHolder(std::function<void()> place) : m_place(std::move(place)) { create(); }

protected:
    void resizeEvent(QResizeEvent *) override { m_place(); }

private:
    std::function<void()> m_place;
};

QWebEngineScript documentStartScript(const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

EmbeddedWebScreen::EmbeddedWebScreen(QString url, embedded_web::LocalStorageItems extraItems,
                                     EmbeddedWebPopupPolicy popupPolicy, QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_origin(embedded_web::webOrigin(QUrl(EnvConfig::webHost()))),
      m_popupPolicy(popupPolicy)
{
    setObjectName(QStringLiteral("embeddedWebScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("EmbeddedWebScreen { background: %1; }").arg(theme::palette::white.css()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // The indicator lies over the view; clicks pass through to the page.
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("embeddedWebLoadingOverlay"));
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->setAutoFillBackground(true);
    QPalette overlayPalette = m_overlay->palette();
    overlayPalette.setColor(QPalette::Window, theme::palette::white);
    m_overlay->setPalette(overlayPalette);
    auto *centre = new QGridLayout(m_overlay);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new ui::Spinner(kSpinnerDiameter, m_overlay);
    spinner->setColor(theme::palette::primary);
    spinner->setStrokeWidth(kSpinnerStroke);
    centre->addWidget(spinner, 0, 0, Qt::AlignCenter);

    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    m_watchdog->setInterval(kLoadTimeout);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        AppLogger::warning(QStringLiteral("[EmbeddedWeb] 加载超时，强制关闭加载遮罩: ") + m_url);
        endLoading();
    });

    // The page as it showed when an overlay came over it, drawn in the
    // application's window in the view's place.
    m_still = new QLabel(this);
    m_still->setObjectName(QStringLiteral("embeddedWebPagePicture"));
    m_still->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_still->setAutoFillBackground(true);
    m_still->setPalette(overlayPalette);
    m_still->hide();
    m_uncover = new QTimer(this);
    m_uncover->setSingleShot(true);
    m_uncover->setInterval(kUncoverDelay);
    connect(m_uncover, &QTimer::timeout, this, &EmbeddedWebScreen::uncover);
    m_overlaysWatch = connect(&windowOverlaysProvider().get(), &ui::WindowOverlays::changed, this,
                              &EmbeddedWebScreen::followOverlays);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &EmbeddedWebScreen::followPageFocus);
    followOverlays();

    m_savePicker = [](QWidget *owner, QString title, QString proposedName) {
        return file_picker::saveFile(owner, std::move(title), std::move(proposedName), QString());
    };
    async::detach(prepare(std::move(extraItems)), QStringLiteral("[EmbeddedWeb] 准备网页"));
}

EmbeddedWebScreen::~EmbeddedWebScreen()
{
    // A menu of this screen going with it changes the overlays.
    disconnect(m_overlaysWatch);
    m_watchdog->stop();
    if (m_page) {
        embeddedWebViewRegistryProvider().get().unregisterPage(m_page);
        // The view lets go of the page first; then the page goes, so nothing
        // it reports reaches a half-destroyed screen.
        delete m_view;
        delete m_page;
    }
    // Before the container, which deletes the window holding the view's
    // (and the indicator's, once it is a window of its own).
    delete m_surface;
    if (m_overlay->isWindow())
        delete m_overlay;
}

void EmbeddedWebScreen::setSaveFilePicker(SaveFilePicker picker) { m_savePicker = std::move(picker); }

void EmbeddedWebScreen::setLoadTimeoutForTesting(std::chrono::milliseconds timeout)
{
    m_watchdog->setInterval(timeout);
    if (m_watchdog->isActive())
        m_watchdog->start();
}

void EmbeddedWebScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Until the view's window takes it, the indicator covers the screen.
    if (m_overlay->parentWidget() == this)
        m_overlay->setGeometry(rect());
    m_still->setGeometry(rect());
}

// The view's window fills its holder, the indicator's lies at its centre.
// Being widgets' windows of their own, they would otherwise keep, on each
// showing, the place they had before.
void EmbeddedWebScreen::placeSurface()
{
    if (!m_surface || !m_container)
        return;
    const QRect area(QPoint(0, 0), m_container->size());
    m_surface->setGeometry(area);
    if (m_overlay->isWindow()) {
        QRect indicator(QPoint(0, 0), m_overlay->size());
        indicator.moveCenter(area.center());
        m_overlay->setGeometry(indicator);
    }
    cutOutFloatingOverlays();
}

void EmbeddedWebScreen::followOverlays()
{
    if (windowOverlaysProvider().get().covering()) {
        m_uncover->stop();
        cover();
    } else if (m_covered && !m_uncover->isActive()) {
        m_uncover->start();
    }
    cutOutFloatingOverlays();
}

// The application draws its overlays in its window, under the view's: while
// one covers the page, the view's window is hidden (taking its keyboard
// focus with it) and a picture of the page shows in its place, under the
// overlay's dimming.
void EmbeddedWebScreen::cover()
{
    if (m_covered)
        return;
    m_covered = true;
    if (!m_container)
        return; // no window of the view yet: it is made hidden
    const bool shown = m_container->isVisible() && m_surface->isVisible();
    m_still->setPixmap(shown ? m_surface->grab() : QPixmap());
    m_still->setGeometry(rect());
    m_still->raise();
    m_still->show();
    withoutFlash([this] { m_container->hide(); });
}

void EmbeddedWebScreen::uncover()
{
    if (!m_covered)
        return;
    m_covered = false;
    if (!m_container)
        return;
    withoutFlash([this] { m_container->show(); });
    m_still->hide();
    m_still->clear();
    if (hasFocus())
        handKeysToPage();
}

// While the page's window has the keys, this screen stands for it in the
// application's window: the keys come back here after an overlay, and go on
// to the page from here.
void EmbeddedWebScreen::followPageFocus(QWindow *focusWindow)
{
    if (m_surface && focusWindow && focusWindow == m_surface->windowHandle())
        windowOverlaysProvider().get().noteKeysTaken(this);
}

void EmbeddedWebScreen::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // After the event that brought them: a click on another widget takes them.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus())
            handKeysToPage();
    });
}

void EmbeddedWebScreen::handKeysToPage()
{
    if (m_covered || !m_surface || !m_surface->isVisible() || !QGuiApplication::focusWindow())
        return;
    if (QWindow *page = m_surface->windowHandle(); page && QGuiApplication::focusWindow() != page)
        page->requestActivate();
}

// A floating overlay (a snack bar, a card) shows through a hole in the
// view's window, where input reaches it too; the page stays in use around it.
void EmbeddedWebScreen::cutOutFloatingOverlays()
{
    if (!m_holder || !m_container)
        return;
    const QRect area(QPoint(0, 0), m_container->size());
    const QRegion hole =
        windowOverlaysProvider().get().floatingArea().translated(-m_container->mapToGlobal(QPoint(0, 0))) & area;
    const QRegion shown = hole.isEmpty() ? QRegion() : QRegion(area) - hole;
    if (shown != m_holder->mask())
        withoutFlash([this, shown] { m_holder->setMask(shown); });
}

// Where `change` lets the application's window or the view's show through
// the other, that window keeps what showed there until it draws, instead of
// a flash of its background: the page's picture stays until the live page
// draws, the page until the picture or the overlay is drawn. The X server
// takes the steps in turn; the application's window fills with white again
// afterwards (for parts of it a resize uncovers), the view's windows, once
// they have shown the page, keep what shows.
void EmbeddedWebScreen::withoutFlash(const std::function<void()> &change)
{
    QWindow *frame = window()->windowHandle();
    ui::leaveUndrawnWindowAsIs(frame);
    if (m_surface && m_surface->isVisible()) {
        ui::leaveUndrawnWindowAsIs(m_holder);
        ui::leaveUndrawnWindowAsIs(m_surface->windowHandle());
    }
    change();
    ui::fillUndrawnWindowWith(frame, theme::palette::white);
}

void EmbeddedWebScreen::showSurface()
{
    if (!m_surface || !m_container || !m_holder || m_surface->isVisible())
        return;
    placeSurface();
    // Its window is made now, at the size it is shown at. The view draws
    // through the graphics card, whose buffers take the window's size when
    // they are made: a window grown after that shows a black band for a
    // frame (the old buffer, its size rounded up).
    m_surface->winId();
    m_surface->windowHandle()->setParent(m_holder);
    // Until the view's first frame, the page's white instead of black.
    ui::fillUndrawnWindowWith(m_surface->windowHandle(), theme::palette::white);
    m_surface->show();
    // The indicator's window above it (made after it, so it lies on top).
    m_overlay->winId();
    m_overlay->windowHandle()->setParent(m_holder);
    ui::fillUndrawnWindowWith(m_overlay->windowHandle(), theme::palette::white);
    placeSurface();
    showOverlay();
}

void EmbeddedWebScreen::showOverlay()
{
    // A window of its own shows only once it lies in the holder, never as a
    // window of the desktop.
    if (m_overlay->isWindow() && !(m_surface && m_surface->isVisible()))
        return;
    m_overlay->setVisible(m_loading);
    if (m_loading && m_overlay->isWindow())
        m_overlay->windowHandle()->raise();
}

bool EmbeddedWebScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_container) {
        // Before the container shows the window: its first showing takes this place.
        const QEvent::Type type = event->type();
        if (type == QEvent::Show)
            showSurface();
        if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
            placeSurface();
        return QWidget::eventFilter(watched, event);
    }
    // A click into the page gives it the keys. Qt asks for them only when
    // its window did not have them; a window manager that activates the
    // outer window for the click takes them away even then.
    if (event->type() == QEvent::MouseButtonPress)
        QTimer::singleShot(0, this, &EmbeddedWebScreen::handKeysToPage);
    if (watched == m_view && event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    // Control (or Meta) with the wheel neither zooms nor scrolls the page.
    if (event->type() == QEvent::Wheel &&
        (static_cast<QWheelEvent *>(event)->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return true;
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> EmbeddedWebScreen::prepare(embedded_web::LocalStorageItems extraItems)
{
    QPointer<EmbeddedWebScreen> self(this);
    embedded_web::LocalStorageItems items = co_await embedded_web::readDefaultLocalStorageItems();
    if (!self)
        co_return;
    items.append(extraItems);
    m_userScripts = {
        embedded_web::bridgeScript(m_origin, channelLibrary()),
        embedded_web::localStorageScript(items, embedded_web::loginLocalStorageKeys(), m_origin),
        embedded_web::zoomLockScript(),
        embedded_web::pageRestoreBridgeScript(),
        embedded_web::contextMenuBridgeScript(),
        embedded_web::blobDownloadBridgeScript(),
    };
    m_preparing = false;
    createWebView();
    startWatchdog();
    Q_EMIT prepared();
}

void EmbeddedWebScreen::createWebView()
{
    auto *page = new EmbeddedWebPage(embeddedWebProfile(), this);
    m_page = page;
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->setZoomFactor(1.0);

    static const char *const names[] = {"bridge",      "localStorage", "zoomLock",
                                        "pageRestore", "contextMenu",  "blobDownload"};
    for (int i = 0; i < m_userScripts.size(); ++i)
        page->scripts().insert(documentStartScript(QString::fromLatin1(names[i]), m_userScripts[i]));

    m_channel = new QWebChannel(page);
    m_channel->registerObject(
        QStringLiteral("orvantaBridge"),
        new EmbeddedWebBridge(
            [this](const QString &name, const Json &arguments) { return handleCall(name, arguments); }, m_channel));
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    page->onBlobNavigation = [this](const QUrl &url) { handleBlobNavigation(url); };
    if (m_popupPolicy == EmbeddedWebPopupPolicy::sameWindow)
        page->onPopup = [this](const QUrl &url) {
            if (url.scheme() == QLatin1String("blob"))
                handleBlobNavigation(url);
            else if (m_page)
                m_page->load(url);
        };
    connect(page, &QWebEnginePage::loadStarted, this, &EmbeddedWebScreen::beginLoading);
    connect(page, &QWebEnginePage::loadProgress, this, [this](int progress) {
        if (progress > 99)
            endLoading();
    });
    connect(page, &QWebEnginePage::loadFinished, this, &EmbeddedWebScreen::pageLoadFinished);

    // The view draws through the graphics card, and a native window that
    // shows such a widget has to be made for it: put into the main window,
    // the view would make Qt destroy that window and make it anew (a new
    // window to the desktop, a black moment, its maximized state lost). So
    // the view has a window of its own, made for it and set into this screen
    // as a child window.
    m_surface = new QWidget;
    m_surface->setObjectName(QStringLiteral("embeddedWebSurface"));
    m_surface->setAttribute(Qt::WA_StyledBackground);
    m_surface->setStyleSheet(
        QStringLiteral("#embeddedWebSurface { background: %1; }").arg(theme::palette::white.css()));
    auto *stack = new QGridLayout(m_surface);
    stack->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(m_surface);
    m_view->setObjectName(QStringLiteral("embeddedWebView"));
    // The page's own menu is replaced by ours (through the bridge).
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setPage(page);
    stack->addWidget(m_view, 0, 0);
    // The indicator turns in a small window of its own above the view's
    // (white: a child window cannot show what lies under it). Drawn in the
    // view's window, each of its frames had that whole window composed again
    // through the graphics card: where the card is emulated in software, that
    // took most of the processor while the page loaded, and held the page's
    // first frame back by seconds on a busy machine.
    m_overlay->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                      Qt::WindowTransparentForInput);
    m_overlay->setFixedSize(kSpinnerDiameter, kSpinnerDiameter);
    embeddedWebViewRegistryProvider().get().registerPage(page);
    page->load(QUrl(m_url));
    m_holder = new SurfaceHolder([screen = QPointer<EmbeddedWebScreen>(this)] {
        if (screen)
            screen->placeSurface();
    });
    ui::fillUndrawnWindowWith(m_holder, theme::palette::white);
    m_container = QWidget::createWindowContainer(m_holder, this);
    m_container->setObjectName(QStringLiteral("embeddedWebSurfaceContainer"));
    m_container->installEventFilter(this);
    layout()->addWidget(m_container);
    if (m_covered) {
        // Under an overlay already: shown when it closes.
        m_covered = false;
        cover();
    }
    // The view's window is made and shown with its container (the view's
    // drawing widget exists once the page loads, so it is made for it): a
    // screen not shown yet has no size of its own.
    layout()->activate();
    if (m_container->isVisible())
        showSurface();
    // The wheel reaches the page through the view's inner widgets.
    m_view->installEventFilter(this);
    for (QWidget *inner : m_view->findChildren<QWidget *>())
        inner->installEventFilter(this);
}

void EmbeddedWebScreen::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    showOverlay();
    Q_EMIT loadingChanged(loading);
}

void EmbeddedWebScreen::startWatchdog() { m_watchdog->start(); }

void EmbeddedWebScreen::beginLoading()
{
    setLoading(true);
    startWatchdog();
}

void EmbeddedWebScreen::endLoading()
{
    m_watchdog->stop();
    setLoading(false);
}

void EmbeddedWebScreen::pageLoadFinished()
{
    if (!m_page)
        return;
    // A page that replaced its document keeps the zoom lock and the blob
    // bridge: both run again (once-flags make that harmless). Failures are ignored.
    auto pending = std::make_shared<int>(2);
    QPointer<EmbeddedWebScreen> self(this);
    auto done = [self, pending](const QVariant &) {
        if (--*pending == 0 && self)
            self->endLoading();
    };
    m_page->runJavaScript(embedded_web::zoomLockScript(), QWebEngineScript::MainWorld, done);
    m_page->runJavaScript(embedded_web::blobDownloadBridgeScript(), QWebEngineScript::MainWorld, done);
}

bool EmbeddedWebScreen::handleCall(const QString &name, const Json &arguments)
{
    // Only the configured host's pages speak for the application.
    if (!m_page || m_origin.isEmpty() || embedded_web::webOrigin(m_page->url()) != m_origin) {
        AppLogger::debug(QStringLiteral("[EmbeddedWeb] 忽略非本站页面的调用: ") + name);
        return false;
    }
    const Json argument = arguments.is_array() && !arguments.empty() ? arguments.front() : Json();
    if (name == QLatin1String(embedded_web::kAuthExpired)) {
        embedded_web::reportAuthExpired();
        return true;
    }
    if (name == QLatin1String(embedded_web::kPageRestored)) {
        endLoading();
        return true;
    }
    if (name == QLatin1String(embedded_web::kContextMenu)) {
        const auto request = embedded_web::ContextMenuRequest::fromArgument(argument);
        if (!request || m_contextMenuOpen || !m_view)
            return false;
        async::detach(showContextMenu(*request), QStringLiteral("[EmbeddedWeb] 右键菜单"));
        return true;
    }
    if (name == QLatin1String(embedded_web::kDownloadFile)) {
        const auto request = embedded_web::DownloadRequest::fromArgument(argument);
        if (!request)
            return false;
        async::detach(saveDownload(*request), QStringLiteral("[EmbeddedWeb] 保存文件"));
        return true;
    }
    return false;
}

QCoro::Task<> EmbeddedWebScreen::saveDownload(embedded_web::DownloadRequest request)
{
    QPointer<EmbeddedWebScreen> self(this);
    const std::optional<QByteArray> bytes = request.bytes();
    if (!bytes) {
        AppLogger::error(QStringLiteral("[EmbeddedWeb] 保存文件失败"), QStringLiteral("文件内容不是有效的 Base64"));
        snackBarHostProvider().get().showMessage(QStringLiteral("保存文件失败"), 4000);
        Q_EMIT downloadFinished(QString());
        co_return;
    }
    const SaveFilePicker picker = m_savePicker;
    auto picking = picker(this, QStringLiteral("保存文件"), request.suggestedName());
    const std::optional<QString> target = co_await std::move(picking);
    if (!target || target->trimmed().isEmpty())
        co_return;
    QString error;
    const bool written = embedded_web::writeDownloadedFile(*target, *bytes, &error);
    if (written)
        AppLogger::info(QStringLiteral("[EmbeddedWeb] 文件已保存: ") + *target);
    else
        AppLogger::error(QStringLiteral("[EmbeddedWeb] 保存文件失败: ") + *target, error);
    if (!self)
        co_return;
    snackBarHostProvider().get().showMessage(
        written ? QStringLiteral("文件已保存至 ") + *target : QStringLiteral("保存文件失败"), 4000);
    Q_EMIT downloadFinished(written ? *target : QString());
}

void EmbeddedWebScreen::setContextMenuOpen(bool open)
{
    if (m_contextMenuOpen == open)
        return;
    m_contextMenuOpen = open;
    Q_EMIT contextMenuOpenChanged(open);
}

QCoro::Task<> EmbeddedWebScreen::showContextMenu(embedded_web::ContextMenuRequest request)
{
    QPointer<EmbeddedWebScreen> self(this);
    setContextMenuOpen(true);
    // Cleared however the menu ends.
    struct MenuOpenFlag {
        QPointer<EmbeddedWebScreen> screen;
        ~MenuOpenFlag()
        {
            if (screen)
                screen->setContextMenuOpen(false);
        }
    } flag{self};

    auto *menu = new ui::PopupMenu(this);
    menu->setObjectName(QStringLiteral("embeddedWebContextMenu"));
    const QFontMetrics metrics(menu->font());
    const int top = std::max(0, (kMenuEntryHeight - metrics.height()) / 2);
    const int bottom = std::max(0, kMenuEntryHeight - metrics.height() - top);
    menu->setStyleSheet(
        menu->styleSheet() +
        QStringLiteral("QMenu::item { padding: %1px 14px %2px 14px; min-width: 96px; }").arg(top).arg(bottom));
    menu->addEntry(QStringLiteral("复制"), QStringLiteral("copy"))->setEnabled(!request.selectedText.isEmpty());
    menu->addEntry(QStringLiteral("粘贴"), QStringLiteral("paste"))->setEnabled(request.editable);
    menu->addEntry(QStringLiteral("全选"), QStringLiteral("selectAll"));
    const QPoint at = m_view->mapToGlobal(QPointF(request.x, request.y).toPoint());
    auto opening = ui::openMenu(menu, at);
    const ui::DialogResult<QVariant> chosen = co_await std::move(opening);
    if (!self || !chosen.answered() || !chosen.value)
        co_return;
    const QString action = chosen.value->toString();
    if (action == QLatin1String("copy")) {
        if (!request.selectedText.isEmpty())
            QGuiApplication::clipboard()->setText(request.selectedText);
    } else if (action == QLatin1String("paste")) {
        const QString text = QGuiApplication::clipboard()->text();
        if (!text.isEmpty())
            evaluate(embedded_web::pasteScript(text));
    } else if (action == QLatin1String("selectAll")) {
        evaluate(embedded_web::selectAllScript());
    }
}

void EmbeddedWebScreen::handleBlobNavigation(const QUrl &url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    if (!m_page || address.isEmpty())
        return;
    m_page->runJavaScript(
        embedded_web::blobNavigationScript(address), QWebEngineScript::MainWorld, [address](const QVariant &result) {
            if (result.typeId() == QMetaType::QString)
                AppLogger::error(QStringLiteral("[EmbeddedWeb] 处理 Blob 下载失败: ") + address, result.toString());
        });
}

void EmbeddedWebScreen::evaluate(const QString &script)
{
    if (m_page)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

#include "embedded_web_screen.moc"
