/*
 * Represents one engine client by the id the worker returned. open() awaits the runtime's
 * createClient and only then builds the object, so a client never exists without an id. The
 * constructor subscribes to the runtime's shared status stream and filters events down to this id.
 * start, stop, status and search each send one worker request whose data always carries
 * {"clientId": id}. dispose() and the destructor both drop the subscription.
 */
#include "lumeo_sdk/lumeo_client.h"

LumeoClient::LumeoClient(QString clientId, LumeoRuntime::StatusCallback onStatus) : m_clientId(std::move(clientId))
{
    LumeoStatusStream *stream = LumeoRuntime::statusStream();
    // The lambda captures copies of the id and the callback, not the client, so an event delivered
    // while the client is being destroyed touches no freed member. Events without a clientId,
    // events for other ids, and an empty callback are all ignored.
    m_subscription = QObject::connect(stream, &LumeoStatusStream::status, stream,
                                      [id = m_clientId, onStatus = std::move(onStatus)](const LumeoKnowledgeStatus &s) {
                                          if (s.clientId && *s.clientId == id && onStatus)
                                              onStatus(s);
                                      });
}

QCoro::Task<std::shared_ptr<LumeoClient>> LumeoClient::open(QString workspaceDir, LumeoRuntime::StatusCallback onStatus)
{
    const QString clientId = co_await LumeoRuntime::createClient(std::move(workspaceDir));
    co_return std::shared_ptr<LumeoClient>(new LumeoClient(clientId, std::move(onStatus)));
}

LumeoClient::~LumeoClient() { dispose(); }

void LumeoClient::dispose()
{
    if (m_subscription)
        QObject::disconnect(m_subscription);
    // The handle is cleared so a later dispose, such as the one the destructor makes, does
    // nothing.
    m_subscription = {};
}

Json LumeoClient::clientData() const
{
    Json data = Json::object();
    data["clientId"] = json::toStd(m_clientId);
    return data;
}

QCoro::Task<> LumeoClient::start() { co_await LumeoRuntime::request(LumeoWorkerMessageType::start, clientData()); }

QCoro::Task<> LumeoClient::stop() { co_await LumeoRuntime::request(LumeoWorkerMessageType::stop, clientData()); }

QCoro::Task<LumeoIndexStatus> LumeoClient::status()
{
    const LumeoRuntime::OrderedAnswer answer =
        co_await LumeoRuntime::requestInOrder(LumeoWorkerMessageType::status, clientData());
    LumeoIndexStatus status = LumeoIndexStatus::fromJson(answer.result);
    // The answer's arrival number is copied onto the status so a caller can compare it with the
    // order of status events and keep whichever is newer.
    status.order = answer.order;
    co_return LumeoIndexStatus(status);
}

QCoro::Task<LumeoSearchResponse> LumeoClient::search(QString query, LumeoSearchOptions options)
{
    Json data = clientData();
    data["query"] = json::toStd(query);
    data["options"] = options.toJson();
    const Json answer = co_await LumeoRuntime::request(LumeoWorkerMessageType::search, std::move(data));
    co_return LumeoSearchResponse::fromJson(answer);
}
