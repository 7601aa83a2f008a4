#pragma once
// The engine worker thread. Its first message to the client inbox is its own
// inbox handle; then it serves the request it was started with (if any) and
// the GavrinWorkerRequest messages that arrive, one at a time, and answers
// each (except shutdown) with a GavrinWorkerReply of the same id.
// Engine events reach the client inbox as GavrinAgentEvent messages; the
// engine's event records come to its inbox to be given back. After the
// shutdown request it releases the engine, closes its inbox and ends by itself.
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_timeouts.h"

#include <QThread>
#include <optional>

class GavrinWorker;

class GavrinWorkerThread : public QThread {
    Q_OBJECT
public:
    // Starts the thread (application thread only). The thread object deletes
    // itself on the application thread once it has ended, so it is never
    // destroyed while running. A thread still running when the application
    // object is destroyed is quit and waited for then: it releases the engine
    // before the process's static data goes. `first` is served as soon as the
    // thread runs (the engine's start: it need not wait for the application
    // thread to hand it over).
    static GavrinWorkerThread *start(GavrinInboxHandle clientInbox, GavrinTimeouts timeouts,
                                     std::optional<GavrinWorkerRequest> first = std::nullopt);

protected:
    void run() override;

private:
    GavrinWorkerThread(GavrinInboxHandle clientInbox, GavrinTimeouts timeouts,
                       std::optional<GavrinWorkerRequest> first);
    void serve(GavrinInboxMessage &&message);
    void respond(qint64 requestId, GavrinReplyValue value);
    // `type` names the failed operation in the log.
    void fail(qint64 requestId, GavrinWorkerMessageType type, const QString &text);

    GavrinInboxHandle m_clientInbox;
    GavrinInboxHandle m_inbox;
    GavrinTimeouts m_timeouts;
    std::optional<GavrinWorkerRequest> m_first;
    GavrinWorker *m_worker = nullptr; // the worker state, once the first initialize created it
};
