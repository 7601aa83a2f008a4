/*
 * Reads a ZIP archive through QuaZip and the minizip calls beneath it, either from a file or from
 * bytes held in memory, and enforces the Limits along the way. Both constructors check the archive
 * size, point the shared QuaZip at the right device, and call readDirectory. readDirectory walks
 * the central directory once to build the Entry list while counting entries and name bytes.
 * decompress moves to an entry by index, keeping m_current so that in-order reads never rewind,
 * and streams chunks to a sink while adding to m_unpacked. extractFile and readAll supply the
 * sinks: a no-follow file descriptor, or a size-capped byte array.
 */
#include "core/archive/zip_reader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ziparchive {

namespace {

// The size of each read while decompressing; one buffer of this size is reused within a decompress
// call.
constexpr qint64 kChunk = 64 * 1024;
// The host value in the upper byte of the ZIP "version made by" field that means Unix attributes;
// only then are the upper mode bits read as a file type.
constexpr quint32 kUnixHost = 3;

QString sizeText(qint64 bytes) { return QString::number(bytes); }

// Reads a little-endian 16-bit value, as ZIP records store them. The uchar casts keep bytes of
// 0x80 and above from sign-extending.
quint16 le16(const char *p) { return static_cast<quint16>(static_cast<uchar>(p[0]) | static_cast<uchar>(p[1]) << 8); }

// Whether the device holds an archive without entries: nothing but an end
// record (with its comment) that counts none. The decoder refuses to open
// one, yet it is a well-formed archive.
bool isEmptyArchive(QIODevice &device)
{
    // The end record is 22 bytes plus a comment of at most 0xffff bytes, so only sizes from 22 to
    // 65557 can be an empty archive.
    constexpr qint64 kEndRecord = 22;
    const qint64 size = device.size();
    if (size < kEndRecord || size > kEndRecord + 0xffff)
        return false;
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly))
        return false;
    device.seek(0);
    const QByteArray all = device.read(size);
    device.close();
    if (all.size() != size || !all.startsWith("PK\x05\x06"))
        return false;
    const char *p = all.constData();
    // Offsets 8 and 10 hold the entry counts and offset 20 the comment length. Example: a record
    // with a 5-byte comment is accepted only when the whole device is exactly 27 bytes.
    return le16(p + 8) == 0 && le16(p + 10) == 0 && kEndRecord + le16(p + 20) == size;
}

} // namespace

// The archive's bytes: a file read on demand, or a buffer over caller bytes.
struct ZipReader::Source {
    // Set only by the path constructor; readDirectory tells the two sources apart by whether its
    // name is empty.
    QFile file;
    // Holds the caller's bytes for buffer to read, so it lives as long as the reader.
    QByteArray bytes;
    QBuffer buffer;
    // Reads through whichever of file or buffer was set as its device.
    QuaZip zip;
};

ZipReader::ZipReader(const QString &archivePath, const Limits &limits)
    : m_source(std::make_unique<Source>()), m_limits(limits)
{
    const QFileInfo info(archivePath);
    if (!info.isFile())
        throw Failure(Failure::Kind::Unreadable, QStringLiteral("archive not found: %1").arg(archivePath));
    // Only the file's size on disk is checked here; the entries are limited later, as they are
    // read.
    if (info.size() > limits.maxArchiveBytes)
        throw Failure(Failure::Kind::ArchiveTooLarge,
                      QStringLiteral("archive is larger than %1 bytes").arg(sizeText(limits.maxArchiveBytes)));
    m_source->file.setFileName(archivePath);
    m_source->zip.setIoDevice(&m_source->file);
    readDirectory();
}

ZipReader::ZipReader(const QByteArray &bytes, const Limits &limits)
    : m_source(std::make_unique<Source>()), m_limits(limits)
{
    if (bytes.size() > limits.maxArchiveBytes)
        throw Failure(Failure::Kind::ArchiveTooLarge,
                      QStringLiteral("archive is larger than %1 bytes").arg(sizeText(limits.maxArchiveBytes)));
    m_source->bytes = bytes;
    m_source->buffer.setBuffer(&m_source->bytes);
    m_source->zip.setIoDevice(&m_source->buffer);
    readDirectory();
}

