#pragma once
// What the application does before its first view: the engine, its model
// configuration and the local tool server, the managed runtimes, and the
// window service. Each step logs its failure and start-up goes on.
#include "services/runtime_bootstrap/runtime_bootstrap_types.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class GavrinClient;
class RuntimeBootstrapService;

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
