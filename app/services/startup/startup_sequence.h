#pragma once
// What the application does before its first view: the engine, its model
// configuration and the local tool server, the managed runtimes, and the
// window service. Each step logs its failure and start-up goes on.
#include "services/runtime_bootstrap/runtime_bootstrap_types.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class GavrinClient;
class RuntimeBootstrapService;

// When the engine's start reaches a stage, `work` runs once on the UI thread
// (queued; nothing runs once `context` is gone); at once when the engine is
// already up. The engine's thread gets its start with its own start, so the
// start needs the UI thread only for its answer: UI work queued at the
// hand-over runs while the engine starts, and holds back only its answer.
enum class EngineStartStage {
    handedOver,  // the engine's thread has announced itself, its start under way (or ended)
    ended,       // the start has ended, whether the engine is up or not
};
void afterEngineStart(EngineStartStage stage, QObject *context, std::function<void()> work);

// "<base>/orvanta.db": the engine's own database in the base directory.
QString gavrinDatabasePath(const QString &baseDir);

// Initialises the engine on the base directory; when it is up, applies the
// stored model configuration and starts and registers the local tool server.
// Never fails.
QCoro::Task<> runEngineStartupStep();

// Starts the local tool server and registers it with the engine. Never fails.
QCoro::Task<> startMcpServices(GavrinClient &client);

// Hands the chosen runtimes (and the system ones, when found) to the engine,
// managed as source type 0 and any other as 1. Never fails.
QCoro::Task<> applyRuntimeConfiguration(GavrinClient &client, RuntimeBootstrapResult result);

// The quick check and, when it says ready, the silent bootstrap. True only
// when the runtimes were ready and handed to the engine: a silent bootstrap
// that fails leaves them "not ready", so the bootstrap screen and its retry show.
QCoro::Task<bool> runRuntimeStartupStep(RuntimeBootstrapService &bootstrap);

// The whole sequence up to the root view; yields the runtime-ready flag.
QCoro::Task<bool> runStartupSequence(RuntimeBootstrapService &bootstrap, QPointer<QWidget> window);
