#pragma once
// The knowledge index's C interface, opened by file name with dlopen. Used only
// on the knowledge worker thread. Symbols are resolved on first use and kept;
// a missing library or symbol is a LumeoSdkException, never a crash.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <string>

extern "C" {
struct LumeoEventNative {
    char *eventType;
    char *payload;
};
typedef void (*LumeoEventCallback)(LumeoEventNative *event, void *userData);
}

class LumeoBinding {
public:
    static constexpr const char *kDefaultLibraryFileName = "liblumeo_c.so";

    // The file name handed to dlopen; tests point it elsewhere.
    static QString libraryFileName();
    static void setLibraryFileNameForTesting(const QString &fileName);

    // Text of a status code, as used in every failure built from a status.
    static QString statusText(int32_t status);
    // "Lumeo call failed: <text> (code: <status>)" plus ": <last error>" when there is one.
    static QString callFailure(int32_t status, const QString &lastError);
    // "Failed to create Lumeo client: <text>" plus the detail.
    static QString createFailure(int32_t status, const QString &lastError);
    // "Failed to register Lumeo event handler: <text>" plus the detail.
    static QString handlerFailure(int32_t status, const QString &lastError);

    LumeoBinding() = default;
    LumeoBinding(const LumeoBinding &) = delete;
    LumeoBinding &operator=(const LumeoBinding &) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    // Opens the library once; throws with the loader's text.
    void load();

    void *init(const QByteArray &fileParserConfigJson, const QByteArray &embeddingConfigJson,
               const QByteArray &rerankerConfigJson);
    void freeContext(void *ctx);
    int32_t setEventHandler(void *ctx, LumeoEventCallback callback);
    void freeEvent(void *ctx, LumeoEventNative *event);
    // Calls with an output slot: on status 0 *out receives the returned text.
    int32_t clientCreate(void *ctx, const QByteArray &workspaceDir, const QByteArray &ignoreDirectoriesJson,
                         QByteArray *outClientId);
    int32_t clientStart(void *ctx, const QByteArray &clientId);
    int32_t clientStop(void *ctx, const QByteArray &clientId);
    int32_t search(void *ctx, const QByteArray &clientId, const QByteArray &query, const QByteArray &optionsJson,
                   QByteArray *outJson);
    int32_t indexStatus(void *ctx, const QByteArray &clientId, QByteArray *outJson);
    // The engine's last failure text ("" for NULL); never freed here.
    QString lastError(void *ctx);

private:
    void *symbol(const char *name);
    template <typename Fn>
    Fn fn(const char *name)
    {
        return reinterpret_cast<Fn>(symbol(name));
    }
    // Reads a returned text and gives it back to the engine.
    void takeOutput(char **slot, QByteArray *out);

    void *m_handle = nullptr;
    std::map<std::string, void *> m_symbols;
};
