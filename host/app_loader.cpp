#include "app_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

QString AppLoader::defaultLibraryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"));
}

bool AppLoader::start(const QString &libraryPath, OrvantaHostContext *context, QString *error)
{
    // The library stays loaded for the life of the process (never unloaded).
    auto *library = new QLibrary(libraryPath);
    if (!library->load()) {
        if (error)
            *error = library->errorString();
        delete library;
        return false;
    }
    auto entry = reinterpret_cast<OrvantaAppMainFn>(library->resolve(ORVANTA_APP_ENTRY_SYMBOL));
    if (!entry) {
        if (error)
            *error = library->errorString();
        return false;
    }
    const int rc = entry(context);
    if (rc != 0 && error)
        *error = QStringLiteral("App entry returned %1").arg(rc);
    return rc == 0;
}
