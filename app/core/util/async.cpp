#include "core/util/async.h"

#include "core/logging/app_logger.h"

#include <exception>

namespace async {

QCoro::Task<> delay(std::chrono::milliseconds duration) { co_await QCoro::sleepFor(duration); }

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString tag)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("%1 后台任务失败").arg(tag), QString::fromUtf8(e.what()));
    } catch (...) {
        AppLogger::error(QStringLiteral("%1 后台任务失败").arg(tag));
    }
}
} // namespace

void detach(QCoro::Task<> task, QString tag)
{
    // The wrapper is started eagerly and keeps itself alive until it finishes.
    auto running = guarded(std::move(task), std::move(tag));
    (void)running;
}

} // namespace async
