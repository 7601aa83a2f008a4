/*
 * Turns bytes at the front of the caller's buffer into HttpRequest values through a phase machine.
 * step() acts on m_phase, and parseHead() frames the head and stops in AwaitingBody. acceptBody()
 * then picks the body phase, and takeRequest() hands the request out and returns to Head. Head
 * scanning resumes at m_headScanned, so earlier bytes are not searched again. Each failure goes
 * through fail(), which latches Failed, and step() then only answers Error.
 */
#include "services/mcp/http_request_parser.h"

#include <QUrl>

namespace {

// Longest chunk-size line waited for: a buffer this long with no CR LF yet is refused as a bad
// chunk.
constexpr qsizetype kMaxChunkLine = 1024;

// True only for one or more ASCII digits, so an empty text, a sign or a space all fail.
bool isDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A field name is a token (RFC 9110 5.1): no whitespace before its colon,
// which a server must refuse (RFC 9112 5.1).
bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

// A chunk-size line without its extensions; -1 when it is not hexadecimal.
qint64 chunkSize(QByteArray line)
{
    // Extensions after ';' are dropped, e.g. "1a;name=x" reads as "1a".
    const qsizetype ext = line.indexOf(';');
    if (ext >= 0)
        line.truncate(ext);
    line = line.trimmed();
    // At most 8 hex digits keeps a size below 2^32, so the body-size sums in step() stay far from
    // overflow.
    if (line.isEmpty() || line.size() > 8)
        return -1;
    qint64 size = 0;
    for (const char c : line) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        // Example: for "1a", size goes 0*16+1 = 1, then 1*16+10 = 26.
        size = size * 16 + digit;
    }
    return size;
}

} // namespace

// Returns the first header with exactly this lower-case name. An absent header and an empty value
// both give an empty array.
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

// HTTP/1.0 stays open only if Connection mentions keep-alive, while HTTP/1.1 stays open unless it
// mentions close; both are substring tests.
bool HttpRequest::keepAlive() const
{
    const QByteArray connection = header("connection").toLower();
    return version == "HTTP/1.0" ? connection.contains("keep-alive") : !connection.contains("close");
}

HttpRequestParser::HttpRequestParser() : m_limits(Limits{}) {}

HttpRequestParser::Step HttpRequestParser::fail(int status, const QByteArray &message)
{
    m_phase = Phase::Failed;
    m_errorStatus = status;
    m_errorMessage = message;
    return Step::Error;
}

bool HttpRequestParser::expectsContinue() const
{
    // Only a request that will send a body counts; m_remaining holds the Content-Length set in
    // parseHead.
    return (m_chunked || m_remaining > 0) && m_request.header("expect").toLower() == "100-continue";
}

void HttpRequestParser::acceptBody()
{
    // Calls outside AwaitingBody are ignored. A request with neither chunks nor a length becomes
    // Ready at once.
    if (m_phase != Phase::AwaitingBody)
        return;
    if (m_chunked)
        m_phase = Phase::ChunkSize;
    else if (m_remaining > 0)
        m_phase = Phase::Body;
    else
        m_phase = Phase::Ready;
}

HttpRequest HttpRequestParser::takeRequest()
{
    // Leftover bytes of a pipelined request remain in the caller's buffer for the next head.
    HttpRequest out = std::move(m_request);
    m_request = HttpRequest();
    m_phase = Phase::Head;
    m_headScanned = 0;
    m_chunked = false;
    m_remaining = 0;
    return out;
}

