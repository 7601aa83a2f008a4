/*
 * Wraps the knowledge engine's C entry points, which are loaded at run time rather than linked.
 * load() opens the library named by the process-wide file name, and symbol() looks up each entry
 * point by name and caches it, so every wrapper resolves its function before touching its
 * arguments. Each text argument is copied into a NUL-terminated C-heap buffer that lives only for
 * the call. Calls with an output pass a zeroed pointer slot, and on status 0 takeOutput copies the
 * text and hands it back to the engine to free. Status codes become failure texts through
 * statusText and withDetail.
 */
#include "lumeo_sdk/lumeo_binding.h"

#include "lumeo_sdk/lumeo_exception.h"

#include <QMutex>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace {

// Every read and write of g_libraryFileName takes this lock, so a test can swap the name while
// another thread is loading.
QMutex g_fileNameMutex;
QString g_libraryFileName = QString::fromLatin1(LumeoBinding::kDefaultLibraryFileName);

// One text argument: a NUL-terminated copy on the C heap, freed after the call
// whatever its outcome.
class CText {
public:
    // The buffer is one byte longer than the data to hold the terminator; for example, the 3-byte
    // "abc" gets 4 bytes with '\0' at index 3.
    explicit CText(const QByteArray &bytes)
        : m_text(static_cast<char *>(std::malloc(static_cast<size_t>(bytes.size()) + 1)))
    {
        // An allocation failure throws instead of handing the engine a null text.
        if (!m_text)
            throw std::bad_alloc();
        std::memcpy(m_text, bytes.constData(), static_cast<size_t>(bytes.size()));
        m_text[bytes.size()] = '\0';
    }
    // Freed when the wrapper's scope ends, including when a later CText in the same call throws
    // during construction.
    ~CText() { std::free(m_text); }
    CText(const CText &) = delete;
    CText &operator=(const CText &) = delete;
    char *get() const { return m_text; }

private:
    char *m_text;
};

// One zero-filled pointer-sized output slot, freed after the call.
class OutSlot {
public:
    // calloc zero-fills the slot, so it still reads NULL if the engine writes nothing; takeOutput
    // then clears the output instead of reading garbage.
    OutSlot() : m_slot(static_cast<char **>(std::calloc(1, sizeof(char *))))
    {
        if (!m_slot)
            throw std::bad_alloc();
    }
    ~OutSlot() { std::free(m_slot); }
    OutSlot(const OutSlot &) = delete;
    OutSlot &operator=(const OutSlot &) = delete;
    char **get() const { return m_slot; }

private:
    char **m_slot;
};

// For example, head "X" with an empty lastError gives "X"; with "boom" it gives "X: boom".
QString withDetail(const QString &head, const QString &lastError)
{
    return lastError.isEmpty() ? head : head + QStringLiteral(": ") + lastError;
}

} // namespace

QString LumeoBinding::libraryFileName()
{
    QMutexLocker lock(&g_fileNameMutex);
    return g_libraryFileName;
}

void LumeoBinding::setLibraryFileNameForTesting(const QString &fileName)
{
    QMutexLocker lock(&g_fileNameMutex);
    g_libraryFileName = fileName;
}

// Codes 0 through -4 have fixed texts; any other value, such as -7 or 5, reads "unknown error".
QString LumeoBinding::statusText(int32_t status)
{
    switch (status) {
    case 0:
        return QStringLiteral("success");
    case -1:
        return QStringLiteral("generic error");
    case -2:
        return QStringLiteral("invalid parameter");
    case -3:
        return QStringLiteral("not initialized");
    case -4:
        return QStringLiteral("not implemented");
    default:
        return QStringLiteral("unknown error");
    }
}

// For example, status -2 with detail "bad json" gives "Lumeo call failed: invalid parameter (code:
// -2): bad json".
QString LumeoBinding::callFailure(int32_t status, const QString &lastError)
{
    return withDetail(QStringLiteral("Lumeo call failed: %1 (code: %2)").arg(statusText(status)).arg(status),
                      lastError);
}

QString LumeoBinding::createFailure(int32_t status, const QString &lastError)
{
    return withDetail(QStringLiteral("Failed to create Lumeo client: ") + statusText(status), lastError);
}

QString LumeoBinding::handlerFailure(int32_t status, const QString &lastError)
{
    return withDetail(QStringLiteral("Failed to register Lumeo event handler: ") + statusText(status), lastError);
}

// A second call returns at once while a handle is held. Calling dlerror() first clears any stale
// message, so the text read after a failure belongs to this dlopen. RTLD_NOW resolves every
// undefined symbol now, so a missing dependency fails here rather than at a later call.
void LumeoBinding::load()
{
    if (m_handle)
        return;
    const QByteArray name = libraryFileName().toUtf8();
    dlerror();
    m_handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *reason = dlerror();
        throw LumeoSdkException(reason ? QString::fromLocal8Bit(reason)
                                       : QStringLiteral("cannot open %1").arg(QString::fromUtf8(name)));
    }
}

