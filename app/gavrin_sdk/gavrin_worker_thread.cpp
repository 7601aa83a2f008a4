#include "gavrin_sdk/gavrin_worker_thread.h"

#include "core/logging/app_logger.h"
#include "gavrin_sdk/gavrin_failure.h"
#include "gavrin_sdk/gavrin_worker.h"
#include "gavrin_sdk/gavrin_worker_message.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <memory>

namespace {
using Type = GavrinWorkerMessageType;

GavrinFailure typeError(const char *key, const char *expected)
{
    return GavrinFailure::plain(
        QStringLiteral("Invalid request data: \"%1\" must be %2").arg(QString::fromLatin1(key), QString::fromLatin1(expected)));
}

// Readers of the request's data values: the worker refuses values of another kind.
class DataReader {
public:
    explicit DataReader(const Json &data) : m_data(data)
    {
        if (!m_data.is_object())
            throw GavrinFailure::plain(QStringLiteral("Invalid request data: \"data\" must be a map"));
    }
    QString text(const char *key) const
    {
        const Json *v = json::find(m_data, key);
        if (!v || !v->is_string())
            throw typeError(key, "text");
        return json::toQString(v->get_ref<const std::string &>());
    }
    std::optional<QString> textOrNull(const char *key) const
    {
        const Json *v = json::find(m_data, key);
        if (!v || v->is_null())
            return std::nullopt;
        if (!v->is_string())
            throw typeError(key, "text or null");
        return json::toQString(v->get_ref<const std::string &>());
    }
    QString textOrEmpty(const char *key) const { return textOrNull(key).value_or(QString()); }
    qint64 integer(const char *key) const
    {
        const Json *v = json::find(m_data, key);
        if (!v || !v->is_number_integer())
            throw typeError(key, "a whole number");
        return v->get<qint64>();
    }
    std::optional<qint64> integerOrNull(const char *key) const
    {
        const Json *v = json::find(m_data, key);
        if (!v || v->is_null())
            return std::nullopt;
        if (!v->is_number_integer())
            throw typeError(key, "a whole number or null");
        return v->get<qint64>();
    }
    std::optional<bool> boolOrNull(const char *key) const
    {
        const Json *v = json::find(m_data, key);
        if (!v || v->is_null())
            return std::nullopt;
        if (!v->is_boolean())
            throw typeError(key, "a boolean or null");
        return v->get<bool>();
    }

private:
    const Json &m_data;
};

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
            const DataReader data(request->data);
            const QString baseDir = data.textOrEmpty("baseDir");
            const QString workspaceDir = data.textOrEmpty("workspaceDir");
            const QString dbFile = data.textOrEmpty("dbFile");
            if (!m_worker) {
                m_worker = new GavrinWorker(m_inbox, m_timeouts);
                m_worker->initialize(baseDir, workspaceDir, dbFile);
                m_worker->setEventHandler(m_clientInbox);
            }
            respond(id, true, Json::object());
            return;
        }
        if (!m_worker)
            throw GavrinFailure::state(QStringLiteral("Worker not initialized"));
        const DataReader data(request->data);
        GavrinWorker &w = *m_worker;
        Json result;
        switch (type) {
        case Type::sessionProcessMessage: {
            GavrinWorker::TurnRequest turn;
            turn.message = data.text("message");
            turn.model = data.text("model");
            turn.sessionId = data.textOrNull("sessionId");
            turn.expertId = data.textOrEmpty("expertId");
            turn.roleOverride = data.textOrEmpty("roleOverride");
            // Answered when the sub-worker replies; the worker meanwhile serves other messages.
            w.sessionProcessMessage(turn, [this, id](std::optional<Json> turnResult, QString error) {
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
        case Type::setModelConfig: result = w.setModelConfig(data.text("modelProviderJson")); break;
        case Type::sessionCreate:
            result = w.sessionCreate(data.textOrEmpty("workspaceDir"), data.textOrEmpty("displayName"));
            break;
        case Type::sessionGetHistory:
            result = w.sessionGetHistory(data.text("sessionId"), data.integerOrNull("maxMessages").value_or(-1));
            break;
        case Type::sessionDestroy: result = w.sessionDestroy(data.text("sessionId")); break;
        case Type::sessionRename: result = w.sessionRename(data.text("sessionId"), data.text("displayName")); break;
        case Type::sessionList: result = w.sessionList(); break;
        case Type::automationStart: result = w.automationStart(); break;
        case Type::automationStop: result = w.automationStop(); break;
        case Type::automationAdd: {
            const QString name = data.textOrEmpty("name");
            const QString schedule = data.text("schedule");
            const QString text = data.text("message");
            const QString model = data.textOrEmpty("model");
            result = w.automationAdd(name, schedule, text, model, data.text("workspaceDir"));
            break;
        }
        case Type::automationRemove: result = w.automationRemove(data.text("jobId")); break;
        case Type::automationList: result = w.automationList(); break;
        case Type::automationSessionList: result = w.automationSessionList(); break;
        case Type::automationUpdate: {
            const QString jobId = data.text("jobId");
            const QString name = data.textOrEmpty("name");
            const QString schedule = data.textOrEmpty("schedule");
            const QString prompt = data.textOrEmpty("prompt");
            const QString model = data.textOrEmpty("model");
            const QString workspaceDir = data.textOrEmpty("workspaceDir");
            const bool enabled = data.boolOrNull("enabled").value_or(true);
            result = w.automationUpdate(jobId, name, schedule, prompt, model, workspaceDir, enabled);
            break;
        }
        case Type::registerMcpService: result = w.registerMcpService(data.text("serviceConfigJson")); break;
        case Type::sessionStop: result = w.sessionStop(data.textOrEmpty("sessionId")); break;
        case Type::sessionStopAll: result = w.sessionStopAll(); break;
        case Type::sessionSetApproval: {
            const QString sessionId = data.text("sessionId");
            const QString toolCallId = data.text("toolCallId");
            result = w.sessionSetApproval(sessionId, toolCallId, data.integer("decision"));
            break;
        }
        case Type::sessionSetToolUserResponse: {
            const QString sessionId = data.text("sessionId");
            const QString toolCallId = data.text("toolCallId");
            result = w.sessionSetToolUserResponse(sessionId, toolCallId, data.text("responseText"));
            break;
        }
        case Type::setPythonBinary: {
            const qint64 runtimeType = data.integer("type");
            const QString version = data.textOrEmpty("version");
            const QString path = data.textOrEmpty("path");
            result = w.setPythonBinary(runtimeType, version, path, data.textOrEmpty("venvDir"));
            break;
        }
        case Type::setNodeBinary: {
            const qint64 runtimeType = data.integer("type");
            const QString version = data.textOrEmpty("version");
            const QString path = data.textOrEmpty("path");
            result = w.setNodeBinary(runtimeType, version, path, data.textOrEmpty("workspaceDir"));
            break;
        }
        case Type::initialize:
        case Type::shutdown: return; // handled above
        }
        respond(id, true, std::move(result));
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
