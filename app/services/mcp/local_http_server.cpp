#include "services/mcp/local_http_server.h"

#include "core/logging/app_logger.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What Qt may hold of a client's unread input; past it the client waits (TCP
// flow control) until the server takes more.
constexpr qint64 kSocketReadBuffer = 64 * 1024;
constexpr qint64 kReadChunk = 64 * 1024;
// How long a refused or finished connection may go on sending before it is cut.
constexpr std::chrono::milliseconds kLinger{2000};
// Connections accepted in one go before what they sent is read.
constexpr int kAcceptBatch = 16;
// Queued newcomers with nothing sent that one failed accept closes.
constexpr int kIdleQueuedClosedPerFailure = 16;

bool descriptorHasInput(int descriptor)
{
    int pending = 0;
    return ::ioctl(descriptor, FIONREAD, &pending) == 0 && pending > 0;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

QByteArray closingAnswer(int status, const QByteArray &contentType, const QByteArray &body)
{
    QByteArray out = statusLine(status);
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

} // namespace

// ---- HttpResponder ----

HttpResponder::HttpResponder(HttpConnection *connection, bool keepAlive)
    : QObject(connection), m_connection(connection), m_keepAlive(keepAlive)
{}

void HttpResponder::markFinished()
{
    if (m_finishedEmitted)
        return;
    m_finishedEmitted = true;
    Q_EMIT finished();
}

void HttpResponder::respond(int status, const QByteArray &contentType, const QByteArray &body, const Headers &extra)
{
    if (m_state != State::Pending)
        return;
    m_state = State::Done;
    QByteArray out = statusLine(status);
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &h : extra)
        out += h.first + ": " + h.second + "\r\n";
    if (!m_keepAlive)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    m_connection->write(out);
    markFinished();
    m_connection->responseDone(m_keepAlive);
}

void HttpResponder::beginStream(int status, const Headers &headers)
{
    if (m_state != State::Pending)
        return;
    m_state = State::Streaming;
    m_connection->m_phase = HttpConnection::Phase::Streaming;
    m_connection->m_deadline->stop();
    QByteArray out = statusLine(status);
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    m_connection->write(out);
}

void HttpResponder::writeToStream(const QByteArray &bytes)
{
    if (m_state == State::Streaming)
        m_connection->writeStream(bytes);
}

void HttpResponder::endStream()
{
    if (m_state != State::Streaming)
        return;
    m_state = State::Done;
    markFinished();
    // A stream has no length: its end is the end of the connection.
    m_connection->responseDone(false);
}

// ---- HttpConnection ----

HttpConnection::HttpConnection(QTcpSocket *socket, LocalHttpServer *server)
    : QObject(server), m_socket(socket), m_server(server),
      m_parser({server->limits().maxHeaderBytes, server->limits().maxBodyBytes}), m_deadline(new QTimer(this))
{
    socket->setParent(this);
    socket->setReadBufferSize(kSocketReadBuffer);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &HttpConnection::onDeadline);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::drop);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError || !m_socket->isValid())
            drop();
    });
    armDeadline(server->limits().headTimeout);
    m_opened = QDeadlineTimer(server->limits().firstBytesGrace);
    // Input that came with the connection.
    QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    if (m_server)
        m_server->forget(this);
}

void HttpConnection::armDeadline(std::chrono::milliseconds timeout) { m_deadline->start(timeout); }

bool HttpConnection::hasUnread() const
{
    return m_socket->bytesAvailable() > 0 || descriptorHasInput(static_cast<int>(m_socket->socketDescriptor()));
}

bool HttpConnection::mayGiveWay() const
{
    return !m_proven && isWaitingForHead() && m_opened.hasExpired() && !hasUnread();
}

void HttpConnection::onDeadline()
{
    // A kept-alive client whose next request is already here is not idle,
    // however the timer and the read notice were ordered.
    if (m_phase == Phase::Reading && !m_headStarted && hasUnread()) {
        armDeadline(m_server->limits().headTimeout);
        m_headStarted = true;
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
        return;
    }
    // Whatever the client was meant to do (send a head or body, read an
    // answer, go after a refusal) it did not do in time.
    drop();
}

