#pragma once
// The stand-in of the maker's service on loopback: one catch-all dispatcher,
// endpoint files that register their routes, scripted replies for tests and a
// JSON-lines log of every request as it arrived on the wire.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class QHttpServer;

using Json = nlohmann::ordered_json;

// One part of a multipart/form-data body.
struct StandinFormPart {
    QString name;
    QString fileName; // empty for a text field
    QByteArray contentType;
    QByteArray data;
    bool isFile = false;
};

struct StandinRequest {
    QByteArray method;                    // "GET", "POST", ...
    QString path;                         // "/orvanta/v1/auth/token"
    QString query;                        // raw query string
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;                      // raw body as received
    std::optional<Json> json;             // body parsed (after opening a sealed body)
    bool sealed = false;                  // the body arrived AES-sealed
    QByteArray opened;                    // the plain text inside a sealed body
    bool sealBroken = false;              // a {"requestData"} body that did not open under the key
    std::vector<StandinFormPart> form;    // parts of a multipart body, in order
};

struct StandinReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    // When >= 0: `body` repeated to this many bytes, announced with no length
    // (the client cannot tell where it ends) and sent only as fast as the
    // client takes it; the connection closes after the last byte.
    qint64 streamBytes = -1;
    // Seal the JSON body as the encrypted paths do. Handler replies to a sealed
    // request are sealed anyway when their status is 2xx.
    bool seal = false;

    static StandinReply json(const Json &value, int status = 200);
    // The service envelope {"code","msg","data"}.
    static StandinReply envelope(const Json &data, const std::string &code = "10000",
                                 const std::string &msg = "success");
    static StandinReply text(const QByteArray &body, int status = 200, const QByteArray &contentType = "text/plain");
};

class StandinService;
using StandinHandler = std::function<StandinReply(StandinService &, const StandinRequest &)>;

class StandinService {
public:
    struct Options {
        QString logPath;
        QString aesKey;
        QString smsSignKey;
        QString filesRoot; // object store / web pages served from here
    };

    explicit StandinService(Options options);
    ~StandinService();

    // Listens on 127.0.0.1; returns the port or 0.
    quint16 listen(quint16 port);

    void on(const QByteArray &method, const QString &path, StandinHandler handler);
    // A handler for every path under a prefix (object store, web host).
    void onPrefix(const QByteArray &method, const QString &prefix, StandinHandler handler);
    // A control endpoint of an endpoint file: `path` under "/__control/", any
    // method, never logged, never scripted, never sealed.
    void onControl(const QString &path, StandinHandler handler);
    // Runs after /__control/reset has cleared the scripts and the shared state.
    void onReset(std::function<void(StandinService &)> handler);

    const Options &options() const { return m_options; }

    // Free-form state shared by endpoint files and set by tests (/__control/state).
    Json &state() { return m_state; }

    // Body sealing of the encrypted paths under options().aesKey: a request
    // arrives as {"requestData": "<Base64>"}, a sealed reply is the bare Base64 text.
    std::function<std::optional<QByteArray>(const QByteArray &)> openSealed;
    std::function<QByteArray(const QByteArray &)> seal;

private:
    struct Script {
        QByteArray method; // empty: any
        QString path;
        int times = 1;            // -1: forever
        std::optional<bool> seal; // unset: sealed when the request was and the status is 2xx
        bool passThrough = false; // the route answers, after reply.delayMs
        StandinReply reply;
    };

    StandinReply dispatch(StandinRequest &request);
    StandinReply control(const StandinRequest &request);
    void openBody(StandinRequest &request);
    void sealReply(StandinReply &reply) const;
    void logRequest(const StandinRequest &request);

    Options m_options;
    QHttpServer *m_server = nullptr;
    std::map<std::pair<QByteArray, QString>, StandinHandler> m_routes;
    std::vector<std::pair<std::pair<QByteArray, QString>, StandinHandler>> m_prefixRoutes;
    std::vector<Script> m_scripts;
    std::map<QString, StandinHandler> m_controlRoutes;
    std::vector<std::function<void(StandinService &)>> m_resetHandlers;
    Json m_state = Json::object();
    QFile m_log;
};

// The "platform" of a client's request body: none, or one of the platforms a
// client is built for ("linux", "macos", "windows"); anything else is refused
// with the envelope this yields.
std::optional<StandinReply> refuseUnknownPlatform(const StandinRequest &request);

// Endpoint files register themselves at start-up:
//   static const bool registered = registerStandinRoutes([](StandinService &s) { s.on(...); });
bool registerStandinRoutes(std::function<void(StandinService &)> installer);
void installRegisteredRoutes(StandinService &service);
