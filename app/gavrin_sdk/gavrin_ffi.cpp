/*
 * Loads the engine library with dlopen and resolves its functions into a per-instance cache, so
 * each instance loads on its first resolve. It also moves texts across the C boundary: CText
 * copies arguments into malloc'd UTF-8, takeString and takeBytes copy engine texts and then hand
 * them to gavrin_free_string, and OutSlot holds a zeroed output pointer on the C heap. The library
 * file name is process-wide and guarded by a mutex. Allocation and load failures read "Exception:
 * ...", while symbol lookups fail with plain text.
 */
#include "gavrin_sdk/gavrin_ffi.h"

#include <QFile>
#include <QMutex>
#include <QUtf8StringView>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {
QMutex g_nameMutex;
// Read under g_nameMutex by each instance's first load; an instance that has already loaded keeps
// its handle after a later change.
QString g_libraryFileName = QString::fromLatin1(GavrinFFI::defaultLibraryFileName());

GavrinFailure allocationFailure()
{
    return GavrinFailure::operation(QStringLiteral("Failed to allocate native memory"));
}
} // namespace

CText CText::of(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // One extra byte holds the terminating NUL; malloc pairs with the free in the destructor.
    auto *buffer = static_cast<char *>(std::malloc(static_cast<size_t>(utf8.size()) + 1));
    if (!buffer)
        throw allocationFailure();
    std::memcpy(buffer, utf8.constData(), static_cast<size_t>(utf8.size()));
    buffer[utf8.size()] = '\0';
    return CText(buffer);
}

// An empty text passes NULL here, whereas of("") would pass an empty C string.
CText CText::optional(const QString &text) { return text.isEmpty() ? CText(nullptr) : of(text); }

CText::~CText() { std::free(m_ptr); }

const char *GavrinFFI::defaultLibraryFileName() { return "libgavrin_c.so"; }

void GavrinFFI::setLibraryFileNameForTesting(const QString &fileName)
{
    QMutexLocker lock(&g_nameMutex);
    g_libraryFileName = fileName;
}

QString GavrinFFI::libraryFileName()
{
    QMutexLocker lock(&g_nameMutex);
    return g_libraryFileName;
}

void GavrinFFI::loadLibrary()
{
    if (m_handle)
        return;
    const QByteArray name = QFile::encodeName(libraryFileName());
    // Never closed: the library stays loaded for the process, so no thread
    // still inside it can lose its code.
    void *handle = dlopen(name.constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char *err = dlerror();
        throw GavrinFailure::operation(QStringLiteral("Failed to load Gavrin library: ") +
                                       QString::fromLocal8Bit(err ? err : "unknown loader error"));
    }
    m_handle = handle;
}

void *GavrinFFI::resolveAddress(const char *symbol)
{
    loadLibrary();
    const QByteArray key(symbol);
    // QHash::value gives null for a key not yet seen, which falls through to dlsym.
    if (void *cached = m_symbols.value(key))
        return cached;
    // Clears any earlier loader error, so the text read after a failed dlsym belongs to this
    // lookup.
    dlerror();
    void *address = dlsym(m_handle, symbol);
    if (!address) {
        const char *err = dlerror();
        throw GavrinFailure::plain(
            QStringLiteral("Failed to look up symbol '%1': %2")
                .arg(QString::fromLatin1(symbol), QString::fromLocal8Bit(err ? err : "symbol is null")));
    }
    m_symbols.insert(key, address);
    return address;
}

QString GavrinFFI::takeString(char *text)
{
    const QString copy = text ? QString::fromUtf8(text) : QString();
    // The copy is taken first because the text belongs to the engine once handed back.
    resolve<gavrin_c::FreeStringFn>("gavrin_free_string")(text);
    return copy;
}

QByteArray GavrinFFI::takeBytes(char *text)
{
    QByteArray copy = text ? QByteArray(text) : QByteArray();
    resolve<gavrin_c::FreeStringFn>("gavrin_free_string")(text);
    // Valid text, the usual case, skips the round trip through QString that replaces invalid
    // sequences.
    if (!QUtf8StringView(copy).isValidUtf8())
        copy = QString::fromUtf8(copy).toUtf8();
    return copy;
}

// calloc zeroes the slot, so a call that writes nothing leaves NULL and take returns the fallback.
GavrinFFI::OutSlot::OutSlot() : m_slot(static_cast<char **>(std::calloc(1, sizeof(char *))))
{
    if (!m_slot)
        throw allocationFailure();
}

GavrinFFI::OutSlot::~OutSlot() { std::free(m_slot); }

QString GavrinFFI::OutSlot::take(GavrinFFI &ffi, const QString &fallback)
{
    char *text = *m_slot;
    if (!text)
        return fallback;
    *m_slot = nullptr;
    return ffi.takeString(text);
}

QByteArray GavrinFFI::OutSlot::takeBytes(GavrinFFI &ffi, const QByteArray &fallback)
{
    char *text = *m_slot;
    if (!text)
        return fallback;
    *m_slot = nullptr;
    return ffi.takeBytes(text);
}
