#pragma once
// A service for upload tests that takes request bodies slowly (a set number
// of bytes every 10 ms), so a test can change a file while it is being sent,
// and keeps every byte that arrived so the test can compare them with the file.
// Any POST gets the service's success envelope with a fixed key once its whole
// body arrived.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace testsupport {

class SlowUploadSink : public QObject {
    Q_OBJECT
public:
    explicit SlowUploadSink(qint64 bytesPerTick, QObject *parent = nullptr);
    ~SlowUploadSink() override;

    QString baseUrl() const; // "http://localhost:<port>/"

    // Called once, when `bodyBytes` of a body have arrived.
    void whenBodyReaches(qint64 bodyBytes, std::function<void()> action);

    // The last request: its head, the body bytes that arrived, and whether all
    // announced bytes came before the client went or the answer was sent.
    QByteArray head() const { return m_head; }
    QByteArray body() const { return m_body; }
    bool complete() const { return m_complete; }
    int requests() const { return m_requests; }

    // The content of the form's file part within the body (what arrived of it).
    QByteArray filePart() const;

private:
    void onConnection();
    void tick();

    qint64 m_bytesPerTick;
    QTcpServer *m_server;
    QTimer *m_timer;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_received;
    QByteArray m_head;
    QByteArray m_body;
    qint64 m_announced = -1;
    bool m_complete = false;
    bool m_answered = false;
    int m_requests = 0;
    qint64 m_trigger = -1;
    std::function<void()> m_action;
};

} // namespace testsupport
