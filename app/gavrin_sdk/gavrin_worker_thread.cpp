#include "gavrin_sdk/gavrin_worker_thread.h"

#include "core/logging/app_logger.h"
#include "gavrin_sdk/gavrin_failure.h"
#include "gavrin_sdk/gavrin_worker.h"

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

GavrinWorkerThread *GavrinWorkerThread::start(GavrinInboxHandle clientInbox, GavrinTimeouts timeouts,
                                              std::optional<GavrinWorkerRequest> first)
{
    static const bool exitHookAdded = (qAddPostRoutine(endThreadsBeforeExit), true);
    (void)exitHookAdded;
    auto *thread = new GavrinWorkerThread(std::move(clientInbox), timeouts, std::move(first));
    startedThreads().removeIf([](const QPointer<GavrinWorkerThread> &t) { return t.isNull(); });
    startedThreads().append(thread);
    if (auto *app = QCoreApplication::instance())
        thread->moveToThread(app->thread());
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->QThread::start();
    return thread;
}

GavrinWorkerThread::GavrinWorkerThread(GavrinInboxHandle clientInbox, GavrinTimeouts timeouts,
                                       std::optional<GavrinWorkerRequest> first)
    : m_clientInbox(std::move(clientInbox)), m_timeouts(timeouts), m_first(std::move(first))
{}

void GavrinWorkerThread::run()
{
    QObject owner;
    m_inbox = GavrinInbox::open(&owner, [this](GavrinInboxMessage &&message) { serve(std::move(message)); });
    m_clientInbox->post(m_inbox);
    // Its reply follows the announcement in the client inbox.
    if (m_first)
        serve(std::exchange(m_first, std::nullopt).value());
    exec();
    // Ended by shutdown, or by the application quitting the thread: never leave the engine behind.
    m_inbox->close();
    delete m_worker;
    m_worker = nullptr;
}

void GavrinWorkerThread::respond(qint64 requestId, GavrinReplyValue value)
{
    m_clientInbox->post(GavrinWorkerReply{requestId, std::move(value), nullptr});
}

void GavrinWorkerThread::fail(qint64 requestId, GavrinWorkerMessageType type, const QString &text)
{
    const QString compact = gavrin::compactError(text);
    // The type name only: request data can hold configurations with secrets.
    logger::warning(QStringLiteral("[gavrin_sdk] %1 failed").arg(gavrinWorkerMessageTypeName(type)), compact);
    m_clientInbox->post(GavrinWorkerReply{requestId, {}, std::make_exception_ptr(GavrinSdkException(compact))});
}

void GavrinWorkerThread::serve(GavrinInboxMessage &&message)
{
    if (const GavrinEventRecord *record = message.as<GavrinEventRecord>()) {
        if (m_worker)
            m_worker->takeEventRecord(*record);
        return;
    }
    GavrinWorkerRequest *request = message.as<GavrinWorkerRequest>();
    if (!request)
        return;
    const qint64 id = request->requestId;
    const Type type = request->type();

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
        if (auto *start = std::get_if<GavrinTypedRequest<Type::initialize>>(&request->call)) {
            if (!m_worker) {
                m_worker = new GavrinWorker(m_timeouts);
                m_worker->initialize(start->request.baseDir, start->request.workspaceDir, start->request.dbFile);
                m_worker->setEventHandler(m_clientInbox, m_inbox);
            }
            respond(id, std::monostate());
            return;
        }
        if (!m_worker)
            throw GavrinFailure::state(QStringLiteral("Worker not initialized"));
        if (auto *turn = std::get_if<GavrinTypedRequest<Type::sessionProcessMessage>>(&request->call)) {
            // Answered when the sub-worker replies; the worker meanwhile serves other messages.
            m_worker->sessionProcessMessage(std::move(turn->request),
                                            [this, id](std::optional<GavrinAgentResponse> response, QString error) {
                                                if (response)
                                                    respond(id, std::move(*response));
                                                else
                                                    fail(id, Type::sessionProcessMessage, error);
                                            });
            return;
        }
        respond(id, m_worker->serve(request->call));
    } catch (const GavrinFailure &failure) {
        fail(id, type, failure.text());
    } catch (const std::invalid_argument &e) {
        // The engine's answer held a value of the wrong kind: the caller gets it as it is.
        logger::warning(QStringLiteral("[gavrin_sdk] %1 failed").arg(gavrinWorkerMessageTypeName(type)),
                        QString::fromUtf8(e.what()));
        m_clientInbox->post(GavrinWorkerReply{id, {}, std::current_exception()});
    } catch (const std::exception &e) {
        fail(id, type, QString::fromUtf8(e.what()));
    }
}
