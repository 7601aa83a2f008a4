#pragma once
#include "orvanta/host_context.h"

#include <QString>

// Loads the App library from beside the executable and runs its entry.
class AppLoader {
public:
    // Path of the App library next to the running executable.
    static QString defaultLibraryPath();

    // Loads and calls the entry; on failure returns false with a reason.
    bool start(const QString &libraryPath, OrvantaHostContext *context, QString *error);
};
