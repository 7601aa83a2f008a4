/*
 * Wires the engine client and the model configuration into providers. The first application is
 * cached by gavrinModelConfigProvider, and a refresh runs the same application again. Starting
 * automation waits for that first cached result.
 */
#include "services/gavrin_config/gavrin_providers.h"

#include "core/logging/app_logger.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_model_config.h"

#include <exception>

namespace {

QCoro::Task<bool> applyWithCurrentClient()
{
    // The client is read from its provider at each call, so a client put in its place is the one
    // configured.
    GavrinClient *client = gavrinClientProvider().value();
    co_return co_await applyGavrinModelConfig(*client);
}

QCoro::Task<> startAutomation()
{
    try {
        GavrinClient *client = gavrinClientProvider().value();
        if (co_await gavrinModelConfigProvider().future()) {
            AppLogger::info(QStringLiteral("[GavrinProvider] 启动自动化调度器"));
            co_await client->automationStart();
        }
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[GavrinProvider] 启动自动化调度器失败: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

ORVANTA_PROVIDER(ServiceProvider<GavrinClient>, gavrinClientProvider, &GavrinClient::instance())
ORVANTA_PROVIDER(AsyncProvider<bool>, gavrinModelConfigProvider, applyWithCurrentClient)
ORVANTA_PROVIDER(StateProvider<GavrinConfigRefresh>, refreshGavrinConfigProvider, applyWithCurrentClient)
ORVANTA_PROVIDER(StateProvider<GavrinAutomationStart>, gavrinAutomationStartProvider, startAutomation)
