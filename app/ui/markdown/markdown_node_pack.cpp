/*
 * Packs MdNode trees into one byte buffer and reads them back. Writer turns each node into its
 * type, a flag byte, its text, its rarer fields and then its children, all depth first; Reader
 * reads the same fields in the same order. The two must stay in step: a field added to one and not
 * the other shifts every later byte. Integers are zigzag varints, and strings are a length
 * followed by raw UTF-16.
 */
#include "ui/markdown/markdown_node_pack.h"

#include <cstring>

namespace markdown_node_pack {

namespace {

// Per node: its type, a byte of flags, its text when it has one, the rarer
// fields only when one of them is set, then its children.
enum Flag : quint8 {
    // All eight bits of the byte are used, so another boolean needs a second byte or another
    // encoding.
    Ordered = 1 << 0,
    Tight = 1 << 1,
    Header = 1 << 2,
    Display = 1 << 3,
    Continued = 1 << 4,
    Continues = 1 << 5,
    HasText = 1 << 6,
    HasMore = 1 << 7,
};

class Writer {
public:
    explicit Writer(QByteArray &out) : m_out(out) {}

    void node(const MdNode &n)
    {
        // If any one of these fields differs from its default, all of them are written, because
        // Reader reads them as one group whenever HasMore is set.
        const bool more = !n.info.isEmpty() || n.level != 0 || n.number != 0 || n.checked != -1 ||
                          n.alert != MdAlert::None || !n.alignments.isEmpty() || n.startLine != 0 || n.endLine != 0;
        quint8 flags = (n.ordered ? Ordered : 0) | (n.tight ? Tight : 0) | (n.header ? Header : 0) |
                       (n.display ? Display : 0) | (n.continued ? Continued : 0) | (n.continues ? Continues : 0) |
                       (n.text.isEmpty() ? 0 : HasText) | (more ? HasMore : 0);
        // Both the type and each alignment are stored as one byte each, so their values must stay
        // below 256.
        m_out.append(char(n.type));
        m_out.append(char(flags));
        if (!n.text.isEmpty())
            string(n.text);
        if (more) {
            string(n.info);
            number(n.level);
            number(n.number);
            number(n.checked);
            number(int(n.alert));
            number(int(n.alignments.size()));
            for (MdAlign a : n.alignments)
                m_out.append(char(a));
            number(n.startLine);
            number(n.endLine);
        }
        number(int(n.children.size()));
        for (const MdNode &child : n.children)
            node(child);
    }

    void number(qint64 value)
    {
        // Zigzag, then seven bits a byte.
        quint64 v = (quint64(value) << 1) ^ quint64(value >> 63);
        while (v >= 0x80) {
            m_out.append(char(v | 0x80));
            v >>= 7;
        }
        m_out.append(char(v));
    }

private:
    void string(const QString &s)
    {
        number(s.size());
        // These are the UTF-16 units as they sit in memory, in the machine's byte order, and the
        // length counts units, not bytes.
        m_out.append(reinterpret_cast<const char *>(s.utf16()), s.size() * qsizetype(sizeof(char16_t)));
    }

    QByteArray &m_out;
};

// Reader checks no bounds. It expects a buffer that `pack` made from nodes in this same build.
class Reader {
public:
    explicit Reader(const QByteArray &in) : m_at(in.constData()) {}

    MdNode node()
    {
        MdNode n(MdType(quint8(*m_at++)));
        const quint8 flags = quint8(*m_at++);
        n.ordered = flags & Ordered;
        n.tight = flags & Tight;
        n.header = flags & Header;
        n.display = flags & Display;
        n.continued = flags & Continued;
        n.continues = flags & Continues;
        if (flags & HasText)
            n.text = string();
        if (flags & HasMore) {
            n.info = string();
            n.level = int(number());
            n.number = int(number());
            n.checked = int(number());
            n.alert = MdAlert(number());
            const qint64 alignments = number();
            n.alignments.reserve(alignments);
            for (qint64 i = 0; i < alignments; ++i)
                n.alignments << MdAlign(quint8(*m_at++));
            n.startLine = int(number());
            n.endLine = int(number());
        }
        const qint64 children = number();
        n.children.reserve(size_t(children));
        for (qint64 i = 0; i < children; ++i)
            n.children.push_back(node());
        return n;
    }

    qint64 number()
    {
        quint64 v = 0;
        for (int shift = 0;; shift += 7) {
            const quint8 byte = quint8(*m_at++);
            v |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        // Undoes the zigzag. For example, v = 1 gives 0 ^ -1 = -1, and v = 600 gives 300.
        return qint64(v >> 1) ^ -qint64(v & 1);
    }

private:
    QString string()
    {
        const qint64 size = number();
        QString s(size, Qt::Uninitialized);
        std::memcpy(s.data(), m_at, size_t(size) * sizeof(char16_t));
        m_at += size * qint64(sizeof(char16_t));
        return s;
    }

    const char *m_at;
};

} // namespace

QByteArray pack(const std::vector<MdNode> &nodes)
{
    QByteArray out;
    Writer writer(out);
    // The node count goes first, so even an empty vector packs to one byte.
    writer.number(qint64(nodes.size()));
    for (const MdNode &n : nodes)
        writer.node(n);
    // Drops the spare capacity left by appending, since the buffer is kept.
    out.squeeze();
    return out;
}

std::vector<MdNode> unpack(const QByteArray &packed)
{
    std::vector<MdNode> nodes;
    // A default or cleared QByteArray reads as no nodes. Without this check, the reader would read
    // past its end.
    if (packed.isEmpty())
        return nodes;
    Reader reader(packed);
    const qint64 count = reader.number();
    nodes.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        nodes.push_back(reader.node());
    return nodes;
}

} // namespace markdown_node_pack
