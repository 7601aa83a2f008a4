#include "features/embedded_web/services/embedded_web_engine_loader.h"

#include "core/logging/app_logger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <dlfcn.h>

QT_BEGIN_NAMESPACE
// Qt's process-wide share context (what AA_ShareOpenGLContexts makes at start).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace embedded_web {
namespace {

using CreatePage = QWidget *(*)(int page, QWidget *parent);

constexpr const char *kLibraryName = "libAppWebEngine.so";
constexpr const char *kEntry = "orvanta_web_create_page";

CreatePage g_createPage = nullptr;

// The folder libApp.so was loaded from.
QString appLibraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&createLegalWebPage), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// The web engine renders through a GL context shared with the widgets' and
// checks for it when it loads. Made here rather than at application start,
// where creating it loads the GL driver whether a page is ever opened or not.
void ensureSharedGlContext()
{
    if (qt_gl_global_share_context())
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto *context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Without a GL capable display this fails; the web engine then draws in software, as before.
    context->create();
    qt_gl_set_global_share_context(context);
}

CreatePage loadLibrary()
{
    if (g_createPage)
        return g_createPage;
    ensureSharedGlContext();
    // Kept loaded for the life of the process.
    auto *library = new QLibrary(appLibraryFolder() + QLatin1Char('/') + QLatin1String(kLibraryName), qApp);
    const auto entry = library->load() ? reinterpret_cast<CreatePage>(library->resolve(kEntry)) : nullptr;
    if (!entry) {
        AppLogger::error(QStringLiteral("[EmbeddedWeb] 无法加载网页组件: ") + library->errorString());
        return nullptr;
    }
    AppLogger::debug(QStringLiteral("[EmbeddedWeb] 网页组件已加载"));
    g_createPage = entry;
    return entry;
}

} // namespace

QWidget *createLegalWebPage(LegalWebPage page, QWidget *parent)
{
    const CreatePage create = loadLibrary();
    return create ? create(static_cast<int>(page), parent) : nullptr;
}

bool isWebEngineLoaded() { return g_createPage != nullptr; }

} // namespace embedded_web
