/*
 * Builds a ZIP archive in memory, one field at a time, and writes it to a file, so tests can use
 * archives a normal archiver would not make. Each entry goes through pack, which returns its
 * stored bytes, its CRC and its true size. For ordinary content, pack runs zlib's raw deflate. For
 * zero-filled entries, it emits a hand-built deflate stream through BitWriter and combines CRCs of
 * one-mebibyte blocks. writeZipFixture writes each local header with its data straight away and
 * collects the central directory in memory. It then appends that directory and the end record,
 * both placed using the running count of bytes written.
 */
#include "support/zip_fixture.h"

#include <QFile>
#include <zlib.h>

namespace testsupport {

namespace {

// Little-endian, as ZIP fields are: 0x1234 is written as 0x34 and then 0x12, and any bits above 16
// are dropped.
void put16(QByteArray &out, quint32 v)
{
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// What pack returns: the bytes stored after the header, the CRC-32 of the uncompressed bytes, and
// their uncompressed length.
struct Packed {
    QByteArray data;
    quint32 crc = 0;
    quint32 size = 0;
};

// Bits written least significant first, as deflate packs them.
class BitWriter {
public:
    void put(quint64 value, int bits)
    {
        // value must fit in `bits` bits, because nothing masks it and higher bits would spill into
        // the fields that follow. m_count stays below 8 between calls, so up to 56 bits fit in the
        // accumulator at once.
        m_acc |= value << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_out.append(static_cast<char>(m_acc & 0xff));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish()
    {
        // The last partial byte is padded with zero bits above the bits in use.
        if (m_count > 0)
            m_out.append(static_cast<char>(m_acc & 0xff));
        return m_out;
    }

private:
    QByteArray m_out;
    quint64 m_acc = 0;
    int m_count = 0;
};

// A deflate stream of `count` zero bytes written directly (one fixed-code
// block: a literal zero, then copies of 258 bytes at distance 1), so a
// gigabyte of zeros costs milliseconds to make instead of deflating it.
QByteArray deflatedZeros(qint64 count)
{
    BitWriter w;
    w.put(1, 1);                           // final block
    w.put(1, 2);                           // fixed codes
    constexpr quint64 kLiteralZero = 0x0c; // code 00110000, bit-reversed
    constexpr quint64 kCopy258 = 0xa3;     // length code 285 (11000101, reversed), distance code 0 (5 zero bits)
    qint64 left = count;
    // The copies at distance 1 repeat the byte just written, so one literal zero must come first.
    // A count of 0 yields only the end-of-block code.
    if (left > 0) {
        w.put(kLiteralZero, 8);
        --left;
    }
    // For 600 zeros: one literal, then two copies of 258 (516 bytes), then 83 literals, so 1 + 516
    // + 83 = 600.
    for (; left >= 258; left -= 258)
        w.put(kCopy258, 13);
    for (; left > 0; --left)
        w.put(kLiteralZero, 8);
    // In fixed codes, the end-of-block code is seven zero bits.
    w.put(0, 7); // end of block
    return w.finish();
}

quint32 crcOfZeros(qint64 count)
{
    // One mebibyte of zeros is hashed once. crc32_combine then extends the CRC by whole blocks
    // without reading them again, and the remainder is hashed from the block's first `left` bytes.
    // For 2.5 MiB this means two combines and then 512 KiB hashed.
    const QByteArray block(1 << 20, '\0');
    const uLong blockCrc =
        crc32(0, reinterpret_cast<const Bytef *>(block.constData()), static_cast<uInt>(block.size()));
    uLong crc = crc32(0, nullptr, 0);
    qint64 left = count;
    for (; left >= block.size(); left -= block.size())
        crc = crc32_combine(crc, blockCrc, block.size());
    return static_cast<quint32>(
        crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), static_cast<uInt>(left)));
}

// The entry's bytes, deflated (raw, as ZIP stores them) or as they are.
Packed pack(const ZipFixtureEntry &e)
{
    Packed p;
    // zeroBytes takes precedence over content. Zero entries that are stored rather than deflated
    // still allocate every byte.
    if (e.zeroBytes > 0) {
        p.size = static_cast<quint32>(e.zeroBytes);
        p.crc = crcOfZeros(e.zeroBytes);
        p.data = e.deflate ? deflatedZeros(e.zeroBytes) : QByteArray(e.zeroBytes, '\0');
        return p;
    }
    p.size = static_cast<quint32>(e.content.size());
    p.crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef *>(e.content.constData()), static_cast<uInt>(e.content.size())));
    if (!e.deflate) {
        p.data = e.content;
        return p;
    }
    z_stream z{};
    // Window bits of -15 select raw deflate, with no zlib header or trailer, which is the form ZIP
    // method 8 stores.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus some extra room lets a single Z_FINISH call complete the stream, so no
    // output loop is needed. total_out then gives the real length.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(e.content.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(e.content.constData()));
    z.avail_in = static_cast<uInt>(e.content.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    p.data = out;
    return p;
}

// The fields a local header and its central record share, from "version
// needed" to the extra field's length (0).
void putSharedFields(QByteArray &out, quint32 method, const Packed &p, quint32 declared, const QByteArray &name)
{
    put16(out, 20);
    put16(out, 0);
    put16(out, method);
    put16(out, 0);
    // The flags, time and date fields hold fixed values, so the archive bytes are the same on
    // every run.
    put16(out, 0x21);
    put32(out, p.crc);
    put32(out, static_cast<quint32>(p.data.size()));
    // The compressed size is the stored byte count, while the uncompressed size is `declared`,
    // which a test may set to a false value.
    put32(out, declared);
    put16(out, static_cast<quint32>(name.size()));
    put16(out, 0);
}

} // namespace

bool writeZipFixture(const QString &path, const QList<ZipFixtureEntry> &entries)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray central;
    // Where the next local header starts. Each central record points back to it, and after the
    // loop it is also where the central directory begins.
    quint32 offset = 0;
    for (const ZipFixtureEntry &e : entries) {
        const Packed p = pack(e);
        const quint32 method = e.deflate ? 8 : 0;
        const quint32 declared = e.declaredSize.value_or(p.size);
        // Unix file-type and permission bits, stored in the high 16 bits of the external
        // attributes below.
        quint32 mode = 0100644;
        if (e.kind == ZipFixtureEntry::Kind::Directory)
            mode = 040755;
        else if (e.kind == ZipFixtureEntry::Kind::Symlink)
            mode = 0120777;
        QByteArray local;
        put32(local, 0x04034b50);
        putSharedFields(local, method, p, declared, e.name);
        local += e.name;
        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20); // made on Unix: the mode below counts
        putSharedFields(central, method, p, declared, e.name);
        // Comment length, disk number and internal attributes, all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, mode << 16);
        put32(central, offset);
        central += e.name;
        // A short write fails the whole fixture, and the file is left partly written.
        if (file.write(local) != local.size() || file.write(p.data) != p.data.size())
            return false;
        offset += static_cast<quint32>(local.size() + p.data.size());
    }
    QByteArray end;
    put32(end, 0x06054b50);
    // Both disk numbers are 0. The entry count is written twice, once for this disk and once for
    // the archive as a whole.
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<quint32>(entries.size()));
    put16(end, static_cast<quint32>(entries.size()));
    put32(end, static_cast<quint32>(central.size()));
    // The directory starts right after the last entry's data.
    put32(end, offset);
    put16(end, 0);
    return file.write(central) == central.size() && file.write(end) == end.size();
}

} // namespace testsupport
