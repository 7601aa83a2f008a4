#pragma once
// What the chat conversation tests share: the stand-in service with a signed-in
// user and a model token, the stand-in engine with its model configuration,
// and small waits on a controller.
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "features/chat/controllers/chat_controller.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "services/gavrin_config/gavrin_model_config.h"
#include "services/vantry/vantry_service.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <memory>

namespace chatflowtest {

inline constexpr char kLoginToken[] = "chat-login-5d1e";
inline constexpr char kUserId[] = "u-chat-7";

inline QByteArray logText() { return testsupport::consoleLog(); }

// The stand-in service (plain bodies), a stored login with its user info, a
// model token with the stand-in's model list, and the stand-in engine with
// that model configuration applied.
class Environment {
public:
    std::unique_ptr<testsupport::StandinServiceProcess> service;

    bool start()
    {
        SecretStore::setServiceNameForTesting(
            QStringLiteral("Miravel-chat-%1").arg(QCoreApplication::applicationPid()));
        gavrintest::enableTrace();
        service = std::make_unique<testsupport::StandinServiceProcess>();
        if (!service->isRunning())
            return false;
        qputenv("ORVANTA_API_BASE", service->baseUrl(QStringLiteral("localhost")).toUtf8());
        testsupport::await(SecretStore::write(QStringLiteral("token"), QString::fromLatin1(kLoginToken)));
        Preferences::setValue(QStringLiteral("token_type"), QStringLiteral("Bearer"));
        Preferences::setValue(
            QStringLiteral("user_info"),
            QStringLiteral(R"({"data":{"userId":"%1","nickName":"测试"}})").arg(QLatin1String(kUserId)));
        const bool stored = testsupport::await(VantryService::instance().forceRefreshToken(
            QString::fromLatin1(kLoginToken), []() -> QCoro::Task<> { co_return; }, QString::fromLatin1(kUserId)));
        if (!stored)
            return false;
        const QString base = testsupport::processHome() + QStringLiteral("/.orvanta");
        QDir().mkpath(base);
        if (!testsupport::await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db"))))
            return false;
        return testsupport::await(applyGavrinModelConfig(GavrinClient::instance()));
    }

    void stop()
    {
        VantryService::instance().stopAutoRefresh();
        testsupport::await(GavrinClient::shutdown());
    }

    std::vector<Json> tokenRequests() const { return service->requestsTo(QStringLiteral("/orvanta/v1/auth/token")); }
};

// For pictures: the stand-in engine plays a lawyer's exchanges for the
// messages they name (tests/data/scenes/lawyer.json), and the models have no
// pictures, so the pickers show the sound-wave icon, the same on every run.
inline void prepareForPictures()
{
    qputenv("GAVRIN_STANDIN_SCENES",
            QFile::encodeName(testsupport::testDataDir() + QStringLiteral("/scenes/lawyer.json")));
    Json models = json::parse(Preferences::string(QStringLiteral("vantry_model_list"))).value_or(Json::array());
    for (Json &model : models)
        if (model.is_object())
            model.erase("modelIconUrl");
    Preferences::setValue(QStringLiteral("vantry_model_list"), json::dumpString(models));
}

// Waits (event loop running) until `done` holds; false after `ms`.
template <typename F>
bool waitFor(F done, int ms = 15000)
{
    return QTest::qWaitFor(done, ms);
}

inline bool idle(const ChatController &c)
{
    return !c.state().isProcessing && !c.state().isLoading &&
           !c.state().isBusy(chatStreamingSessionsProvider().value());
}

// Calls `fn` on every change any of the controller's providers publishes.
template <typename F>
void onEveryChange(ChatController &c, QObject *owner, F fn)
{
    for (ProviderBase *provider : std::initializer_list<ProviderBase *>{&c.stateProvider(), &c.transcriptProvider(),
                                                                        &c.composerProvider(), &c.asksProvider()})
        QObject::connect(provider, &ProviderBase::changed, owner, fn);
}

// Lets the screens' coalesced renders run (they come on the next turn of the
// event loop after a change).
inline void rendered() { QCoreApplication::processEvents(); }

// Runs a task and sets the flag when it has ended (parameters live in the
// coroutine's own frame).
inline QCoro::Task<> runThenFlag(QCoro::Task<> task, std::shared_ptr<bool> finished)
{
    co_await std::move(task);
    *finished = true;
}

// Starts sending the composer's text; the flag is set when the send has ended.
inline std::shared_ptr<bool> startSend(ChatController &c, const QString &text)
{
    c.setComposerText(text);
    auto finished = std::make_shared<bool>(false);
    auto running = runThenFlag(c.sendMessage(), finished);
    (void)running;
    return finished;
}

// Types and sends, then waits for the send to end.
inline bool sendAndWait(ChatController &c, const QString &text, int ms = 20000)
{
    const auto finished = startSend(c, text);
    return waitFor([&] { return *finished; }, ms);
}

inline QStringList contents(const QList<Message> &messages)
{
    QStringList texts;
    for (const Message &m : messages)
        texts << m.role + QLatin1Char(':') + m.content;
    return texts;
}

} // namespace chatflowtest
