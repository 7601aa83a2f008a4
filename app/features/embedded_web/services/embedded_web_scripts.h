#pragma once
// The page scripts of the embedded web pages. Every value put into a script
// goes in as a JSON string literal, never as script text: the clipboard,
// blob addresses and login values come from outside and run in a page that
// holds the login.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QUrl;

namespace embedded_web {

// Local-storage items in the order they are set.
using LocalStorageItems = QList<QPair<QString, QString>>;

// `text` as a JavaScript string literal (JSON-encoded, ASCII only).
QString jsString(const QString &text);

// The origin a page at `url` has ("http://127.0.0.1:8080"); empty for
// addresses without a network origin (blob:, data:, file:, about:).
QString webOrigin(const QUrl &url);

// Defines window.orvanta.callHandler(name, ...args) on pages of `origin`
// only: calls are queued until the channel to the application is up and
// return a promise of whether the application took them.
// `channelLibrary` is the source of the channel's JavaScript client.
QString bridgeScript(const QString &origin, const QString &channelLibrary);

// localStorage.setItem for each item and removeItem for each of
// `clearedKeys` that is not among them, run only on pages of `origin`.
QString localStorageScript(const LocalStorageItems &items, const QStringList &clearedKeys, const QString &origin);

QString zoomLockScript();
QString pageRestoreBridgeScript();
QString contextMenuBridgeScript();
QString blobDownloadBridgeScript();

// Hands a blob navigation to the page's blob bridge. Evaluates to true when
// the bridge took it, false when there was none, or an "error: ..." text.
QString blobNavigationScript(const QString &blobUrl);
// Pastes `text` into the focused field (or as if typed).
QString pasteScript(const QString &text);
// Selects the focused field's whole value, else the whole document.
QString selectAllScript();

} // namespace embedded_web