HttpRequestParser::Step HttpRequestParser::parseHead(QByteArray &buffer)
{
    // Empty lines before a request line are allowed (RFC 9112 2.2).
    while (m_headScanned == 0 && buffer.startsWith("\r\n"))
        buffer.remove(0, 2);
    // The search restarts 3 bytes before the already scanned end, so a terminator split across
    // reads is still found. For example, m_headScanned 10 restarts at 7.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n", qMax<qsizetype>(0, m_headScanned - 3));
    // Lines end with CR LF (RFC 9112 2.2): a head with a bare LF is refused
    // at once instead of waiting for an end it will never send.
    const qsizetype scanEnd = headerEnd < 0 ? buffer.size() : headerEnd + 4;
    // Each byte is checked for a bare LF only once, because m_headScanned moves past it.
    for (qsizetype i = m_headScanned; i < scanEnd; ++i)
        if (buffer.at(i) == '\n' && (i == 0 || buffer.at(i - 1) != '\r'))
            return fail(400, "Bad request");
    if (headerEnd < 0) {
        m_headScanned = buffer.size();
        // The limit also holds while no end has arrived, so a head that never ends cannot grow
        // without bound.
        if (buffer.size() > m_limits.maxHeaderBytes)
            return fail(431, "Request header too large");
        return Step::NeedMore;
    }
    if (headerEnd > m_limits.maxHeaderBytes)
        return fail(431, "Request header too large");
    // Splitting on LF alone is enough here, since every LF is now known to follow a CR, which the
    // loop below removes.
    QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    buffer.remove(0, headerEnd + 4);
    m_headScanned = 0;
    // NUL and CR are never part of a line (RFC 9110 5.5).
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\0') || line.contains('\r'))
            return fail(400, "Bad request");
    }
    // Parts are split on single spaces, so a doubled space yields more than three and is refused.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Only the two versions this server speaks; any other is refused rather than read as one of them.
    if (requestLine.size() != 3 || (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
        return fail(400, "Bad request");
    m_request = HttpRequest();
    m_request.method = requestLine[0];
    m_request.version = requestLine[2];
    const QUrl target = QUrl::fromEncoded(requestLine[1], QUrl::StrictMode);
    // Only origin-form targets pass; "*" or an absolute URL fails the '/' test.
    if (!target.isValid() || !requestLine[1].startsWith('/'))
        return fail(400, "Bad request");
    m_request.path = target.path();
    m_request.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A line led by white space continues the one before it (obs-fold)
        // or, first after the request line, hides a header from whoever
        // reads it as part of that line: another reader of the head would
        // frame the body otherwise than we do (RFC 9112 2.2, 5.2).
        if (lines[i].startsWith(' ') || lines[i].startsWith('\t'))
            return fail(400, "Bad request");
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // colon <= 0 refuses an empty name, and isToken refuses "Host :" because a space is no
        // token character.
        if (colon <= 0 || !isToken(line.left(colon)))
            return fail(400, "Bad request");
        m_request.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }

    // Framing (RFC 9112 6): chunked or a length, never both.
    m_chunked = false;
    m_remaining = 0;
    // Transfer-Encoding with HTTP/1.0 or beside Content-Length is refused. Only the exact coding
    // list {"chunked"} is accepted, so "gzip, chunked" gives 501.
    if (m_request.headerCount("transfer-encoding") > 0) {
        QList<QByteArray> codings;
        for (const auto &h : m_request.headers) {
            if (h.first != "transfer-encoding")
                continue;
            for (const QByteArray &c : h.second.split(','))
                codings << c.trimmed().toLower();
        }
        if (m_request.version == "HTTP/1.0" || m_request.headerCount("content-length") > 0)
            return fail(400, "Bad request");
        if (codings != QList<QByteArray>{"chunked"})
            return fail(501, "Transfer-Encoding is not supported");
        m_chunked = true;
    } else if (m_request.headerCount("content-length") > 1) {
        return fail(400, "Bad request");
    } else if (const QByteArray lengthText = m_request.header("content-length"); !lengthText.isEmpty()) {
        bool ok = false;
        m_remaining = lengthText.toLongLong(&ok);
        // Both checks are needed: ok alone would not reject every non-digit form, and isDigits
        // alone would not catch a value too large for qint64.
        if (!isDigits(lengthText) || !ok)
            return fail(400, "Bad request");
    }
    // A declared length is checked before any body byte is read; chunked bodies are checked chunk
    // by chunk in step().
    if (m_remaining > m_limits.maxBodyBytes)
        return fail(413, "Request body too large");
    m_phase = Phase::AwaitingBody;
    return Step::Head;
}

HttpRequestParser::Step HttpRequestParser::step(QByteArray &buffer)
{
    // Loops while a phase can go on without new input, and returns at the first point that needs
    // the caller. AwaitingBody keeps answering Head until acceptBody().
    for (;;) {
        switch (m_phase) {
        case Phase::Head:
            return parseHead(buffer);
        case Phase::AwaitingBody:
            return Step::Head;
        case Phase::Ready:
            return Step::Request;
        case Phase::Failed:
            return Step::Error;
        case Phase::Body:
        case Phase::ChunkData: {
            // Example: 10 bytes remaining and 4 buffered takes 4 and leaves 6, which returns
            // NeedMore.
            const qint64 take = qMin<qint64>(m_remaining, buffer.size());
            m_request.body += buffer.left(take);
            buffer.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return Step::NeedMore;
            m_phase = m_phase == Phase::Body ? Phase::Ready : Phase::ChunkDataEnd;
            continue;
        }
        case Phase::ChunkSize: {
            const qsizetype eol = buffer.indexOf("\r\n");
            if (eol < 0)
                return buffer.size() > kMaxChunkLine ? fail(400, "Bad chunk") : Step::NeedMore;
            const qint64 size = chunkSize(buffer.left(eol));
            buffer.remove(0, eol + 2);
            if (size < 0)
                return fail(400, "Bad chunk");
            // The running body counts too. With the 4 MiB default, a body 10 bytes short of it
            // followed by chunk "20" is refused.
            if (m_request.body.size() + size > m_limits.maxBodyBytes)
                return fail(413, "Request body too large");
            m_remaining = size;
            m_trailerBytes = 0;
            // A zero-size chunk is the last one; only trailers and the closing empty line follow.
            m_phase = size == 0 ? Phase::Trailers : Phase::ChunkData;
            continue;
        }
        case Phase::ChunkDataEnd:
            // Waits until both bytes of the CR LF that must follow chunk data have arrived.
            if (buffer.size() < 2)
                return Step::NeedMore;
            if (!buffer.startsWith("\r\n"))
                return fail(400, "Bad chunk");
            buffer.remove(0, 2);
            m_phase = Phase::ChunkSize;
            continue;
        case Phase::Trailers: {
            const qsizetype eol = buffer.indexOf("\r\n");
            if (eol < 0)
                return m_trailerBytes + buffer.size() > m_limits.maxHeaderBytes ? fail(431, "Request header too large")
                                                                                : Step::NeedMore;
            m_trailerBytes += eol + 2;
            buffer.remove(0, eol + 2);
            if (m_trailerBytes > m_limits.maxHeaderBytes)
                return fail(431, "Request header too large");
            // The empty line ends the trailer section; its fields are not used.
            if (eol == 0)
                m_phase = Phase::Ready;
            continue;
        }
        }
    }
}
