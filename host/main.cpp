#include "app_loader.h"
#include "desktop_identity.h"
#include "facility_registry.h"
#include "lifecycle_channel.h"
#include "main_window.h"
#include "single_instance.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

// For the start-up benchmark: report the first painted frame and the peak
// memory, then leave. With an object name it waits for the first frame of that
// widget (or of a widget inside it), e.g. "loginScreen".
class FirstFrameProbe : public QObject {
public:
    explicit FirstFrameProbe(QString target) : m_target(std::move(target)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done && isTarget(watched)) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                QFile status(QStringLiteral("/proc/self/status"));
                QByteArray peak;
                if (status.open(QIODevice::ReadOnly)) {
                    for (const QByteArray &line : status.readAll().split('\n'))
                        if (line.startsWith("VmHWM:"))
                            peak = line.mid(6).trimmed();
                }
                std::printf("FIRST_FRAME\nPEAK_RSS %s\n", peak.constData());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool isTarget(QObject *watched) const
    {
        if (m_target.isEmpty() || m_target == QLatin1String("1"))
            return true;
        for (QObject *o = watched; o; o = o->parent())
            if (o->objectName() == m_target)
                return true;
        return false;
    }

    QString m_target;
    bool m_done = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    desktop_identity::apply();

    // Dock-reopen equivalent: a second launch shows the running window and exits.
    if (SingleInstance::notifyRunningInstance()) {
        std::printf("[Host] 已有实例在运行，已激活其窗口\n");
        return 0;
    }
    SingleInstance instance;
    instance.listen();

    MainWindow window;
    LocalMethodChannel lifecycle(QStringLiteral(ORVANTA_LIFECYCLE_CHANNEL));
    window.attachLifecycleChannel(lifecycle.hostEnd());
    QObject::connect(&window, &MainWindow::exitRequested, &app, [] { QCoreApplication::quit(); },
                     Qt::QueuedConnection);
    // The session's end quits through the same clean-up as the tray's exit.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window] { window.requestQuit(); },
                     Qt::DirectConnection);
    QObject::connect(&instance, &SingleInstance::activateRequested, &window, [&window] {
        window.reopen();
        std::printf("[Host] 窗口已重新显示\n");
        std::fflush(stdout);
    });

    FacilityRegistry facilities;
    registerHostFacilities(facilities);

    FirstFrameProbe probe(qEnvironmentVariable("ORVANTA_BENCH_FIRST_FRAME"));
    if (qEnvironmentVariableIsSet("ORVANTA_BENCH_FIRST_FRAME"))
        app.installEventFilter(&probe);

    OrvantaHostContext context{ORVANTA_HOST_ABI_VERSION, &window, lifecycle.appEnd(), facilities.cNames(),
                               static_cast<int>(facilities.names().size())};
    QString error;
    if (!AppLoader().start(AppLoader::defaultLibraryPath(), &context, &error)) {
        std::fprintf(stderr, "[Host] 无法启动应用库: %s\n", qPrintable(error));
        return 1;
    }
    window.show();
    return app.exec();
}
