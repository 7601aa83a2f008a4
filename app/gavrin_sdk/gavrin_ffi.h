#pragma once
// The binding to the agent engine's C library. The library is opened by its
// bare file name (the loader's search, which includes App's own folder, finds
// it) and each function is resolved on first use, so a missing symbol fails
// only the operation that needs it. One instance per thread that calls in.
#include "gavrin_sdk/gavrin_failure.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>

extern "C" {
struct GavrinAgentResponseNative {
    char *content;
    char *sessionId;
    uint32_t tokenUsage;
    char *status;
};

struct GavrinAgentEventNative {
    char *eventType;
    char *payload;
};

typedef void (*GavrinEventCallback)(GavrinAgentEventNative *event, void *userData);
}

namespace gavrin_c {
using InitFn = void *(*)(const char *, const char *, const char *);
using FreeFn = int32_t (*)(void *);
using CtxFn = int32_t (*)(void *);
using CtxTextFn = int32_t (*)(void *, const char *);
using CtxTextTextFn = int32_t (*)(void *, const char *, const char *);
using CtxOutFn = int32_t (*)(void *, char **);
using SessionCreateFn = int32_t (*)(void *, const char *, const char *, char **);
using GetHistoryFn = int32_t (*)(void *, const char *, int32_t, char **);
using ProcessMessageFn = int32_t (*)(void *, const char *, const char *, const char *, const char *, const char *,
                                     GavrinAgentResponseNative *);
using SetEventHandlerFn = int32_t (*)(void *, GavrinEventCallback, void *);
using FreeEventFn = int32_t (*)(void *, GavrinAgentEventNative *);
using SetApprovalFn = int32_t (*)(void *, const char *, const char *, int32_t);
using SetToolResponseFn = int32_t (*)(void *, const char *, const char *, const char *);
using AutomationAddFn = int32_t (*)(void *, const char *, const char *, const char *, const char *, const char *,
                                    char **);
using AutomationUpdateFn = int32_t (*)(void *, const char *, const char *, const char *, const char *, const char *,
                                       const char *, bool);
using SetBinaryFn = int32_t (*)(void *, int32_t, const char *, const char *, const char *);
using FreeStringFn = void (*)(char *);
} // namespace gavrin_c

// An argument text on the C heap (UTF-8, NUL-terminated), freed when it goes
// out of scope, on every path. A null CText passes NULL.
class CText {
public:
    static CText of(const QString &text);       // always a text, possibly empty
    static CText optional(const QString &text); // NULL when empty
    CText(CText &&other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    CText(const CText &) = delete;
    CText &operator=(const CText &) = delete;
    CText &operator=(CText &&) = delete;
    ~CText();
    const char *get() const { return m_ptr; }

private:
    explicit CText(char *ptr) : m_ptr(ptr) {}
    char *m_ptr;
};

class GavrinFFI {
public:
    static const char *defaultLibraryFileName();
    // The file name the loader is given (tests point it elsewhere).
    static void setLibraryFileNameForTesting(const QString &fileName);
    static QString libraryFileName();

    // Idempotent per instance; throws "Failed to load Gavrin library: <loader text>".
    void loadLibrary();

    // The function of that symbol, resolved once; loads the library first.
    template <typename Fn>
    Fn resolve(const char *symbol)
    {
        return reinterpret_cast<Fn>(resolveAddress(symbol));
    }

    // Hands an engine text back and returns its copy (empty for NULL).
    QString takeString(char *text);
    QByteArray takeBytes(char *text);

    // An output slot on the C heap, released on every path.
    class OutSlot {
    public:
        OutSlot();
        OutSlot(const OutSlot &) = delete;
        OutSlot &operator=(const OutSlot &) = delete;
        ~OutSlot();
        char **get() { return m_slot; }
        // After status 0: the engine's text (handed back) or `fallback` when the slot holds NULL.
        QString take(GavrinFFI &ffi, const QString &fallback);
        // The same as UTF-8 bytes (invalid sequences replaced), for JSON: a
        // long history is not widened to UTF-16 only to be narrowed again.
        QByteArray takeBytes(GavrinFFI &ffi, const QByteArray &fallback);

    private:
        char **m_slot;
    };

private:
    void *resolveAddress(const char *symbol);

    void *m_handle = nullptr;
    QHash<QByteArray, void *> m_symbols;
};
