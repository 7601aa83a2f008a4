/*
 * Loads the App library on a worker thread and later calls its exported entry with the host
 * context; beginLoad() must come before start(), which blocks until the load has finished.
 */
#include "app_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

QString AppLoader::defaultLibraryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"));
}

void AppLoader::beginLoad(const QString &libraryPath)
{
    m_library = new QLibrary(libraryPath);
    QLibrary *library = m_library;
    m_loaded = std::async(std::launch::async, [library] { return library->load(); });
}

bool AppLoader::start(OrvantaHostContext *context, QString *error)
{
    // Without beginLoad() the future is empty, so m_library is checked first; get() blocks until
    // the worker's load() returns.
    if (!m_library || !m_loaded.get()) {
        if (error)
            *error = m_library ? m_library->errorString() : QStringLiteral("no App library given");
        return false;
    }
    auto entry = reinterpret_cast<OrvantaAppMainFn>(m_library->resolve(ORVANTA_APP_ENTRY_SYMBOL));
    if (!entry) {
        if (error)
            *error = m_library->errorString();
        return false;
    }
    const int rc = entry(context);
    if (rc != 0 && error)
        *error = QStringLiteral("App entry returned %1").arg(rc);
    return rc == 0;
}
