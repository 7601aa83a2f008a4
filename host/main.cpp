#include "after_first_paint.h"
#include "app_loader.h"
#include "desktop_identity.h"
#include "facility_registry.h"
#include "first_frame_probe.h"
#include "lifecycle_channel.h"
#include "main_window.h"
#include "single_instance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QThreadPool>
#include <cstdio>

namespace {

// App starts this long after the window was shown at the latest, painted or not.
constexpr int kFirstPaintFallbackMs = 500;

} // namespace

int main(int argc, char *argv[])
{
    // No shared GL context here: making it loads the GL driver at start. App
    // makes it just before the first web page loads the web engine.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    desktop_identity::apply();

    // Dock-reopen equivalent: a second launch shows the running window and
    // exits; one instance at most runs on a profile.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Claim::Activated:
        std::printf("[Host] 已有实例在运行，已激活其窗口\n");
        return 0;
    case SingleInstance::Claim::Refused:
        std::fprintf(stderr, "[Host] 另一个实例正在使用 %s，但没有应答；不再启动第二个实例\n",
                     qPrintable(SingleInstance::profileFolder()));
        return 1;
    case SingleInstance::Claim::Unlockable:
        std::fprintf(stderr, "[Host] 无法加锁（%s）；为免两个实例同时使用 %s，不启动\n[Host] %s\n",
                     qPrintable(instance.lockError()), qPrintable(SingleInstance::profileFolder()),
                     qPrintable(instance.lockAdvice()));
        return 1;
    case SingleInstance::Claim::Claimed:
        break;
    }
    if (!instance.lockError().isEmpty())
        std::fprintf(stderr, "[Host] 资料锁不可用（%s），由其余的单实例锁防止重复启动\n[Host] %s\n",
                     qPrintable(instance.lockError()), qPrintable(instance.lockAdvice()));
    if (!instance.listenError().isEmpty())
        std::fprintf(stderr, "[Host] 单实例套接字无法监听（%s），再次启动将无法唤起本窗口\n",
                     qPrintable(instance.listenError()));

    MainWindow window;
    LocalMethodChannel lifecycle(QStringLiteral(ORVANTA_LIFECYCLE_CHANNEL));
    window.attachLifecycleChannel(lifecycle.hostEnd());
    // exit, not quit: App has done its clean-up, and quit would first ask every
    // top-level widget to close, giving up when one cannot (a web page's view
    // lives in a window of its own set into this one, which does not close).
    QObject::connect(
        &window, &MainWindow::exitRequested, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // The session's end quits through the same clean-up as the tray's exit.
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &window, [&window] { window.requestQuit(); }, Qt::DirectConnection);
    QObject::connect(&instance, &SingleInstance::activateRequested, &window, [&window] {
        window.reopen();
        std::printf("[Host] 窗口已重新显示\n");
        std::fflush(stdout);
    });

    FacilityRegistry facilities;
    registerHostFacilities(facilities);

    FirstFrameProbe::installFromEnvironment();

    OrvantaHostContext context{ORVANTA_HOST_ABI_VERSION, &window, lifecycle.appEnd(), facilities.cNames(),
                               static_cast<int>(facilities.names().size())};
    // The window's first frame needs nothing of App: App's library loads on a
    // worker thread meanwhile, and its entry runs once that frame is shown.
    AppLoader loader;
    loader.beginLoad(AppLoader::defaultLibraryPath());
    // App's first screen opens the UI font's faces as soon as it starts, and
    // they need the font database (the system's font configuration and its
    // list of faces): filled on a thread of its own while the library loads.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    window.prepareNativeWindow();
    window.show();
    // App sizes the window's outer frame; where the frame's margins are known
    // once it is shown, the frame's buffer is made at that size from the start.
    if (const QSize extra = window.frameGeometry().size() - window.size(); !extra.isNull() && extra.isValid())
        window.resize(window.size() - extra);
    AfterFirstPaint::run(
        &window,
        [&loader, &context] {
            QString error;
            if (!loader.start(&context, &error)) {
                std::fprintf(stderr, "[Host] 无法启动应用库: %s\n", qPrintable(error));
                QCoreApplication::exit(1);
            }
        },
        kFirstPaintFallbackMs);
    return app.exec();
}
