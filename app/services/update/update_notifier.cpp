/*
 * Builds the update state's copies and runs the notifier's check and dismiss operations.
 * checkForUpdate marks the state as checking, awaits the running version and the service's answer,
 * then sets the state once. A found update shows the reminder with the given forced flag; any
 * other answer clears the found update and hides the reminder. A QPointer keeps a destroyed
 * notifier from being touched after an await.
 */
#include "services/update/update_notifier.h"

#include "core/logging/app_logger.h"
#include "core/util/exception_text.h"
#include "core/util/user_failure.h"
#include "services/update/app_version_provider.h"
#include "services/update/update_service.h"

#include <QPointer>

UpdateState UpdateState::copyWith(Changes changes) const
{
    UpdateState next = *this;
    if (changes.isChecking)
        next.isChecking = *changes.isChecking;
    if (changes.clearUpdate)
        next.updateInfo.reset();
    else if (changes.updateInfo)
        next.updateInfo = changes.updateInfo;
    if (changes.showReminder)
        next.showReminder = *changes.showReminder;
    if (changes.forced)
        next.forced = *changes.forced;
    // Copied even when unset, so every update without an error, dismissReminder included, clears
    // the previous error.
    next.checkError = changes.checkError;
    return next;
}

QCoro::Task<> UpdateNotifier::checkForUpdate(bool forced)
{
    // Example: while a forced reminder shows, checkForUpdate(false) returns at once, but
    // checkForUpdate(true) runs.
    if (value().isChecking || (value().showReminder && value().forced && !forced))
        co_return;
    QPointer<UpdateNotifier> self(this);
    UpdateState::Changes checking;
    checking.isChecking = true;
    set(value().copyWith(checking));
    try {
        const QString version = (co_await appVersionProvider().future()).trimmed();
        UpdateCheckResult result = co_await UpdateService::instance().checkForUpdate(version);
        // The notifier may have been destroyed during either await; nothing is set then.
        if (!self)
            co_return;
        UpdateState::Changes done;
        done.isChecking = false;
        if (auto *available = std::get_if<UpdateAvailable>(&result)) {
            AppLogger::info(QStringLiteral("发现新版本: ") + available->info.version + QStringLiteral(", forced=") +
                            (forced ? QStringLiteral("true") : QStringLiteral("false")));
            done.updateInfo = *available;
            done.showReminder = true;
            done.forced = forced;
        } else {
            done.clearUpdate = true;
            done.showReminder = false;
            done.forced = false;
            if (auto *failed = std::get_if<UpdateCheckFailed>(&result))
                done.checkError = failed->message;
        }
        set(value().copyWith(done));
    } catch (...) {
        AppLogger::warning(QStringLiteral("更新检查失败: ") + exceptionText(std::current_exception()));
        UpdateState::Changes failed;
        failed.isChecking = false;
        failed.forced = false;
        failed.checkError = userFailureText(std::current_exception());
        // A thrown check keeps the found update and showReminder as they were; only isChecking,
        // forced and checkError change.
        if (self)
            self->set(self->value().copyWith(failed));
    }
}

void UpdateNotifier::dismissReminder()
{
    UpdateState::Changes hidden;
    hidden.showReminder = false;
    hidden.forced = false;
    set(value().copyWith(hidden));
}

ORVANTA_PROVIDER(UpdateNotifier, updateStateProvider)
