#pragma once
// Writes ZIP archives for tests byte by byte, so a test can craft what no
// well-behaved archiver makes: names with NUL or control characters, link
// entries, sizes that lie, and huge entries of zeros that compress to almost
// nothing.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace testsupport {

struct ZipFixtureEntry {
    enum class Kind {
        File,
        Directory,
        Symlink
    };
    QByteArray name;    // raw bytes as stored
    QByteArray content; // file bytes, or a link's target
    Kind kind = Kind::File;
    qint64 zeroBytes = 0; // when > 0 the content is this many zero bytes
    bool deflate = true;
    std::optional<quint32> declaredSize; // a lie about the uncompressed size

    static ZipFixtureEntry make(const QByteArray &name, const QByteArray &content, Kind kind)
    {
        ZipFixtureEntry e;
        e.name = name;
        e.content = content;
        e.kind = kind;
        return e;
    }
    static ZipFixtureEntry file(const QByteArray &name, const QByteArray &content)
    {
        return make(name, content, Kind::File);
    }
    static ZipFixtureEntry folder(const QByteArray &name) { return make(name, {}, Kind::Directory); }
    static ZipFixtureEntry link(const QByteArray &name, const QByteArray &target)
    {
        return make(name, target, Kind::Symlink);
    }
    static ZipFixtureEntry zeros(const QByteArray &name, qint64 bytes)
    {
        ZipFixtureEntry e = make(name, {}, Kind::File);
        e.zeroBytes = bytes;
        return e;
    }
};

// False when the file cannot be written.
bool writeZipFixture(const QString &path, const QList<ZipFixtureEntry> &entries);

} // namespace testsupport
