/*
 * Exchanges the stored token for a fresh one through the Vantry service and folds concurrent
 * requests into one exchange. refresh either starts exchange, holding m_inFlight until it ends and
 * emitting finished with the outcome, or, when an exchange is already running, waits for the next
 * finished and returns its value. The guarded self pointer keeps both paths from touching a
 * destroyed object after an await.
 */
#include "features/chat/controllers/chat_token_refresh.h"

#include "core/logging/app_logger.h"
#include "core/network/request_provider.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/exception_text.h"
#include "core/util/next_signal.h"
#include "features/chat/controllers/chat_send_rules.h"
#include "services/gavrin_config/gavrin_providers.h"
#include "services/vantry/vantry_providers.h"
#include "services/vantry/vantry_service.h"

#include <QPointer>

QCoro::Task<bool> ChatTokenRefresh::refresh()
{
    QPointer<ChatTokenRefresh> self(this);
    if (m_inFlight) {
        // Callers arriving mid-exchange share its result; an empty outcome or a destroyed object
        // counts as false.
        const auto refreshed = co_await nextSignal(this, &ChatTokenRefresh::finished);
        co_return self &&refreshed.value_or(false);
    }
    m_inFlight = true;
    const bool refreshed = co_await exchange();
    // Cleared and signalled only while the object lives, so every waiter resumes on this same
    // outcome.
    if (self) {
        self->m_inFlight = false;
        Q_EMIT self->finished(refreshed);
    }
    co_return refreshed;
}

QCoro::Task<> ChatTokenRefresh::refreshOrLogOut()
{
    const bool refreshed = co_await refresh();
    if (!refreshed)
        requestProvider().get().triggerUnauthorized();
}

QCoro::Task<bool> ChatTokenRefresh::exchange()
{
    QPointer<ChatTokenRefresh> self(this);
    try {
        const QString tokenKey = QStringLiteral("token");
        const std::optional<QString> token = co_await SecretStore::read(tokenKey);
        const QString userId = chatrules::userIdFromUserInfo(Preferences::string(QStringLiteral("user_info")));
        // With no stored token or no user id there is nothing to exchange, and this is reported as
        // a failed refresh.
        if (!token || token->isEmpty() || userId.isEmpty())
            co_return false;
        // Passed to the service to reload the engine configuration with the new token; it does
        // nothing once the object is gone.
        VantryService::Callback onRefreshed = [self]() -> QCoro::Task<> {
            if (!self)
                co_return;
            const GavrinConfigRefresh refresh = refreshGavrinConfigProvider().value();
            if (refresh)
                co_await refresh();
        };
        const bool refreshed = co_await vantryServiceProvider().get().forceRefreshToken(*token, onRefreshed, userId);
        co_return refreshed;
    } catch (...) {
        AppLogger::error(QStringLiteral("[Vantry] chat 静默换票失败: ") + exceptionText(std::current_exception()));
    }
    co_return false;
}
