/*
 * Lays out a multipart form as segments on one byte line: text segments hold boundary, header,
 * field and trailer bytes, file segments point at an open file and its announced size. The
 * constructor builds every segment and the total once, so size() is known before sending. readData
 * maps the current position to a segment and copies from memory or reads the file with pread at an
 * absolute offset, leaving the file's own position alone so seeking back is cheap. Once a changed
 * file is found, every later read fails.
 */
#include "core/network/multipart_body.h"

#include <QRandomGenerator>
#include <cerrno>
#include <unistd.h>

namespace {

QString quotedFormName(QString text)
{
    // A quote or line break would end the header value early.
    return text.replace(QLatin1Char('"'), QLatin1String("%22"))
        .replace(QLatin1Char('\r'), QLatin1String("%0D"))
        .replace(QLatin1Char('\n'), QLatin1String("%0A"));
}

QByteArray newBoundary()
{
    // Six random 32-bit words fill the 24 bytes, giving a 48-character hex suffix after the fixed
    // prefix.
    QByteArray random(24, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    return "orvanta-" + random.toHex();
}

} // namespace

MultipartBody::MultipartBody(const MultipartForm &form, QObject *parent) : QIODevice(parent), m_boundary(newBoundary())
{
    // Text pieces merge into the last segment unless it is a file segment, so all text between two
    // files forms one segment.
    auto addBytes = [this](const QByteArray &bytes) {
        if (m_segments.empty() || m_segments.back().file) {
            Segment s;
            s.offset = m_total;
            m_segments.push_back(std::move(s));
        }
        m_segments.back().bytes += bytes;
        m_segments.back().length += bytes.size();
        m_total += bytes.size();
    };
    for (const MultipartForm::Part &p : form.parts()) {
        QByteArray head =
            "--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + quotedFormName(p.name).toUtf8() + '"';
        if (p.isFile) {
            head += "; filename=\"" + quotedFormName(p.fileName).toUtf8() + '"';
            head += "\r\nContent-Type: " + p.contentType;
        }
        head += "\r\n\r\n";
        addBytes(head);
        // A file part given as in-memory content has no file pointer and is sent from `value` like
        // a field.
        if (p.file) {
            Segment s;
            s.offset = m_total;
            s.length = p.fileSize;
            s.file = p.file;
            s.fileName = p.fileName;
            m_segments.push_back(std::move(s));
            m_total += p.fileSize;
        } else {
            addBytes(p.value);
        }
        addBytes("\r\n");
    }
    addBytes("--" + m_boundary + "--\r\n");
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

QByteArray MultipartBody::contentType() const { return "multipart/form-data; boundary=" + m_boundary; }

bool MultipartBody::seek(qint64 pos)
{
    // Positions up to and including the end are accepted; the base seek stores the position that
    // readData reads from.
    if (pos < 0 || pos > m_total)
        return false;
    return QIODevice::seek(pos);
}

qint64 MultipartBody::fail(const Segment &segment)
{
    // Only the first changed file is kept as the reported name; the error string names the latest.
    if (!m_failure)
        m_failure = segment.fileName;
    setErrorString(QStringLiteral("file changed while uploading: ") + segment.fileName);
    return -1;
}

qint64 MultipartBody::readFile(const Segment &segment, char *data, qint64 maxSize, qint64 at)
{
    const int fd = segment.file->handle();
    for (;;) {
        const ssize_t n = ::pread(fd, data, static_cast<size_t>(maxSize), static_cast<off_t>(at));
        // A read interrupted by a signal is retried; any other error returns -1 to the caller.
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool MultipartBody::fileEndsWhereAnnounced(const Segment &segment)
{
    char probe = 0;
    // Reading one byte at the announced length returns 0 only when the file ends exactly there; a
    // byte there means the file grew.
    return readFile(segment, &probe, 1, segment.length) == 0;
}

qint64 MultipartBody::readData(char *data, qint64 maxSize)
{
    if (m_failure)
        return -1;
    const qint64 at = pos();
    if (at >= m_total || maxSize <= 0)
        return 0;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const Segment &s = m_segments[i];
        if (at >= s.offset + s.length)
            continue;
        // Past a file's content: it must end exactly there (nothing was added meanwhile).
        if (i > 0 && at == s.offset && m_segments[i - 1].file && !fileEndsWhereAnnounced(m_segments[i - 1]))
            return fail(m_segments[i - 1]);
        const qint64 within = at - s.offset;
        const qint64 count = qMin(maxSize, s.length - within);
        if (!s.file) {
            memcpy(data, s.bytes.constData() + within, static_cast<size_t>(count));
            return count;
        }
        const qint64 n = readFile(s, data, count, within);
        // Zero means the file is now shorter than announced; a negative count means the read
        // itself failed.
        if (n <= 0) // ended early (cut short) or unreadable
            return fail(s);
        return n;
    }
    return 0;
}
