#pragma once
#include "orvanta/host_context.h"

#include <QString>
#include <future>

class QLibrary;

// Loads the App library from beside the executable and runs its entry. The
// library loads on a worker thread while the window shows its first frame;
// its entry runs on the thread that calls start().
class AppLoader {
public:
    // Path of the App library next to the running executable.
    static QString defaultLibraryPath();

    // Starts loading the library (with the libraries it needs) on a worker thread.
    void beginLoad(const QString &libraryPath);

    // Waits for the load, then calls the entry; on failure returns false with a reason.
    bool start(OrvantaHostContext *context, QString *error);

private:
    // Stays loaded for the life of the process (never unloaded).
    QLibrary *m_library = nullptr;
    std::future<bool> m_loaded;
};
