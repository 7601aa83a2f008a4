#pragma once
// Reads HTTP/1.1 requests (RFC 9112) from a byte stream as it arrives: each
// byte is looked at once, the head is handed out before any of the body is
// read (so a caller can refuse it first), and bodies come with a length or
// chunked, under fixed limits. No I/O of its own.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

struct HttpRequest {
    QByteArray method;
    QString path; // decoded path, without the query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in arrival order
    QByteArray body;
    QByteArray version; // "HTTP/1.1" or "HTTP/1.0"

    QByteArray header(const QByteArray &lowerName) const;
    int headerCount(const QByteArray &lowerName) const;
    // Whether the connection stays open after the answer.
    bool keepAlive() const;
};

class HttpRequestParser {
public:
    struct Limits {
        qint64 maxHeaderBytes = 16 * 1024;
        qint64 maxBodyBytes = 4 * 1024 * 1024;
    };
    enum class Step {
        NeedMore, // the buffer holds no more to take
        Head,     // a request head is complete: acceptBody() to read on, or refuse it
        Request,  // a whole request is ready: takeRequest()
        Error,    // malformed or over a limit: errorStatus() / errorMessage(); nothing more is read
    };

    HttpRequestParser();
    explicit HttpRequestParser(Limits limits) : m_limits(limits) {}

    // Takes what it can from the front of `buffer`.
    Step step(QByteArray &buffer);
    // After Head: the body follows (a request without one is ready at once).
    void acceptBody();
    // After Request: the request; the parser then waits for the next head.
    HttpRequest takeRequest();

    const HttpRequest &request() const { return m_request; }
    // The head carries a body and asks for "100 Continue" before sending it.
    bool expectsContinue() const;
    // No whole request head has been taken since the last request.
    bool isReadingHead() const { return m_phase == Phase::Head; }
    int errorStatus() const { return m_errorStatus; }
    QByteArray errorMessage() const { return m_errorMessage; }

private:
    enum class Phase {
        Head,
        AwaitingBody,
        Body,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        Ready,
        Failed
    };
    Step parseHead(QByteArray &buffer);
    Step fail(int status, const QByteArray &message);

    Limits m_limits;
    Phase m_phase = Phase::Head;
    HttpRequest m_request;
    qsizetype m_headScanned = 0; // bytes of the buffer already searched for the head's end
    bool m_chunked = false;
    qint64 m_remaining = 0; // body or chunk bytes still to come
    qint64 m_trailerBytes = 0;
    int m_errorStatus = 0;
    QByteArray m_errorMessage;
};
