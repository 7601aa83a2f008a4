#pragma once
// What the pages hand to the application through the bridge, read leniently:
// a call whose argument does not fit is ignored, never trusted.
#include "core/util/json.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace embedded_web {

// The handler names the pages call.
inline constexpr char kAuthExpired[] = "orvantaAuthExpired";
inline constexpr char kPageRestored[] = "embeddedWebPageRestored";
inline constexpr char kContextMenu[] = "embeddedWebContextMenu";
inline constexpr char kDownloadFile[] = "embeddedWebDownloadFile";

// "embeddedWebDownloadFile": {filename, mimeType, data}. The type is not used.
struct DownloadRequest {
    QString filename; // trimmed, non-empty
    QString data;     // Base64, non-empty

    // Nothing unless the argument is an object with a non-empty name and data.
    static std::optional<DownloadRequest> fromArgument(const Json &argument);
    // The last segment of the name: the page cannot pick the folder.
    QString suggestedName() const;
    // The bytes, or nothing when the data is not Base64.
    std::optional<QByteArray> bytes() const;
};

// "embeddedWebContextMenu": {x, y, selectedText, isEditable}.
struct ContextMenuRequest {
    double x = 0; // in the web view's coordinates
    double y = 0;
    QString selectedText;
    bool editable = false;

    static std::optional<ContextMenuRequest> fromArgument(const Json &argument);
};

// "orvantaAuthExpired": the login the page holds has expired; runs the
// application's logout path (once, however often pages report it).
void reportAuthExpired();

// Writes `bytes` to `path` in one step (nothing is left half-written);
// false with `error` set on failure.
bool writeDownloadedFile(const QString &path, const QByteArray &bytes, QString *error);

} // namespace embedded_web