// Lookups are cached by name, so dlsym runs at most once per name while the handle lives. A failed
// lookup is not cached and is retried on the next call.
void *LumeoBinding::symbol(const char *name)
{
    if (!m_handle)
        throw LumeoSdkException(QStringLiteral("Lumeo library is not loaded"));
    auto it = m_symbols.find(name);
    if (it != m_symbols.end())
        return it->second;
    dlerror();
    void *address = dlsym(m_handle, name);
    if (!address) {
        const char *reason = dlerror();
        throw LumeoSdkException(reason ? QString::fromLocal8Bit(reason)
                                       : QStringLiteral("missing symbol %1").arg(QLatin1String(name)));
    }
    m_symbols.emplace(name, address);
    return address;
}

// The text is copied up to its first NUL before it is freed, because the engine owns that memory
// until lumeo_free_string takes it back.
void LumeoBinding::takeOutput(char **slot, QByteArray *out)
{
    char *text = *slot;
    if (!text) {
        out->clear();
        return;
    }
    *out = QByteArray(text);
    fn<void (*)(char *)>("lumeo_free_string")(text);
}

// The function is resolved before any argument is copied, so a missing symbol throws without
// allocating. The engine's pointer is returned as is.
void *LumeoBinding::init(const QByteArray &fileParserConfigJson, const QByteArray &embeddingConfigJson,
                         const QByteArray &rerankerConfigJson)
{
    auto call = fn<void *(*)(const char *, const char *, const char *)>("lumeo_init");
    CText a(fileParserConfigJson), b(embeddingConfigJson), c(rerankerConfigJson);
    return call(a.get(), b.get(), c.get());
}

// The engine's status is discarded.
void LumeoBinding::freeContext(void *ctx) { (void)fn<int32_t (*)(void *)>("lumeo_free")(ctx); }

int32_t LumeoBinding::setEventHandler(void *ctx, LumeoEventCallback callback)
{
    // The user-data argument is always null, so the callback receives no per-registration context.
    return fn<int32_t (*)(void *, LumeoEventCallback, void *)>("lumeo_set_event_handler")(ctx, callback, nullptr);
}

void LumeoBinding::freeEvent(void *ctx, LumeoEventNative *event)
{
    (void)fn<int32_t (*)(void *, LumeoEventNative *)>("lumeo_free_event")(ctx, event);
}

// outClientId is written only on status 0; on any other status it keeps its previous contents.
int32_t LumeoBinding::clientCreate(void *ctx, const QByteArray &workspaceDir, const QByteArray &ignoreDirectoriesJson,
                                   QByteArray *outClientId)
{
    auto call = fn<int32_t (*)(void *, const char *, const char *, char **)>("lumeo_client_create");
    CText dir(workspaceDir), ignore(ignoreDirectoriesJson);
    OutSlot slot;
    const int32_t status = call(ctx, dir.get(), ignore.get(), slot.get());
    if (status == 0)
        takeOutput(slot.get(), outClientId);
    return status;
}

int32_t LumeoBinding::clientStart(void *ctx, const QByteArray &clientId)
{
    auto call = fn<int32_t (*)(void *, const char *)>("lumeo_client_start");
    CText id(clientId);
    return call(ctx, id.get());
}

int32_t LumeoBinding::clientStop(void *ctx, const QByteArray &clientId)
{
    auto call = fn<int32_t (*)(void *, const char *)>("lumeo_client_stop");
    CText id(clientId);
    return call(ctx, id.get());
}

int32_t LumeoBinding::search(void *ctx, const QByteArray &clientId, const QByteArray &query,
                             const QByteArray &optionsJson, QByteArray *outJson)
{
    auto call = fn<int32_t (*)(void *, const char *, const char *, const char *, char **)>("lumeo_search");
    CText id(clientId), q(query), options(optionsJson);
    OutSlot slot;
    const int32_t status = call(ctx, id.get(), q.get(), options.get(), slot.get());
    if (status == 0)
        takeOutput(slot.get(), outJson);
    return status;
}

int32_t LumeoBinding::indexStatus(void *ctx, const QByteArray &clientId, QByteArray *outJson)
{
    auto call = fn<int32_t (*)(void *, const char *, char **)>("lumeo_index_status");
    CText id(clientId);
    OutSlot slot;
    const int32_t status = call(ctx, id.get(), slot.get());
    if (status == 0)
        takeOutput(slot.get(), outJson);
    return status;
}

// The returned text is only read and copied; the engine keeps ownership of it.
QString LumeoBinding::lastError(void *ctx)
{
    const char *text = fn<const char *(*)(void *)>("lumeo_get_last_error")(ctx);
    return text ? QString::fromUtf8(text) : QString();
}
