#include "services/mcp/local_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Status";
    }
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return QByteArray();
}

int HttpRequest::headerCount(const QByteArray &lowerName) const
{
    int n = 0;
    for (const auto &h : headers)
        if (h.first == lowerName)
            ++n;
    return n;
}

// ---- HttpResponder ----

HttpResponder::HttpResponder(HttpConnection *connection, bool keepAlive)
    : QObject(connection), m_connection(connection), m_keepAlive(keepAlive)
{
}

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
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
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
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    m_connection->write(out);
}

void HttpResponder::writeToStream(const QByteArray &bytes)
{
    if (m_state == State::Streaming)
        m_connection->write(bytes);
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

HttpConnection::HttpConnection(QTcpSocket *socket, LocalHttpServer::Handler *handler, QObject *parent)
    : QObject(parent), m_socket(socket), m_handler(handler)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::drop);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError || !m_socket->isValid())
            drop();
    });
}

void HttpConnection::drop()
{
    if (m_closing)
        return;
    m_closing = true;
    // The responder goes with the connection (holders then see a null
    // QPointer); until then it writes nothing.
    if (m_current) {
        m_current->m_state = HttpResponder::State::Done;
        m_current->markFinished();
    }
    m_socket->abort();
    deleteLater();
}

void HttpConnection::write(const QByteArray &bytes)
{
    if (!m_closing && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

void HttpConnection::responseDone(bool keepAlive)
{
    if (m_current) {
        m_current->deleteLater();
        m_current = nullptr;
    }
    m_continueSent = false;
    if (!keepAlive) {
        m_closing = true;
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
        else
            connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        return;
    }
    // A pipelined request may already wait in the buffer.
    QMetaObject::invokeMethod(this, &HttpConnection::processBuffer, Qt::QueuedConnection);
}

void HttpConnection::fail(int status, const QByteArray &message)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                     "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                     QByteArray::number(message.size()) + "\r\nConnection: close\r\n\r\n" + message;
    write(out);
    m_closing = true;
    // Let the answer go out before the connection goes.
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

void HttpConnection::onReadyRead()
{
    if (m_closing)
        return;
    m_buffer += m_socket->readAll();
    processBuffer();
}

void HttpConnection::processBuffer()
{
    if (m_closing || m_current)
        return;  // one request at a time per connection
    const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (m_buffer.size() > LocalHttpServer::kMaxHeaderBytes)
            fail(431, "Request header too large");
        return;
    }
    if (headerEnd > LocalHttpServer::kMaxHeaderBytes) {
        fail(431, "Request header too large");
        return;
    }
    const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        fail(400, "Bad request");
        return;
    }
    HttpRequest request;
    request.method = requestLine[0];
    const QUrl target = QUrl::fromEncoded(requestLine[1], QUrl::StrictMode);
    if (!target.isValid() || !requestLine[1].startsWith('/')) {
        fail(400, "Bad request");
        return;
    }
    request.path = target.path();
    request.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400, "Bad request");
            return;
        }
        request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    if (!request.header("transfer-encoding").isEmpty()) {
        fail(501, "Transfer-Encoding is not supported");
        return;
    }
    qint64 length = 0;
    if (request.headerCount("content-length") > 1) {
        fail(400, "Bad request");
        return;
    }
    const QByteArray lengthText = request.header("content-length");
    if (!lengthText.isEmpty()) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            fail(400, "Bad request");
            return;
        }
    }
    if (length > LocalHttpServer::kMaxBodyBytes) {
        fail(413, "Request body too large");
        return;
    }
    const qint64 total = headerEnd + 4 + length;
    if (m_buffer.size() < total) {
        if (!m_continueSent && request.header("expect").toLower() == "100-continue") {
            m_continueSent = true;
            write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    request.body = m_buffer.mid(headerEnd + 4, length);
    m_buffer.remove(0, total);

    const QByteArray connectionHeader = request.header("connection").toLower();
    const bool http10 = requestLine[2] == "HTTP/1.0";
    const bool keepAlive = http10 ? connectionHeader.contains("keep-alive") : !connectionHeader.contains("close");
    m_current = new HttpResponder(this, keepAlive);
    (*m_handler)(request, m_current.data());
}

// ---- LocalHttpServer ----

LocalHttpServer::LocalHttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

LocalHttpServer::~LocalHttpServer() { close(); }

bool LocalHttpServer::listen(quint16 port) { return m_server->listen(QHostAddress(QHostAddress::LocalHost), port); }

quint16 LocalHttpServer::port() const { return m_server->serverPort(); }

bool LocalHttpServer::isListening() const { return m_server->isListening(); }

QString LocalHttpServer::errorString() const { return m_server->errorString(); }

void LocalHttpServer::close()
{
    m_server->close();
    const auto connections = findChildren<HttpConnection *>(QString(), Qt::FindDirectChildrenOnly);
    for (HttpConnection *c : connections)
        c->drop();
}

void LocalHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new HttpConnection(socket, &m_handler, this);
}
