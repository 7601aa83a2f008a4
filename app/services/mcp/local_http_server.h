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
//
// A client that proved itself (a request of its connection passed the gate)
// is served whatever other clients do: only connections that have not are
// capped and may give way to newcomers, and only once what they sent has been
// read; a newcomer that finds no room waits in a short queue rather than
// being turned away.
#include "services/mcp/http_request_parser.h"

#include <QByteArray>
#include <QDeadlineTimer>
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
    enum class State {
        Pending,
        Streaming,
        Done
    };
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
        // Open connections that have not yet had a request pass the gate; past
        // it the longest-waiting one past its grace with nothing unread gives
        // way to a newcomer. Connections whose request passed are not counted.
        int maxConnections = 64;
        // Time a new connection has to send its first bytes before it may be judged idle.
        std::chrono::milliseconds firstBytesGrace{100};
        // Newcomers waiting for room, and how long each may wait before it is closed.
        int maxQueued = 256;
        std::chrono::milliseconds queueTimeout{5000};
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

    int connectionCount() const { return static_cast<int>(m_unproven.size() + m_proven.size()); }
    // Open connections none of whose requests has passed the gate yet.
    int unprovenConnectionCount() const { return static_cast<int>(m_unproven.size()); }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }
    int acceptFailureCount() const { return m_acceptFailures; }

private:
    friend class HttpConnection;
    struct Queued {
        int descriptor;
        QDeadlineTimer deadline;
    };
    void acceptPending();
    void onAcceptError(int error);
    void stopListening();
    void forget(HttpConnection *connection);
    void prove(HttpConnection *connection);
    bool evictOneWaiting();
    qsizetype nextQueued() const;
    void open(int descriptor);
    // Lets queued newcomers in while there is room; closes those whose time ran out.
    void drainQueue();
    void scheduleDrain();
    void closeQueued();
    void resumeAccepting();

    Handler m_handler;
    Gate m_gate;
    Limits m_limits;
    int m_listener = -1;
    quint16 m_port = 0;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    QList<HttpConnection *> m_unproven; // in accept order
    QList<HttpConnection *> m_proven;
    QList<Queued> m_queue; // accepted, not yet read, oldest first
    QTimer *m_queueTimer;
    bool m_drainScheduled = false;
    bool m_queueFull = false; // accepting paused until the queue shrinks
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
    // Bytes have arrived that were not read yet (in Qt's buffer or the system's).
    bool hasUnread() const;
    // Unproven, waiting for a head, past its grace and with nothing unread: it may be closed for a newcomer.
    bool mayGiveWay() const;

private:
    friend class HttpResponder;
    friend class LocalHttpServer;
    enum class Phase {
        Reading,
        Dispatched,
        Draining,
        Streaming,
        Closing
    };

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
    void onDeadline();

    QTcpSocket *m_socket;
    LocalHttpServer *m_server;
    HttpRequestParser m_parser;
    Phase m_phase = Phase::Reading;
    QByteArray m_buffer;        // received, not yet taken by the parser
    bool m_headStarted = false; // a byte of the next head has arrived
    bool m_halfClosed = false;
    bool m_dropped = false;
    bool m_proven = false;   // a request of this connection passed the gate
    QDeadlineTimer m_opened; // the grace for its first bytes
    QPointer<HttpResponder> m_current;
    QTimer *m_deadline;
};
