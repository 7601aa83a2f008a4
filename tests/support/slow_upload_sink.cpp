/*
 * Serves one HTTP upload at a time on a loopback port, reading at most m_bytesPerTick bytes from
 * the latest connection on each 10 ms timer tick. onConnection swaps in a new socket and clears
 * the per-request state; tick splits off the head at the first blank line, takes its
 * Content-Length, adds the rest to the body, fires the one-shot trigger and answers once the
 * announced length has arrived. filePart then cuts the file part out of the stored body.
 */
#include "support/slow_upload_sink.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testsupport {

SlowUploadSink::SlowUploadSink(qint64 bytesPerTick, QObject *parent)
    : QObject(parent), m_bytesPerTick(bytesPerTick), m_server(new QTcpServer(this)), m_timer(new QTimer(this))
{
    // Port 0 lets the system pick a free port; baseUrl reads it back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &SlowUploadSink::onConnection);
    connect(m_timer, &QTimer::timeout, this, &SlowUploadSink::tick);
    m_timer->start(10);
}

SlowUploadSink::~SlowUploadSink() = default;

QString SlowUploadSink::baseUrl() const { return QStringLiteral("http://localhost:%1/").arg(m_server->serverPort()); }

void SlowUploadSink::whenBodyReaches(qint64 bodyBytes, std::function<void()> action)
{
    m_trigger = bodyBytes;
    m_action = std::move(action);
}

void SlowUploadSink::onConnection()
{
    // A newer connection replaces the held one, and the state is cleared so that head, body and
    // complete describe only the last request.
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        if (m_socket)
            m_socket->deleteLater();
        m_socket = s;
        // Small buffer: the sender is held back by TCP, not by this process's memory.
        s->setReadBufferSize(16 * 1024);
        m_received.clear();
        m_head.clear();
        m_body.clear();
        m_announced = -1;
        m_complete = false;
        m_answered = false;
        ++m_requests;
    }
}

void SlowUploadSink::tick()
{
    if (!m_socket || m_answered)
        return;
    // The per-tick cap sets the pace: with 4096 bytes per tick the sender gets about 400 KB a
    // second.
    m_received += m_socket->read(m_bytesPerTick);
    if (m_announced < 0) {
        const qsizetype end = m_received.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        m_head = m_received.left(end);
        m_received.remove(0, end + 4);
        // Starts at 0, so a head without Content-Length is answered in this same tick.
        m_announced = 0;
        for (const QByteArray &line : m_head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                m_announced = line.mid(15).trimmed().toLongLong();
        }
    }
    m_body += m_received;
    m_received.clear();
    if (m_action && m_trigger >= 0 && m_body.size() >= m_trigger) {
        // Taken out and cleared before the call, so an action that calls whenBodyReaches again
        // keeps its new action.
        auto action = std::move(m_action);
        m_action = nullptr;
        action();
    }
    if (m_body.size() >= m_announced) {
        // Only an exact match counts; bytes past the announced length leave complete false.
        m_complete = m_body.size() == m_announced;
        const QByteArray answer = R"({"code":"10000","msg":"success","data":"orvanta/test/uploaded"})";
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
        m_socket->disconnectFromHost();
        m_answered = true;
    }
}

QByteArray SlowUploadSink::filePart() const
{
    const qsizetype named = m_body.indexOf("filename=");
    if (named < 0)
        return QByteArray();
    const qsizetype start = m_body.indexOf("\r\n\r\n", named);
    if (start < 0)
        return QByteArray();
    // The boundary line is the body's first line; when the closing boundary has not arrived,
    // everything after the part's headers is returned.
    const QByteArray boundary = m_body.left(m_body.indexOf("\r\n"));
    const qsizetype end = m_body.indexOf("\r\n" + boundary, start + 4);
    return m_body.mid(start + 4, end < 0 ? -1 : end - start - 4);
}

} // namespace testsupport
