// App's one exported entry: the host calls it once its window and lifecycle
// channel exist.
#include "core/host/host_bridge.h"
#include "core/logging/app_logger.h"
#include "core/network/request_provider.h"
#include "core/storage/directories.h"
#include "core/storage/private_files.h"
#include "core/storage/secret_store.h"
#include "core/util/async.h"
#include "features/chat/controllers/chat_approval_router.h"
#include "orvanta/host_context.h"
#include "screens/app_root_view.h"
#include "services/runtime_bootstrap/runtime_bootstrap_service.h"
#include "services/startup/startup_sequence.h"
#include "services/startup/startup_trace.h"
#include "services/tray/tray_providers.h"
#include "ui/look/app_logo.h"
#include "ui/look/appearance.h"
#include "ui/look/face_warm_up.h"
#include "ui/look/qt_translations.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMainWindow>
#include <QPointer>
#include <QSslSocket>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Runs the start-up steps, then puts the root view into the window's frame.
QCoro::Task<> startApplication(QPointer<QMainWindow> window, QPointer<QWidget> frame)
{
    static RuntimeBootstrapService bootstrap;
    const bool runtimeReady = co_await runStartupSequence(bootstrap, QPointer<QWidget>(window.data()));
    // The engine has made its files by now.
    private_files::closeEverythingInBackground();
    if (!frame)
        co_return;
    auto *controller = new AppRootController(runtimeReady);
    // Started first, so the view builds the page of the state it starts in
    // (not the bootstrap screen, for runtimes that are ready).
    controller->start();
    auto *view = new AppRootView(controller, frame);
    frame->layout()->addWidget(view);
    startup_trace::mark(QStringLiteral("根视图"));
}

} // namespace

extern "C" Q_DECL_EXPORT int orvanta_app_main(OrvantaHostContext *context)
{
    if (!context || context->abiVersion != ORVANTA_HOST_ABI_VERSION || !context->mainWindow || !context->lifecycle)
        return 1;
    HostBridge &bridge = HostBridge::instance();
    bridge.attach(context);
    // Before anything is written there (the log's first line comes next).
    private_files::closeBaseFolder();
    if (resolveUserHomeDirectory().isEmpty())
        AppLogger::warning(QStringLiteral("[App] 未找到用户主目录，使用相对路径"));
    AppLogger::info(QStringLiteral("[App] 应用启动"));
    startup_trace::mark(QStringLiteral("应用库入口"));
    // Approvals that no chat screen takes are answered after their time-out.
    ChatApprovalRouter::instance();

    ui::installAppearance();
    if (!ui::installQtTranslations())
        AppLogger::warning(QStringLiteral("[App] 未找到 Qt 中文翻译，系统对话框显示英文"));
    QPointer<QMainWindow> window = context->mainWindow;
    // Until the root view takes over, a close hides the window where the tray
    // can bring it back, else quits; nothing is running yet that needs the
    // clean-up.
    bridge.setLifecycleHandler([window](const QString &method) {
        const bool close = method == QLatin1String("requestClose");
        if (close && appTrayServiceProvider().get().isInTray()) {
            if (window)
                window->hide();
        } else if (close || method == QLatin1String("requestQuit")) {
            HostBridge::instance().sendExitApp({});
        }
    });
    auto *frame = new QWidget(window);
    frame->setObjectName(QStringLiteral("appFrame"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    window->setCentralWidget(frame);
    // The engine starts on its own thread; the UI thread is needed again
    // only for its answer.
    async::detach(startApplication(window, frame), QStringLiteral("[App]"));
    // One worker, as each further thread started now slows the others: the
    // font database (the system's font configuration and its list of faces,
    // shared by all threads; the UI thread's fonts need it first; the host
    // fills it while this library loads, so it is usually there), the window
    // icon (the logo drawn at each size a window manager asks for, then set
    // on the UI thread), the tray's icon (its decoding loads the image-format
    // plugins), and the TLS library and its set-up, which the first HTTPS
    // request (the QR code, an avatar) would otherwise load on the UI thread.
    QThreadPool::globalInstance()->start([window] {
        QFontDatabase::families();
        const QList<QImage> images = ui::appLogoIconImages();
        const AppTrayService::BundledIcon trayIcon =
            AppTrayService::readBundledIcon(QString::fromLatin1(app_assets::kAppLogoPath));
        QMetaObject::invokeMethod(
            qApp,
            [window, images, trayIcon] {
                appTrayServiceProvider().get().setPreparedIcon(trayIcon);
                if (window)
                    window->setWindowIcon(ui::appLogoIcon(images));
            },
            Qt::QueuedConnection);
        QSslSocket::supportsSsl();
    });
    // The credentials the start reads (the model configuration's, then the
    // login check's) are asked for now, on the credential store's own thread
    // (which also loads the store's client library), so their answers are in
    // by the steps that need them.
    SecretStore::prefetch(secrets::vantryAuthToken);
    SecretStore::prefetch(secrets::token);
    // The first call to the service (the login's token, or the login screen's
    // QR code) finds its connection open.
    requestProvider().get().preconnect();
    // Each thread opens faces of its own: the UI thread opens the first
    // screens' (the UI face, regular and bold) at its next turn, while the
    // engine starts (its thread was given its start with it), before it takes
    // the engine's answer.
    QMetaObject::invokeMethod(
        window,
        [] {
            QFont bold = QApplication::font();
            bold.setWeight(QFont::DemiBold);
            face_warm_up::open({QApplication::font(), bold});
            startup_trace::mark(QStringLiteral("字体预热"));
        },
        Qt::QueuedConnection);
    return 0;
}
