// App's one exported entry: the host calls it once its window and lifecycle
// channel exist.
#include "core/host/host_bridge.h"
#include "core/logging/app_logger.h"
#include "orvanta/host_context.h"
#include "screens/placeholder_root_view.h"
#include "shared/directories.h"
#include "ui/app_logo.h"
#include "ui/appearance.h"

#include <QMainWindow>

extern "C" Q_DECL_EXPORT int orvanta_app_main(OrvantaHostContext *context)
{
    if (!context || context->abiVersion != ORVANTA_HOST_ABI_VERSION || !context->mainWindow || !context->lifecycle)
        return 1;
    HostBridge &bridge = HostBridge::instance();
    bridge.attach(context);
    if (resolveUserHomeDirectory().isEmpty())
        AppLogger::warning(QStringLiteral("[App] 未找到用户主目录，使用相对路径"));
    AppLogger::info(QStringLiteral("[App] 应用启动"));

    ui::installAppearance();
    QMainWindow *window = context->mainWindow;
    window->setWindowIcon(ui::appLogoIcon());
    // Until window management takes over, a close only hides the window.
    bridge.setRequestCloseHandler([window] {
        if (window)
            window->hide();
    });
    window->setCentralWidget(new PlaceholderRootView(window));
    return 0;
}
