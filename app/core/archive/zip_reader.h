#pragma once
// Reading ZIP archives that come from outside (downloaded runtimes, skill
// archives) without trusting them: the archive is read from its file (or from
// bytes already in memory) as needed, entries are decompressed in pieces
// straight to disk, and the archive size, the number of entries, the bytes of
// their names and the total of decompressed bytes — counted as they are
// produced, not as the archive claims — are capped. Names are handed out as stored; which names are
// acceptable is each caller's rule (see zip_extract.h for the shared checks).
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

namespace ziparchive {

struct Limits {
    qint64 maxArchiveBytes = 0;  // size of the archive itself
    qint64 maxUnpackedBytes = 0; // all entries together, as decompressed
    int maxEntries = 0;
    // All entry names together, as stored: a name may take 64 KiB, so the
    // entry count alone lets a small archive hold a huge directory.
    qint64 maxNameBytes = 8LL << 20;
};

enum class EntryKind {
    File,
    Directory, // name ends with "/"
    Symlink,   // made on Unix with a link mode; never becomes a link when extracted
};

struct Entry {
    int index = 0; // position in the archive
    QString name;  // as stored (decoded as UTF-8, control characters kept)
    EntryKind kind = EntryKind::File;
    qint64 declaredSize = 0; // what the archive claims; not relied on
};

class Failure : public std::runtime_error {
public:
    enum class Kind {
        Unreadable, // not a ZIP archive, or damaged
        ArchiveTooLarge,
        TooManyEntries,
        NamesTooLong,    // the entry names together pass maxNameBytes
        TooMuchData,     // decompressing went past maxUnpackedBytes
        EntryUnreadable, // an entry's data is damaged (bad CRC, truncated, encrypted)
        OutsideRoot,     // an entry would land outside the extraction folder
        WriteFailed,
    };
    Failure(Kind kind, const QString &message, const QString &entryName = QString())
        : std::runtime_error(message.toStdString()), kind(kind), message(message), entryName(entryName)
    {}
    Kind kind;
    QString message;
    QString entryName;
};

class ZipReader {
public:
    // Opens the archive file and reads its directory. Throws Failure.
    ZipReader(const QString &archivePath, const Limits &limits);
    // The same over bytes the caller already holds.
    ZipReader(const QByteArray &bytes, const Limits &limits);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    const QList<Entry> &entries() const { return m_entries; }

    // Streams the entry's decompressed bytes into a new regular file at
    // `target`, whose folder must exist: an existing file there is replaced,
    // a link there is never followed. Counts toward maxUnpackedBytes; on any
    // failure the partial file is removed. Throws Failure.
    void extractFile(const Entry &entry, const QString &target);
    // The entry's whole content, for small entries; over `maxBytes` it fails as TooMuchData.
    QByteArray readAll(const Entry &entry, qint64 maxBytes);

    qint64 unpackedBytes() const { return m_unpacked; }
    const Limits &limits() const { return m_limits; }

private:
    struct Source;
    void readDirectory();
    template <typename Sink>
    void decompress(const Entry &entry, Sink &&sink);

    std::unique_ptr<Source> m_source;
    Limits m_limits;
    QList<Entry> m_entries;
    qint64 m_unpacked = 0;
    int m_current = -1; // index of the archive's current entry, -1 when unknown
};

} // namespace ziparchive
