#pragma once
// Freeing a document of a million values takes the thread that does it tens
// of milliseconds: the UI thread hands the last reference to a large one to
// the thread pool instead.
#include <QThreadPool>
#include <memory>

// Drops `value`; when it was the last reference, the value is freed on a
// pool thread. For values nothing else changes once they are shared.
template <typename T>
void freeElsewhere(std::shared_ptr<T> value)
{
    if (!value || value.use_count() > 1)
        return;
    QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { value.reset(); });
}
