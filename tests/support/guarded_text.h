#pragma once
// A long text of which only the start and the last page can be read: code
// that reads more of it than its start stops the test with a fault, where it
// would otherwise only pass slowly.
#include <QString>
#include <QtGlobal>
#include <sys/mman.h>
#include <unistd.h>

namespace testsupport {

// `pattern` repeated up to `length` characters.
inline QString repeatedText(const QString &pattern, qsizetype length)
{
    QString text;
    text.reserve(length);
    while (text.size() + pattern.size() <= length)
        text += pattern;
    return text;
}

class GuardedText {
public:
    // `pattern` repeated (whole) over about `length` characters; only the
    // first `readable` of them (rounded up to whole pages) and the last page
    // can be read.
    GuardedText(const QString &pattern, qsizetype readable, qsizetype length)
    {
        length -= length % pattern.size();
        const auto page = qsizetype(sysconf(_SC_PAGESIZE));
        const auto roundUp = [page](qsizetype bytes) { return (bytes + page - 1) / page * page; };
        m_bytes = roundUp(length * qsizetype(sizeof(char16_t)));
        void *memory = mmap(nullptr, size_t(m_bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Q_ASSERT(memory != MAP_FAILED);
        m_memory = static_cast<char *>(memory);
        auto *chars = reinterpret_cast<QChar *>(m_memory);
        for (qsizetype i = 0; i < length; ++i)
            chars[i] = pattern[i % pattern.size()];
        const qsizetype head = roundUp(readable * qsizetype(sizeof(char16_t)));
        const qsizetype tail = m_bytes - page;
        if (tail > head)
            mprotect(m_memory + head, size_t(tail - head), PROT_NONE);
        m_text = QString::fromRawData(chars, length);
    }
    ~GuardedText()
    {
        m_text = QString();
        munmap(m_memory, size_t(m_bytes));
    }
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;

    // The whole text; copies of it share its characters.
    const QString &text() const { return m_text; }

private:
    char *m_memory = nullptr;
    qsizetype m_bytes = 0;
    QString m_text;
};

} // namespace testsupport
