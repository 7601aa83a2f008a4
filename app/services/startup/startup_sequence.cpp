/*
 * Runs the start-up steps in order as coroutines. The engine step initialises the engine, applies
 * the model configuration and starts the local tool server. The runtime step runs the quick check
 * and, when it reports ready, the silent bootstrap, then hands the result to the engine. The
 * window service then starts if the window still exists. Each step catches and logs its own
 * exceptions, and a trace mark follows each step.
 */
#include "services/startup/startup_sequence.h"

#include "core/logging/app_logger.h"
#include "core/storage/directories.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_model_config.h"
#include "services/mcp/mcp_service.h"
#include "services/runtime_bootstrap/runtime_bootstrap_service.h"
#include "services/startup/startup_trace.h"
#include "services/tex/tex_renderer.h"
#include "services/window/window_mode_service.h"

namespace {

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

int sourceType(const RuntimeBootstrapBinarySelection &selection)
{
    // The engine's source codes: 0 for a managed runtime and 1 for any other source.
    return selection.source == RuntimeSource::managed ? 0 : 1;
}

} // namespace

QString gavrinDatabasePath(const QString &baseDir) { return baseDir + QStringLiteral("/orvanta.db"); }

QCoro::Task<> startMcpServices(GavrinClient &client)
{
    try {
        // A false result is logged as a warning and an exception as an error; neither one stops
        // start-up.
        const bool registered = co_await McpService::instance().startAndRegister(client);
        if (registered)
            AppLogger::info(QStringLiteral("[MCP] 本地 MCP 服务已启动并注册"));
        else
            AppLogger::warning(QStringLiteral("[MCP] 本地 MCP 服务注册失败"));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[MCP] failed to start MCP services: ") + errorText(e));
    }
}

QCoro::Task<> runEngineStartupStep()
{
    try {
        AppLogger::info(QStringLiteral("[Startup] 初始化 Gavrin SDK"));
        const QString baseDir = resolveGavrinBaseDir();
        // This value is the relative fallback for the base directory and is logged as a warning.
        if (baseDir == QLatin1String(".orvanta"))
            AppLogger::warning(QStringLiteral("[Startup] 未找到用户主目录，Gavrin 基础目录使用相对路径 .orvanta"));
        QCoro::Task<bool> initialize = GavrinClient::initialize(baseDir, gavrinDatabasePath(baseDir));
        const bool initialized = co_await std::move(initialize);
        // Without an engine there is nothing to configure, so the model configuration and the tool
        // server are skipped.
        if (!initialized) {
            AppLogger::error(QStringLiteral("[Startup] Gavrin SDK 初始化失败"));
            co_return;
        }
        AppLogger::info(QStringLiteral("[Startup] Gavrin SDK 初始化成功: ") + baseDir);
        GavrinClient &client = GavrinClient::instance();
        // The credential is read now, not while the engine starts: the UI
        // thread's share of the credential store's first answer costs less
        // once the start's other threads have loaded their libraries.
        const bool applied = co_await applyGavrinModelConfig(client);
        AppLogger::info(applied ? QStringLiteral("[Startup] 已应用模型配置")
                                : QStringLiteral("[Startup] 暂无可用的模型配置"));
        co_await startMcpServices(client);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Gavrin SDK 初始化异常: ") + errorText(e));
    }
}

QCoro::Task<> applyRuntimeConfiguration(GavrinClient &client, RuntimeBootstrapResult result)
{
    try {
        const RuntimeBootstrapBinarySelection python = result.python;
        const RuntimeBootstrapBinarySelection node = result.node;
        // Formulas render with the system's Node, or else with this one.
        if (node.source == RuntimeSource::managed)
            texRendererProvider().get().setManagedNode(node.executablePath);
        bool ok = co_await client.setPythonBinary(sourceType(python), python.version, python.executablePath);
        // The call comes before "&& ok" so that every setter still runs after an earlier one
        // failed; ok gathers whether all of them succeeded.
        ok = (co_await client.setNodeBinary(sourceType(node), node.version, node.executablePath, node.installPath)) &&
             ok;
        // The system runtimes, when found, are handed over after the chosen ones with their own
        // source type, so the engine receives both.
        if (result.systemPython) {
            const RuntimeBootstrapBinarySelection system = *result.systemPython;
            ok = (co_await client.setPythonBinary(sourceType(system), system.version, system.executablePath)) && ok;
        }
        if (result.systemNode) {
            const RuntimeBootstrapBinarySelection system = *result.systemNode;
            ok = (co_await client.setNodeBinary(sourceType(system), system.version, system.executablePath,
                                                system.installPath)) &&
                 ok;
        }
        if (ok)
            AppLogger::info(QStringLiteral("[Startup] Gavrin runtime 配置完成"));
        else
            AppLogger::warning(QStringLiteral("[Startup] Gavrin runtime 配置未全部成功"));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Gavrin runtime 配置失败: ") + errorText(e));
    }
}

QCoro::Task<bool> runRuntimeStartupStep(RuntimeBootstrapService &bootstrap)
{
    bool ready = false;
    try {
        // Only a quick check that reports ready leads to the silent bootstrap. Otherwise ready
        // stays false and no runtimes are handed over. Bootstrap progress is ignored because
        // nothing shows it.
        ready = co_await bootstrap.quickCheckManagedReady();
        if (ready) {
            RuntimeBootstrapResult result = co_await bootstrap.bootstrap([](const RuntimeBootstrapProgress &) {});
            co_await applyRuntimeConfiguration(GavrinClient::instance(), std::move(result));
        }
    } catch (const RuntimeBootstrapException &e) {
        // The bootstrap's own exception is caught first so its toString text is logged. Either
        // failure resets ready to false, even after a successful quick check.
        AppLogger::warning(QStringLiteral("启动时静默运行环境检查失败: ") + e.toString());
        ready = false;
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("启动时静默运行环境检查失败: ") + errorText(e));
        ready = false;
    }
    co_return ready;
}

QCoro::Task<bool> runStartupSequence(RuntimeBootstrapService &bootstrap, QPointer<QWidget> window)
{
    co_await runEngineStartupStep();
    startup_trace::mark(QStringLiteral("引擎步骤"));
    const bool runtimeReady = co_await runRuntimeStartupStep(bootstrap);
    startup_trace::mark(QStringLiteral("运行环境步骤"));
    // The window may be gone by this point, so the service is initialised only for a live one.
    if (window)
        WindowModeService::instance().initialize(window);
    startup_trace::mark(QStringLiteral("窗口服务"));
    co_return runtimeReady;
}
