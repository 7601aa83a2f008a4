/*
 * Keeps the model-access token fresh. startAutoRefresh runs one awaited checkAndRefresh, then a
 * QTimer starts one check per interval. Each check asks shouldRefreshToken about the stored expiry
 * and, when needed, refreshNow calls fetchToken and saveModelConfig and then awaits the caller's
 * callback. A generation counter, bumped by cancelTimer on every start, stop and clear, lets a
 * check or start that outlived a stop drop its reply instead of storing it or arming a timer.
 * Replies reach the log only through replyForLog, which masks the tokens they carry.
 */
#include "services/vantry/vantry_service.h"
#include "core/util/exception_text.h"

#include "core/logging/app_logger.h"
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/async.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <exception>

namespace {

// Tick period used when m_interval is zero or negative: 60 × 1000 ms.
constexpr std::chrono::milliseconds kRefreshInterval{60 * 1000};
// Refresh this many seconds ahead of expiry: with an expiry at 10:00, any check after 09:00 asks
// for a new token.
constexpr qint64 kRefreshMarginSeconds = 3600;
const QString kTokenPath = QStringLiteral("/orvanta/v1/auth/token");

// Walks objects and arrays at any depth and collects each string stored under an "authToken" key,
// so tokens nested anywhere in the reply are masked too.
void collectAuthTokens(const Json &value, QSet<QString> &found)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "authToken" && it.value().is_string())
                found.insert(json::toQString(it.value().get<std::string>()));
            collectAuthTokens(it.value(), found);
        }
    } else if (value.is_array()) {
        for (const Json &item : value)
            collectAuthTokens(item, found);
    }
}

// Rebuilds the tree without any "authToken" member and turns each string that contains a collected
// secret into "***". Numbers, booleans and null pass through unchanged.
Json withoutSecrets(const Json &value, const QSet<QString> &secrets)
{
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            if (it.key() != "authToken")
                out[it.key()] = withoutSecrets(it.value(), secrets);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &item : value)
            out.push_back(withoutSecrets(item, secrets));
        return out;
    }
    if (value.is_string()) {
        const QString text = json::toQString(value.get<std::string>());
        // Empty secrets are skipped because every text contains the empty string, which would mask
        // every string in the reply.
        for (const QString &secret : secrets)
            if (!secret.isEmpty() && text.contains(secret))
                return "***";
    }
    return value;
}

// The log lines of one refresh path.
struct RefreshTexts {
    const char *stored;
    const char *refused; // followed by the reply's message
    const char *failed;  // followed by the error
};

// Log texts for the periodic check path; kForcedTexts serves forceRefreshToken.
constexpr RefreshTexts kCheckTexts{"[Vantry] Token 刷新成功", "[Vantry] Token 刷新失败: ", "[Vantry] Token 刷新异常: "};
constexpr RefreshTexts kForcedTexts{"[Vantry] 强制刷新 token 成功",
                                    "[Vantry] 强制刷新 token 失败: ", "[Vantry] 强制刷新 token 异常: "};

// dropped means the reply came in after the generation changed. Nothing was stored, and
// checkAndRefresh calls onFailed only for failed, so a dropped reply runs no callback.
enum class RefreshOutcome {
    stored,
    failed,
    dropped
};