void HttpConnection::drop()
{
    if (m_dropped)
        return;
    m_dropped = true;
    m_phase = Phase::Closing;
    if (m_server)
        m_server->forget(this);
    // The responder goes with the connection (holders then see a null
    // QPointer); until then it writes nothing.
    if (m_current) {
        m_current->m_state = HttpResponder::State::Done;
        m_current->markFinished();
    }
    m_deadline->stop();
    m_socket->abort();
    deleteLater();
}

void HttpConnection::write(const QByteArray &bytes)
{
    if (m_phase != Phase::Closing && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

void HttpConnection::writeStream(const QByteArray &bytes)
{
    // A stream nobody reads would grow without end: past the cap it is dropped.
    if (m_socket->bytesToWrite() + bytes.size() > m_server->limits().maxStreamBacklog) {
        drop();
        return;
    }
    write(bytes);
}

void HttpConnection::responseDone(bool keepAlive)
{
    if (m_current) {
        m_current->deleteLater();
        m_current = nullptr;
    }
    if (!keepAlive) {
        closeAfterWrite();
        return;
    }
    if (m_socket->bytesToWrite() > m_server->limits().maxPendingOutput) {
        // The client is not taking its answers: read nothing more until it does.
        m_phase = Phase::Draining;
        armDeadline(m_server->limits().writeTimeout);
        return;
    }
    m_phase = Phase::Reading;
    m_headStarted = !m_buffer.isEmpty();
    armDeadline(m_headStarted ? m_server->limits().headTimeout : m_server->limits().idleTimeout);
    // A pipelined request may already wait.
    QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

void HttpConnection::closeAfterWrite()
{
    if (m_phase == Phase::Closing)
        return;
    m_phase = Phase::Closing;
    if (m_server)
        m_server->forget(this);
    m_buffer.clear();
    armDeadline(m_server ? m_server->limits().writeTimeout : kLinger);
    onBytesWritten();
}

void HttpConnection::onBytesWritten()
{
    if (m_phase == Phase::Draining && m_socket->bytesToWrite() <= m_server->limits().maxPendingOutput / 2) {
        responseDone(true);
        return;
    }
    if (m_phase == Phase::Closing && !m_dropped && !m_halfClosed && m_socket->bytesToWrite() == 0 &&
        m_socket->state() == QAbstractSocket::ConnectedState) {
        // Half-close: the client sees the end of the answer while whatever it
        // still sends is read and dropped, so its data cannot reset the
        // connection before it has read the answer. It gets a short while.
        m_halfClosed = true;
        ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
        m_deadline->start(kLinger);
    }
}

void HttpConnection::fail(int status, const QByteArray &message)
{
    write(closingAnswer(status, "text/plain; charset=utf-8", message));
    closeAfterWrite();
}

void HttpConnection::onReadyRead()
{
    switch (m_phase) {
    case Phase::Streaming:
    case Phase::Closing:
        // Nothing more is expected; reading on keeps a departure noticed.
        m_socket->readAll();
        return;
    case Phase::Dispatched:
    case Phase::Draining:
        return; // taken once the current answer is out
    case Phase::Reading:
        process();
        return;
    }
}

bool HttpConnection::pull()
{
    if (m_socket->bytesAvailable() <= 0)
        return false;
    m_buffer += m_socket->read(kReadChunk);
    if (!m_headStarted && m_parser.isReadingHead()) {
        m_headStarted = true;
        armDeadline(m_server->limits().headTimeout);
    }
    return true;
}

void HttpConnection::process()
{
    while (m_phase == Phase::Reading) {
        switch (m_parser.step(m_buffer)) {
        case HttpRequestParser::Step::NeedMore:
            if (!pull()) {
                // All it sent is read: a connection still unproven may now give way.
                if (!m_proven && m_server)
                    m_server->scheduleDrain();
                return;
            }
            break;
        case HttpRequestParser::Step::Head:
            // Judged on its head alone: a refused client never gets to send a body.
            if (m_server->m_gate) {
                if (const std::optional<HttpRefusal> refusal = m_server->m_gate(m_parser.request())) {
                    write(closingAnswer(refusal->status, refusal->contentType, refusal->body));
                    closeAfterWrite();
                    return;
                }
            }
            if (!m_proven)
                m_server->prove(this);
            if (m_parser.expectsContinue())
                write("HTTP/1.1 100 Continue\r\n\r\n");
            m_parser.acceptBody();
            armDeadline(m_server->limits().bodyTimeout);
            break;
        case HttpRequestParser::Step::Request:
            dispatch();
            return;
        case HttpRequestParser::Step::Error:
            fail(m_parser.errorStatus(), m_parser.errorMessage());
            return;
        }
    }
}

void HttpConnection::dispatch()
{
    m_phase = Phase::Dispatched;
    m_deadline->stop();
    const HttpRequest request = m_parser.takeRequest();
    m_headStarted = false;
    m_current = new HttpResponder(this, request.keepAlive());
    m_server->m_handler(request, m_current.data());
}

// ---- LocalHttpServer ----

LocalHttpServer::LocalHttpServer(Handler handler, Gate gate, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_gate(std::move(gate)), m_queueTimer(new QTimer(this)),
      m_acceptRetry(new QTimer(this))
{
    m_queueTimer->setSingleShot(true);
    m_queueTimer->setTimerType(Qt::PreciseTimer);
    connect(m_queueTimer, &QTimer::timeout, this, &LocalHttpServer::drainQueue);
    m_acceptRetry->setSingleShot(true);
    connect(m_acceptRetry, &QTimer::timeout, this, &LocalHttpServer::resumeAccepting);
}

LocalHttpServer::~LocalHttpServer()
{
    stopListening();
    // Deleted here, while this object is whole, rather than as children later.
    const auto connections = findChildren<HttpConnection *>(QString(), Qt::FindDirectChildrenOnly);
    m_unproven.clear();
    m_proven.clear();
    for (HttpConnection *c : connections) {
        c->m_server = nullptr;
        delete c;
    }
}

// The listening socket is this server's own rather than a QTcpServer's: when
// accepting fails for want of descriptors, Qt 6.4 keeps the socket's read
// notifier armed and retries in a tight loop, so the failure could never be
// answered by closing idle connections or pausing.
bool LocalHttpServer::listen(quint16 port)
{
    stopListening();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalHttpServer::acceptPending);
    return true;
}

quint16 LocalHttpServer::port() const { return m_listener >= 0 ? m_port : 0; }

bool LocalHttpServer::isListening() const { return m_listener >= 0; }

QString LocalHttpServer::errorString() const { return m_error; }

void LocalHttpServer::stopListening()
{
    m_acceptRetry->stop();
    closeQueued();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

void LocalHttpServer::close()
{
    stopListening();
    const auto connections = findChildren<HttpConnection *>(QString(), Qt::FindDirectChildrenOnly);
    for (HttpConnection *c : connections)
        c->drop();
}

void LocalHttpServer::forget(HttpConnection *connection)
{
    if (m_unproven.removeOne(connection))
        scheduleDrain();
    m_proven.removeOne(connection);
}

void LocalHttpServer::prove(HttpConnection *connection)
{
    if (!m_unproven.removeOne(connection))
        return;
    connection->m_proven = true;
    m_proven.append(connection);
    scheduleDrain();
}

bool LocalHttpServer::evictOneWaiting()
{
    // The longest-waiting unproven connection that has sent nothing unread:
    // what has arrived is read before a connection is judged idle, so a
    // request that is here is never thrown away unread.
    for (HttpConnection *c : std::as_const(m_unproven)) {
        if (c->mayGiveWay()) {
            c->drop();
            return true;
        }
    }
    return false;
}

qsizetype LocalHttpServer::nextQueued() const
{
    // A newcomer whose request is already here goes first; else the oldest.
    for (qsizetype i = 0; i < m_queue.size(); ++i)
        if (descriptorHasInput(m_queue[i].descriptor))
            return i;
    return 0;
}

void LocalHttpServer::open(int descriptor)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    m_unproven.append(new HttpConnection(socket, this));
}

void LocalHttpServer::acceptPending()
{
    // A few at a time: between batches the event loop reads what the
    // connections sent, so none is judged idle on input it has not seen.
    for (int i = 0; i < kAcceptBatch; ++i) {
        if (m_queue.size() >= m_limits.maxQueued) {
            // Further newcomers wait in the system's backlog until there is room.
            m_queueFull = true;
            m_notifier->setEnabled(false);
            return;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                onAcceptError(errno);
            return;
        }
        m_queue.append({fd, QDeadlineTimer(m_limits.queueTimeout, Qt::PreciseTimer)});
        drainQueue();
    }
}

void LocalHttpServer::scheduleDrain()
{
    if (m_drainScheduled || m_queue.isEmpty())
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, &LocalHttpServer::drainQueue, Qt::QueuedConnection);
}

void LocalHttpServer::drainQueue()
{
    m_drainScheduled = false;
    while (!m_queue.isEmpty() && m_queue.first().deadline.hasExpired())
        ::close(m_queue.takeFirst().descriptor);
    while (!m_queue.isEmpty() && (m_unproven.size() < m_limits.maxConnections || evictOneWaiting()))
        open(m_queue.takeAt(nextQueued()).descriptor);
    if (m_queue.isEmpty()) {
        m_queueTimer->stop();
    } else {
        // Again when the first newcomer's time runs out, or when the first
        // connection still within its grace may give way.
        qint64 next = m_queue.first().deadline.remainingTime();
        for (const HttpConnection *c : std::as_const(m_unproven)) {
            if (!c->m_opened.hasExpired()) {
                next = qMin(next, c->m_opened.remainingTime());
                break;
            }
        }
        m_queueTimer->start(std::chrono::milliseconds(qMax<qint64>(0, next)));
    }
    if (m_queueFull && m_queue.size() < m_limits.maxQueued) {
        m_queueFull = false;
        if (!m_acceptRetry->isActive())
            resumeAccepting();
    }
}

void LocalHttpServer::closeQueued()
{
    m_queueTimer->stop();
    for (const Queued &q : std::as_const(m_queue))
        ::close(q.descriptor);
    m_queue.clear();
    m_queueFull = false;
}

void LocalHttpServer::resumeAccepting()
{
    if (m_notifier && !m_queueFull)
        m_notifier->setEnabled(true);
}

void LocalHttpServer::onAcceptError(int error)
{
    // Typically no descriptor is left. Accepting stops; room is made by
    // closing idle connections and accepting resumes at once, and with
    // nothing to close it resumes after a pause, never in a spin.
    ++m_acceptFailures;
    if (m_acceptFailures == 1 || m_acceptFailures % 100 == 0)
        AppLogger::warning(QStringLiteral("[MCP] accepting a connection failed: ") +
                           QString::fromLocal8Bit(std::strerror(error)));
    m_notifier->setEnabled(false);
    bool freed = false;
    for (int i = 0; i < 4 && evictOneWaiting(); ++i)
        freed = true;
    // Queued newcomers hold descriptors too: the oldest that have sent
    // nothing go (one that has sent keeps its turn).
    int closed = 0;
    for (qsizetype i = 0; i < m_queue.size() && closed < kIdleQueuedClosedPerFailure;) {
        if (descriptorHasInput(m_queue[i].descriptor)) {
            ++i;
            continue;
        }
        ::close(m_queue.takeAt(i).descriptor);
        ++closed;
    }
    freed = freed || closed > 0;
    m_acceptRetry->start(freed ? std::chrono::milliseconds(0) : m_limits.acceptRetry);
}
