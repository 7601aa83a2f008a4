#pragma once
// The knowledge index runtime: one per process, on the main thread. It starts
// and stops the knowledge worker, numbers the requests and matches the
// replies, and publishes the status events on one stream.
#include "core/util/json.h"
#include "lumeo_sdk/lumeo_types.h"
#include "lumeo_sdk/lumeo_worker.h"

#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

// The status events of every client; lives as long as the process.
class LumeoStatusStream : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void status(const LumeoKnowledgeStatus &status);
    void error(const QString &error);
};

class LumeoRuntime {
public:
    using StatusCallback = std::function<void(const LumeoKnowledgeStatus &)>;

    // True when the worker runs with an initialised engine. Never throws. A
    // call while another is starting the runtime shares that start.
    static QCoro::Task<bool> initialize(Json fileParserProviderConfig, Json embeddingProviderConfig,
                                        Json rerankerProviderConfig);
    // Creates the index of a folder; its client id (LumeoClient::open makes the client).
    static QCoro::Task<QString> createClient(QString workspaceDir);
    // Shuts the worker down (it unregisters the callback, then frees the engine)
    // without waiting for it, and resets the runtime. Requests still waiting
    // fail at once with LumeoSdkException.
    static QCoro::Task<> dispose();
    // One request to the worker; its answer map, or LumeoSdkException with the
    // worker's failure text.
    static QCoro::Task<Json> request(LumeoWorkerMessageType type, Json data);
    // The same, with the answer's place among everything the worker reported
    // (answers and status events share one count, in the order they came).
    struct OrderedAnswer {
        Json result;
        quint64 order = 0;
    };
    static QCoro::Task<OrderedAnswer> requestInOrder(LumeoWorkerMessageType type, Json data);

    static bool isInitialized();
    static LumeoStatusStream *statusStream();
    // Folder names the engine leaves out of every index, in this order.
    static QStringList ignoreDirectories();

    // Waits until every worker that was shut down has ended (its engine freed);
    // false when one is still running after the limit.
    static QCoro::Task<bool> waitForRetiredWorkers(std::chrono::milliseconds limit);
};
