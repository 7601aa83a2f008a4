#pragma once
// A small HTTP/1.1 server for the local tool server. Its own rather than
// QHttpServer 6.4 because an event stream must stay open indefinitely and the
// server must know the moment its client goes: a responder dies with its
// connection, so a late write (a stream event, a slow answer) to a client that
// has gone cannot happen — holders keep a QPointer and find it null.
//
// Any local process can connect, so nothing a client does may cost the server
// more than a bounded amount of memory or time: a request is refused on its
// head before any of its body is read, the number of connections and streams
// is capped, every wait for a client has a deadline, input is parsed once as
// it arrives, and what is queued for a client that does not read is capped.
#include "services/mcp/http_request_parser.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QSocketNotifier;
class QTcpSocket;
class QTimer;

// An answer given on a request's head alone; the body is never read and the
// connection is closed after it.
struct HttpRefusal {
    int status = 403;
    QByteArray contentType;
    QByteArray body;
};

class HttpConnection;

// Answers one request. Deleted with its connection.
class HttpResponder : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // A complete answer with a body.
    void respond(int status, const QByteArray &contentType, const QByteArray &body, const Headers &extra = {});

    // An open-ended answer (event stream): headers now, chunks later, ended by endStream().
    // A stream whose client stops reading is dropped once its backlog passes the cap.
    void beginStream(int status, const Headers &headers);
    void writeToStream(const QByteArray &bytes);
    void endStream();

    bool isAnswered() const { return m_state != State::Pending; }
    bool isStreaming() const { return m_state == State::Streaming; }

Q_SIGNALS:
    // The answer is complete or the client has gone; emitted once.
    void finished();

private:
    friend class HttpConnection;
    enum class State { Pending, Streaming, Done };
    explicit HttpResponder(HttpConnection *connection, bool keepAlive);
    void markFinished();

    HttpConnection *m_connection;
    bool m_keepAlive;
    State m_state = State::Pending;
    bool m_finishedEmitted = false;
};

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest &, HttpResponder *)>;
    // Judges a request on its line and headers (body still unread); a refusal
    // is sent as it is and the connection closed.
    using Gate = std::function<std::optional<HttpRefusal>(const HttpRequest &)>;

    struct Limits {
        qint64 maxHeaderBytes = 16 * 1024;
        qint64 maxBodyBytes = 4 * 1024 * 1024;
        // Open connections; past it the longest-waiting one that has not yet
        // sent a whole request head gives way to the new one.
        int maxConnections = 64;
        // Time for a whole request head, from the connection or the first byte after an answer.
        std::chrono::milliseconds headTimeout{10000};
        // Time a kept-alive connection may sit idle between requests.
        std::chrono::milliseconds idleTimeout{30000};
        // Time for a whole body once its head was accepted.
        std::chrono::milliseconds bodyTimeout{30000};
        // Time for a client to take a finished answer.
        std::chrono::milliseconds writeTimeout{30000};
        // Answer bytes waiting for a client before the next pipelined request is read.
        qint64 maxPendingOutput = 1024 * 1024;
        // Stream bytes waiting for a client before the stream is dropped.
        qint64 maxStreamBacklog = 8 * 1024 * 1024;
        // Wait before accepting again after the system refused a connection (descriptors exhausted).
        std::chrono::milliseconds acceptRetry{200};
    };

    explicit LocalHttpServer(Handler handler, Gate gate = {}, QObject *parent = nullptr);
    ~LocalHttpServer() override;

    // Binds 127.0.0.1 on the given port (0: chosen by the system).
    bool listen(quint16 port = 0);
    quint16 port() const;
    bool isListening() const;
    QString errorString() const;

    // Stops accepting and drops every open connection.
    void close();

    const Limits &limits() const { return m_limits; }
    void setLimits(const Limits &limits) { m_limits = limits; }

    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    int acceptFailureCount() const { return m_acceptFailures; }

private:
    friend class HttpConnection;
    void acceptPending();
    void onAcceptError(int error);
    void stopListening();
    void forget(HttpConnection *connection);
    bool evictOneWaiting(const HttpConnection *spare);

    Handler m_handler;
    Gate m_gate;
    Limits m_limits;
    int m_listener = -1;
    quint16 m_port = 0;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    QList<HttpConnection *> m_connections;  // in accept order
    QTimer *m_acceptRetry;
    int m_acceptFailures = 0;
};

// One client connection; requests on it are read and answered one at a time.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, LocalHttpServer *server);
    ~HttpConnection() override;
    void drop();
    // Whether it waits for a request head: nothing of a request was accepted yet.
    bool isWaitingForHead() const { return m_phase == Phase::Reading && m_parser.isReadingHead(); }

private:
    friend class HttpResponder;
    friend class LocalHttpServer;
    enum class Phase { Reading, Dispatched, Draining, Streaming, Closing };

    void onReadyRead();
    void onBytesWritten();
    void process();
    bool pull();
    void dispatch();
    void fail(int status, const QByteArray &message);
    void closeAfterWrite();
    void write(const QByteArray &bytes);
    void writeStream(const QByteArray &bytes);
    void responseDone(bool keepAlive);
    void armDeadline(std::chrono::milliseconds timeout);

    QTcpSocket *m_socket;
    LocalHttpServer *m_server;
    HttpRequestParser m_parser;
    Phase m_phase = Phase::Reading;
    QByteArray m_buffer;         // received, not yet taken by the parser
    bool m_headStarted = false;  // a byte of the next head has arrived
    bool m_halfClosed = false;
    bool m_dropped = false;
    QPointer<HttpResponder> m_current;
    QTimer *m_deadline;
};