// Fetches a token, stores it and waits for `onRefreshed`. A refused reply or any
// failure on the way is logged and gives `failed`. When `stillWanted` says no
// once the reply is in (auto-refresh stopped meanwhile, as at logout), nothing
// is stored: the reply belongs to a login that may be gone.
QCoro::Task<RefreshOutcome> refreshNow(VantryService &service, QString loginToken, VantryService::Callback onRefreshed,
                                       QString userId, RefreshTexts texts, std::function<bool()> stillWanted = {})
{
    // An exception from fetchToken, saveModelConfig or onRefreshed is captured here and logged
    // after the catch block. The caller then only sees failed, and nothing propagates.
    std::exception_ptr failure;
    try {
        VantryTokenResponse response = co_await service.fetchToken(loginToken, userId);
        // Checked only once the fetch has returned, because a stop during the request is what
        // makes the reply stale. A call without a predicate, as in forceRefreshToken, always goes
        // on.
        if (stillWanted && !stillWanted())
            co_return RefreshOutcome::dropped;
        // A refused reply logs its message and falls through to failed.
        if (response.succeeded()) {
            co_await service.saveModelConfig(response);
            if (onRefreshed)
                co_await onRefreshed();
            AppLogger::info(QString::fromUtf8(texts.stored));
            co_return RefreshOutcome::stored;
        }
        AppLogger::error(QString::fromUtf8(texts.refused) + response.message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        AppLogger::error(QString::fromUtf8(texts.failed) + exceptionText(failure));
    co_return RefreshOutcome::failed;
}

} // namespace

VantryService &VantryService::instance()
{
    // Never destroyed: a check may still be running while the process exits.
    static VantryService *service = new VantryService();
    return *service;
}

// Sixteen draws of one hex digit each give 64 random bits. fetchToken sends a fresh one as traceId
// with each request.
QString VantryService::generateTraceId()
{
    static const char kHex[] = "0123456789abcdef";
    QString id;
    id.reserve(16);
    for (int i = 0; i < 16; ++i)
        id.append(QLatin1Char(kHex[QRandomGenerator::system()->bounded(16)]));
    return id;
}

std::optional<QDateTime> VantryService::parseExpiredAt(const QString &text)
{
    // Only the first blank becomes 'T', turning "date time" text into the ISO "dateTtime" form
    // that Qt::ISODateWithMs reads.
    QString iso = text;
    const qsizetype blank = iso.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        iso[blank] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

Json VantryService::replyForLog(const Json &reply, const QString &loginToken)
{
    // The login token seeds the set, so it is masked even where the reply echoes it outside an
    // "authToken" key. Tokens found in the reply are added before masking.
    QSet<QString> secrets{loginToken};
    collectAuthTokens(reply, secrets);
    return withoutSecrets(reply, secrets);
}

void VantryService::setClockForTesting(Clock clock) { m_clock = std::move(clock); }

void VantryService::setRefreshIntervalForTesting(std::chrono::milliseconds interval) { m_interval = interval; }

// Tests inject m_clock. An empty clock falls back to local current time, the same time base as
// zone-less expiry text.
QDateTime VantryService::now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

bool VantryService::isAutoRefreshRunning() const { return m_timer && m_timer->isActive(); }

void VantryService::cancelTimer()
{
    // Bumped before stopping, so a check or start already in flight sees a different generation
    // and stops short.
    ++m_generation;
    if (m_timer) {
        m_timer->stop();
        // deleteLater hands the deletion to the event loop instead of destroying the timer on the
        // spot.
        m_timer->deleteLater();
    }
    m_timer = nullptr;
}

QCoro::Task<VantryTokenResponse> VantryService::fetchToken(QString loginToken, QString userId)
{
    AppLogger::info(QStringLiteral("[Vantry] 请求 token, userId: ") + userId);
    try {
        Json body = Json::object();
        body["userId"] = json::toStd(userId);
        body["auth_info"] = Json{{"token", json::toStd(loginToken)}};
        // Each request carries a new traceId; the login token travels as auth_info.token.
        body["traceId"] = json::toStd(generateTraceId());
        // The body carries the login token: it is never logged.
        const Json reply = co_await Request::instance().post(kTokenPath, std::move(body));
        // Only the masked copy is logged, and fromJson gets the reply unchanged.
        AppLogger::info(QStringLiteral("[Vantry] Token 响应: ") + json::dumpString(replyForLog(reply, loginToken)));
        co_return VantryTokenResponse::fromJson(reply);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[Vantry] 获取 token 失败: ") + QString::fromUtf8(e.what()));
        // Rethrown after logging, so refreshNow's catch still sees the error and reports failed.
        throw;
    }
}

QCoro::Task<> VantryService::saveModelConfig(VantryTokenResponse response)
{
    // Read before anything is overwritten, so the user's pick can survive a refresh when the new
    // list still offers it.
    const QString previous = Preferences::get(prefs::vantrySelectedModelId).trimmed();

    // The token is written first. If that write throws, no preference has changed yet.
    co_await SecretStore::write(secrets::vantryAuthToken, response.authToken);
    // The configuration reaches the disk as one write.
    const Preferences::Batch batch;
    Preferences::set(prefs::vantryExpiredAt, response.expiredAt);
    Preferences::set(prefs::vantryExpireDuration, response.expireDuration);

    Json models = Json::array();
    bool previousOffered = false;
    // Each model is stored as its own JSON map, plus modelIconUrl when the reply gave an icon for
    // that id.
    for (const GavrinModelDefinition &d : response.models) {
        Json map = d.toJson();
        if (const auto icon = response.modelIconUrls.constFind(d.id); icon != response.modelIconUrls.constEnd())
            map["modelIconUrl"] = json::toStd(*icon);
        models.push_back(std::move(map));
        previousOffered = previousOffered || d.id == previous;
    }
    Preferences::set(prefs::vantryModelList, json::dumpString(models));

    // Keeps the previous pick if it is still offered, else takes the first offered model, else
    // clears the entry. Example: previous "b" with ["a","b"] stays "b"; with ["a","c"] it becomes
    // "a"; with no models the entry is removed.
    const QString selection =
        previousOffered ? previous : (response.models.isEmpty() ? QString() : response.models.front().id);
    if (selection.isEmpty())
        Preferences::remove(prefs::vantrySelectedModelId);
    else
        Preferences::set(prefs::vantrySelectedModelId, selection);

    Preferences::set(prefs::vantryPublicKey, response.publicKey);
    AppLogger::info(QStringLiteral("[Vantry] 模型配置已保存，过期时间: ") + response.expiredAt);
}

QCoro::Task<bool> VantryService::shouldRefreshToken()
{
    // A missing or unreadable expiry asks for a refresh rather than relying on a token of unknown
    // age.
    const QString stored = Preferences::get(prefs::vantryExpiredAt);
    if (stored.isEmpty())
        co_return true;
    const std::optional<QDateTime> expiry = parseExpiredAt(stored);
    if (!expiry)
        co_return true;
    const QDateTime current = now();
    // Example: an expiry at 10:00 gives true at any moment after 09:00.
    co_return current > expiry->addSecs(-kRefreshMarginSeconds) || current > *expiry;
}

QCoro::Task<> VantryService::checkAndRefresh(QString loginToken, Callback onFailed, Callback onRefreshed,
                                             QString userId)
{
    // The guard's destructor decrements the counter, so every exit, early return and exception
    // included, ends the count that isCheckRunning reports.
    ++m_checksRunning;
    struct Finished {
        int &running;
        ~Finished() { --running; }
    } finished{m_checksRunning};
    // Captured before the first await. A stop or clear during the expiry check or the fetch
    // changes m_generation, and refreshNow then drops the reply.
    const quint64 generation = m_generation;
    if (!co_await shouldRefreshToken())
        co_return;
    AppLogger::info(QStringLiteral("[Vantry] Token 即将过期或不存在，开始刷新"));
    const RefreshOutcome outcome = co_await refreshNow(*this, loginToken, onRefreshed, userId, kCheckTexts,
                                                       [this, generation] { return generation == m_generation; });
    // A dropped reply runs neither callback, since the login it belonged to may be gone.
    if (outcome == RefreshOutcome::failed && onFailed)
        co_await onFailed();
}

QCoro::Task<> VantryService::startAutoRefresh(QString loginToken, Callback onFailed, Callback onRefreshed,
                                              QString userId)
{
    // Cancelling first bumps the generation, so an earlier start still inside its first check will
    // not arm a timer.
    cancelTimer();
    const quint64 generation = m_generation;
    // Lets the code after the awaited check find out whether the object still exists.
    QPointer<VantryService> self(this);
    co_await checkAndRefresh(loginToken, onFailed, onRefreshed, userId);
    // A stop, clear or newer start during the first check leaves this start without a timer.
    if (!self || generation != m_generation)
        co_return;

    // A zero or negative test interval means the default period.
    const auto interval = m_interval.count() > 0 ? m_interval : kRefreshInterval;
    // Parented to the service, so Qt deletes it with the service if cancelTimer never runs.
    m_timer = new QTimer(this);
    m_timer->setInterval(interval);
    // The lambda holds copies of the login token, user id and callbacks, so every tick reuses the
    // values given at start. Each tick's check captures the generation it starts in.
    connect(m_timer, &QTimer::timeout, this, [this, loginToken, onFailed, onRefreshed, userId] {
        // A tick does not wait for the previous tick's check.
        async::detach(checkAndRefresh(loginToken, onFailed, onRefreshed, userId), QStringLiteral("[Vantry]"));
    });
    m_timer->start();
    AppLogger::info(QStringLiteral("[Vantry] 自动刷新已启动，间隔 %1 秒").arg(interval.count() / 1000.0));
}

QCoro::Task<bool> VantryService::forceRefreshToken(QString loginToken, Callback onRefreshed, QString userId,
                                                   Callback onRefreshFailed)
{
    AppLogger::info(QStringLiteral("[Vantry] 强制刷新 token, userId: ") + userId);
    // No stillWanted predicate: a forced refresh stores its reply even if auto-refresh stopped
    // meanwhile.
    const RefreshOutcome outcome = co_await refreshNow(*this, loginToken, onRefreshed, userId, kForcedTexts);
    if (outcome == RefreshOutcome::stored)
        co_return true;
    // Every outcome other than stored reaches onRefreshFailed, and without a predicate refreshNow
    // can only yield stored or failed here.
    if (onRefreshFailed)
        co_await onRefreshFailed();
    co_return false;
}

void VantryService::stopAutoRefresh()
{
    cancelTimer();
    AppLogger::info(QStringLiteral("[Vantry] 自动刷新已停止"));
}

QCoro::Task<> VantryService::clearConfig()
{
    // A credential-store failure is held back so the preferences are still cleared and the timer
    // still cancelled. It is rethrown at the end.
    std::exception_ptr secretFailure;
    try {
        co_await SecretStore::remove(secrets::vantryAuthToken);
    } catch (...) {
        secretFailure = std::current_exception();
    }
    Preferences::remove(prefs::vantryExpiredAt);
    Preferences::remove(prefs::vantryExpireDuration);
    Preferences::remove(prefs::vantryModelList);
    Preferences::remove(prefs::vantrySelectedModelId);
    Preferences::remove(prefs::vantryPublicKey);
    // Cancelling bumps the generation, so a check still waiting on its fetch drops the reply
    // instead of writing back what was just removed.
    cancelTimer();
    AppLogger::info(QStringLiteral("[Vantry] 模型配置已清除"));
    if (secretFailure)
        std::rethrow_exception(secretFailure);
}
