#include "gavrin_sdk/gavrin_worker_thread.h"

#include "core/logging/app_logger.h"
#include "gavrin_sdk/gavrin_call_codec.h"
#include "gavrin_sdk/gavrin_failure.h"
#include "gavrin_sdk/gavrin_worker.h"
#include "gavrin_sdk/gavrin_worker_message.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <memory>

namespace {
using Type = GavrinWorkerMessageType;

// The worker threads started and not yet deleted (application thread only).
// Never destroyed: it is read while the application object goes.
QList<QPointer<GavrinWorkerThread>> &startedThreads()
{
    static auto *threads = new QList<QPointer<GavrinWorkerThread>>();
    return *threads;
}

// Runs as the application object is destroyed. A worker left running would
// still be freeing the engine (and its own globals) while the process's static
// data is destroyed; one that already got the shutdown request just finishes it.
void endThreadsBeforeExit()
{
    const auto threads = std::exchange(startedThreads(), {});
    for (const QPointer<GavrinWorkerThread> &thread : threads) {
        if (thread) {
            thread->quit();
            // Bounded, like shutdown: an engine that never lets go must not keep
            // the process from ending.
            thread->wait(QDeadlineTimer(GavrinTimeouts{}.release.count()));
        }
    }
}
} // namespace

GavrinWorkerThread *GavrinWorkerThread::start(GavrinInboxHandle clientInbox, GavrinTimeouts timeouts)
{
    static const bool exitHookAdded = (qAddPostRoutine(endThreadsBeforeExit), true);
    (void)exitHookAdded;
    auto *thread = new GavrinWorkerThread(std::move(clientInbox), timeouts);
    startedThreads().removeIf([](const QPointer<GavrinWorkerThread> &t) { return t.isNull(); });
    startedThreads().append(thread);
    if (auto *app = QCoreApplication::instance())
        thread->moveToThread(app->thread());
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->QThread::start();
    return thread;
}

GavrinWorkerThread::GavrinWorkerThread(GavrinInboxHandle clientInbox, GavrinTimeouts timeouts)
    : m_clientInbox(std::move(clientInbox)), m_timeouts(timeouts)
{
}

void GavrinWorkerThread::run()
{
    QObject owner;
    m_inbox = GavrinInbox::open(&owner, [this](GavrinInboxMessage &&message) { serve(std::move(message)); });
    m_clientInbox->post(GavrinInboxMessage{Json(), m_inbox, nullptr});
    exec();
    // Ended by shutdown, or by the application quitting the thread: never leave the engine behind.
    m_inbox->close();
    delete m_worker;
    m_worker = nullptr;
}

void GavrinWorkerThread::respond(qint64 requestId, bool success, Json resultOrError)
{
    Json response{{"type", "response"}, {"success", success}};
    response[success ? "result" : "error"] = std::move(resultOrError);
    response["requestId"] = requestId;
    m_clientInbox->post(std::move(response));
}

void GavrinWorkerThread::serve(GavrinInboxMessage &&message)
{
    if (message.eventRecord) {
        if (m_worker)
            m_worker->deliverEvent(message.eventRecord);
        return;
    }
    const std::optional<GavrinWorkerMessage> request = GavrinWorkerMessage::fromJson(message.data);
    if (!request)
        return;
    const qint64 id = request->requestId;
    const Type type = request->type;

    if (type == Type::shutdown) {
        if (m_worker) {
            m_worker->shutdown();
            delete m_worker;
            m_worker = nullptr;
        }
        m_inbox->close();
        quit();
        return;
    }

    try {
        if (type == Type::initialize) {
            const GavrinRequest<Type::initialize> start = gavrin_calls::decode<Type::initialize>(request->data);
            if (!m_worker) {
                m_worker = new GavrinWorker(m_inbox, m_timeouts);
                m_worker->initialize(start.baseDir, start.workspaceDir, start.dbFile);
                m_worker->setEventHandler(m_clientInbox);
            }
            respond(id, true, Json::object());
            return;
        }
        if (!m_worker)
            throw GavrinFailure::state(QStringLiteral("Worker not initialized"));
        if (type == Type::sessionProcessMessage) {
            const auto turn = gavrin_calls::decode<Type::sessionProcessMessage>(request->data);
            // Answered when the sub-worker replies; the worker meanwhile serves other messages.
            m_worker->sessionProcessMessage(turn, [this, id](std::optional<Json> turnResult, QString error) {
                if (turnResult) {
                    respond(id, true, std::move(*turnResult));
                } else {
                    const QString text = gavrin::compactError(error);
                    logger::warning(QStringLiteral("[gavrin_sdk] sessionProcessMessage failed"), text);
                    respond(id, false, json::toStd(text));
                }
            });
            return;
        }
        respond(id, true, m_worker->serve(type, request->data));
    } catch (const GavrinFailure &failure) {
        const QString text = gavrin::compactError(failure.text());
        // The type name only: request data can hold configurations with secrets.
        logger::warning(QStringLiteral("[gavrin_sdk] %1 failed").arg(gavrinWorkerMessageTypeName(type)), text);
        respond(id, false, json::toStd(text));
    } catch (const std::exception &e) {
        const QString text = gavrin::compactError(QString::fromUtf8(e.what()));
        logger::warning(QStringLiteral("[gavrin_sdk] %1 failed").arg(gavrinWorkerMessageTypeName(type)), text);
        respond(id, false, json::toStd(text));
    }
}
