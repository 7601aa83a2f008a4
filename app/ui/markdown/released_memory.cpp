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
std::atomic<int> done{0};

#ifdef __GLIBC__
// Blocks of 128 KB and more (a long reply's text, a big payload) get pages of
// their own, which go back to the system as soon as they are freed and grow
// in place. By default the allocator raises that size to each large block
// freed, and from then on keeps such blocks in its heaps: a reply of a
// megabyte, grown and copied a few times, left tens of megabytes behind.
// (Fewer heaps would save some more, but the engine's flood of events then
// contends with the window's thread for them, and a frame comes late.)
const bool allocatorConfigured = [] {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    return true;
}();
#endif

void trimNow()
{
    // Walking the heaps takes a few milliseconds per hundred megabytes: off the UI thread.
    std::thread([] {
        queued = false;
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        ++done;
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

int trimsDone() { return done.load(); }

} // namespace released_memory
