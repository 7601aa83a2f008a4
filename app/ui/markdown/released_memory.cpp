#include "ui/markdown/released_memory.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace released_memory {

namespace {

std::atomic<bool> queued{false};

void trimNow()
{
    // Walking the heaps takes a few milliseconds per hundred megabytes: off the UI thread.
    std::thread([] {
        queued = false;
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }).detach();
}

} // namespace

void trimSoon()
{
    if (queued.exchange(true))
        return;
    // A closed chat's widgets go with deleteLater: trim once they have.
    constexpr int kAfterMs = 500;
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(kAfterMs, app, trimNow);
    else
        trimNow();
}

} // namespace released_memory