ZipReader::~ZipReader()
{
    // Closes only if the directory opened; for an empty archive the decoder never opened.
    if (m_source->zip.isOpen())
        m_source->zip.close();
}

void ZipReader::readDirectory()
{
    QuaZip &zip = m_source->zip;
    // QuaZip refuses an archive with no entries, so a failed open is checked for an empty archive
    // before it counts as unreadable.
    if (!zip.open(QuaZip::mdUnzip)) {
        QIODevice &device = m_source->file.fileName().isEmpty() ? static_cast<QIODevice &>(m_source->buffer)
                                                                : static_cast<QIODevice &>(m_source->file);
        // The reader then holds no entries and leaves the decoder unopened.
        if (isEmptyArchive(device))
            return; // no entries
        throw Failure(Failure::Kind::Unreadable,
                      QStringLiteral("not a readable ZIP archive (error %1)").arg(zip.getZipError()));
    }
    // The declared count is checked before the walk so that a huge directory fails early; the
    // check inside the loop still catches a count that understates.
    if (zip.getEntriesCount() > m_limits.maxEntries)
        throw Failure(Failure::Kind::TooManyEntries,
                      QStringLiteral("archive has more than %1 entries").arg(m_limits.maxEntries));
    QByteArray rawName;
    qint64 nameBytes = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (m_entries.size() >= m_limits.maxEntries)
            throw Failure(Failure::Kind::TooManyEntries,
                          QStringLiteral("archive has more than %1 entries").arg(m_limits.maxEntries));
        // The raw name with its stored length: a NUL inside it is kept (and
        // refused by the name rules) rather than cutting the name short.
        unz_file_info64 info{};
        // This first call passes no buffers and reads only the sizes, so the name's length is
        // counted against the limit before any memory is taken for it.
        if (unzGetCurrentFileInfo64(zip.getUnzFile(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw Failure(Failure::Kind::Unreadable, QStringLiteral("damaged archive directory"));
        // Counted before the name is read or held.
        nameBytes += static_cast<qint64>(info.size_filename);
        // Example: with maxNameBytes at 8 MiB, names of 64 KiB each pass through the 128th and
        // fail at the 129th.
        if (nameBytes > m_limits.maxNameBytes)
            throw Failure(
                Failure::Kind::NamesTooLong,
                QStringLiteral("archive entry names take more than %1 bytes").arg(sizeText(m_limits.maxNameBytes)));
        rawName.resize(static_cast<qsizetype>(info.size_filename));
        // This second call fills the name at its stored length. rawName is reused across entries
        // and resized for each one.
        if (unzGetCurrentFileInfo64(zip.getUnzFile(), &info, rawName.data(), static_cast<uLong>(rawName.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK)
            throw Failure(Failure::Kind::Unreadable, QStringLiteral("damaged archive directory"));
        Entry entry;
        entry.index = static_cast<int>(m_entries.size());
        // Invalid UTF-8 decodes with replacement characters instead of failing.
        entry.name = QString::fromUtf8(rawName);
        entry.declaredSize = static_cast<qint64>(info.uncompressed_size);
        // When the host is Unix, the upper 16 bits of the external attributes hold the file mode.
        const quint32 mode = static_cast<quint32>(info.external_fa >> 16);
        const bool unixHost = ((info.version >> 8) & 0xff) == kUnixHost;
        // A trailing backslash also marks a folder. A link is recognised only from a Unix host;
        // every other entry stays File.
        if (entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\')))
            entry.kind = EntryKind::Directory;
        else if (unixHost && (mode & S_IFMT) == S_IFLNK)
            entry.kind = EntryKind::Symlink;
        m_entries.append(entry);
    }
    // A clean walk ends with end-of-list; any other error means the directory broke partway
    // through.
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE)
        throw Failure(Failure::Kind::Unreadable, QStringLiteral("damaged archive (error %1)").arg(zip.getZipError()));
}

template <typename Sink>
void ZipReader::decompress(const Entry &entry, Sink &&sink)
{
    QuaZip &zip = m_source->zip;
    const auto unreadable = [&entry](const QString &why) {
        return Failure(Failure::Kind::EntryUnreadable, QStringLiteral("cannot read %1: %2").arg(entry.name, why),
                       entry.name);
    };
    // Entries are found by position (names may repeat), walking on from the
    // last one read, so reading in archive order stays linear.
    bool found = true;
    // Rewinds only when the position is unknown or past the wanted entry. Example: after index 4,
    // asking for 6 takes two goToNextFile calls, while asking for 2 rewinds and then takes two.
    if (m_current < 0 || m_current > entry.index) {
        found = zip.goToFirstFile();
        m_current = 0;
    }
    while (found && m_current < entry.index) {
        found = zip.goToNextFile();
        ++m_current;
    }
    if (!found) {
        // A failed walk leaves QuaZip's position unknown, so the next call starts again from the
        // first entry.
        m_current = -1;
        throw unreadable(QStringLiteral("entry not found"));
    }
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(QStringLiteral("error %1").arg(file.getZipError()));
    // Leaving the buffer uninitialized is enough, since only the first n bytes of each read are
    // passed on.
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), kChunk);
        if (n < 0)
            throw unreadable(QStringLiteral("error %1").arg(file.getZipError()));
        if (n == 0)
            break;
        // Counted as produced: what the archive claims does not matter.
        m_unpacked += n;
        // The total spans every entry this reader decompresses, readAll calls included, so the
        // limit caps the whole archive rather than one entry.
        if (m_unpacked > m_limits.maxUnpackedBytes)
            throw Failure(
                Failure::Kind::TooMuchData,
                QStringLiteral("archive unpacks to more than %1 bytes").arg(sizeText(m_limits.maxUnpackedBytes)),
                entry.name);
        sink(chunk.constData(), n);
    }
    // Closing is where the checksum is judged after all data was read, so the bytes already given
    // to the sink may have been wrong or incomplete.
    file.close();
    if (file.getZipError() != UNZ_OK) // checksum mismatch, truncated data
        throw unreadable(QStringLiteral("damaged data (error %1)").arg(file.getZipError()));
}

void ZipReader::extractFile(const Entry &entry, const QString &target)
{
    const QByteArray native = QFile::encodeName(target);
    // Never through a link, never onto anything but a regular file.
    struct stat existing {};
    // lstat does not follow links, so a link, folder or device at the target is refused, while a
    // missing target is fine.
    if (::lstat(native.constData(), &existing) == 0 && !S_ISREG(existing.st_mode))
        throw Failure(Failure::Kind::WriteFailed, QStringLiteral("cannot write %1: not a regular file").arg(entry.name),
                      entry.name);
    // O_NOFOLLOW makes open fail if the final component is a link anyway, and O_TRUNC empties an
    // existing regular file. New files get 0644 less the umask.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Failure(
            Failure::Kind::WriteFailed,
            QStringLiteral("cannot write %1: %2").arg(entry.name, QString::fromLocal8Bit(std::strerror(errno))),
            entry.name);
    try {
        decompress(entry, [&](const char *data, qint64 size) {
            while (size > 0) {
                const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
                // An interrupted write is retried; any other zero or negative count fails the
                // entry. A short write advances data and writes the rest.
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    throw Failure(Failure::Kind::WriteFailed,
                                  QStringLiteral("cannot write %1: %2")
                                      .arg(entry.name, QString::fromLocal8Bit(std::strerror(errno))),
                                  entry.name);
                data += written;
                size -= written;
            }
        });
    } catch (...) {
        ::close(fd);
        ::unlink(native.constData());
        // Any failure, whether a limit, a damaged entry or a write error, closes and removes the
        // partial file before it is rethrown.
        throw;
    }
    // close can report write errors that were deferred, so its result also decides success.
    if (::close(fd) != 0) {
        ::unlink(native.constData());
        throw Failure(Failure::Kind::WriteFailed, QStringLiteral("cannot write %1").arg(entry.name), entry.name);
    }
}

QByteArray ZipReader::readAll(const Entry &entry, qint64 maxBytes)
{
    QByteArray out;
    decompress(entry, [&](const char *data, qint64 size) {
        // Checked before appending, so out never grows past maxBytes; the reader-wide
        // maxUnpackedBytes applies as well.
        if (out.size() + size > maxBytes)
            throw Failure(Failure::Kind::TooMuchData,
                          QStringLiteral("entry %1 is larger than %2 bytes").arg(entry.name).arg(maxBytes), entry.name);
        out.append(data, size);
    });
    return out;
}

} // namespace ziparchive
