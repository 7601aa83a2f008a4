#pragma once
// A small HTTP/1.1 server for the local tool server. Its own rather than
// QHttpServer 6.4 because an event stream must stay open indefinitely and the
// server must know the moment its client goes: a responder dies with its
// connection, so a late write (a stream event, a slow answer) to a client that
// has gone cannot happen — holders keep a QPointer and find it null.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrlQuery>
#include <functional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QString path;      // decoded path, without the query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, in arrival order
    QByteArray body;

    QByteArray header(const QByteArray &lowerName) const;
    int headerCount(const QByteArray &lowerName) const;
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

    static constexpr qint64 kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;

    explicit LocalHttpServer(Handler handler, QObject *parent = nullptr);
    ~LocalHttpServer() override;

    // Binds 127.0.0.1 on the given port (0: chosen by the system).
    bool listen(quint16 port = 0);
    quint16 port() const;
    bool isListening() const;
    QString errorString() const;

    // Stops accepting and drops every open connection.
    void close();

private:
    friend class HttpConnection;
    void onNewConnection();

    Handler m_handler;
    QTcpServer *m_server;
};

// One client connection; requests on it are answered in order.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, LocalHttpServer::Handler *handler, QObject *parent);
    void drop();

private:
    friend class HttpResponder;
    void onReadyRead();
    void processBuffer();
    void fail(int status, const QByteArray &message);
    void write(const QByteArray &bytes);
    void responseDone(bool keepAlive);

    QTcpSocket *m_socket;
    LocalHttpServer::Handler *m_handler;
    QByteArray m_buffer;
    QPointer<HttpResponder> m_current;
    bool m_continueSent = false;
    bool m_closing = false;
};
