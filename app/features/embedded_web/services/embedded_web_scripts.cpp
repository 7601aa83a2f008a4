/*
 * Holds the page scripts as raw string constants and fills their placeholders with QString::arg.
 * Values from outside go in through jsString, while the channel library in bridgeScript goes in as
 * script text. The page-restore, context-menu and blob-download scripts each set a window flag, so
 * a second evaluation adds no second set of listeners. The blob script publishes two window
 * functions that blobNavigationScript calls, so it must already run on the page for a navigation
 * to be taken. webOrigin builds the origin that bridgeScript and localStorageScript compare with
 * window.location.origin.
 */
#include "features/embedded_web/services/embedded_web_scripts.h"

#include "core/util/json.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace embedded_web {
namespace {

// Runs once per page: the window flag keeps a second evaluation (after the
// load) from adding the listeners again.
const char kZoomLock[] = R"JS((function () {
  if (window.__embeddedWebZoomDisabled) return;
  window.__embeddedWebZoomDisabled = true;
  var CONTENT = "width=device-width, initial-scale=1, maximum-scale=1, minimum-scale=1, user-scalable=no";
  function ensureViewport() {
    var root = document.head || document.documentElement;
    if (!root) return;
    var meta = document.querySelector('meta[name="viewport"]');
    if (!meta) {
      meta = document.createElement("meta");
      meta.setAttribute("name", "viewport");
      meta.setAttribute("content", CONTENT);
      root.appendChild(meta);
    } else if (meta.getAttribute("content") !== CONTENT) {
      meta.setAttribute("content", CONTENT);
    }
  }
  function watchHead() {
    ensureViewport();
    var target = document.head || document.documentElement;
    if (!target || typeof MutationObserver === "undefined") return;
    new MutationObserver(ensureViewport).observe(target, {
      childList: true, subtree: true, attributes: true, attributeFilter: ["content"]
    });
  }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", watchHead, { once: true });
  } else {
    watchHead();
  }
  window.addEventListener("wheel", function (event) {
    if (event.ctrlKey) event.preventDefault();
  }, { passive: false, capture: true });
  var lastDistance = null;
  function distance(touches) {
    var dx = touches[0].clientX - touches[1].clientX;
    var dy = touches[0].clientY - touches[1].clientY;
    return Math.sqrt(dx * dx + dy * dy);
  }
  function forget(event) {
    if (event.touches.length < 2) lastDistance = null;
  }
  document.addEventListener("touchstart", function (event) {
    if (event.touches.length >= 2) lastDistance = distance(event.touches);
  }, { passive: true, capture: true });
  document.addEventListener("touchmove", function (event) {
    if (event.touches.length < 2) return;
    var now = distance(event.touches);
    if (lastDistance !== null && Math.abs(now - lastDistance) > 4) event.preventDefault();
    lastDistance = now;
  }, { passive: false, capture: true });
  document.addEventListener("touchend", forget, { passive: true, capture: true });
  document.addEventListener("touchcancel", forget, { passive: true, capture: true });
  document.addEventListener("gesturestart", function (event) {
    event.preventDefault();
  }, { passive: false, capture: true });
  var ZOOM_KEYS = ["+", "-", "=", "0"];
  var ZOOM_CODES = ["NumpadAdd", "NumpadSubtract", "Numpad0"];
  document.addEventListener("keydown", function (event) {
    if (!event.ctrlKey && !event.metaKey) return;
    if (ZOOM_KEYS.indexOf(event.key) >= 0 || ZOOM_CODES.indexOf(event.code) >= 0) event.preventDefault();
  }, { capture: true });
})();)JS";

const char kPageRestore[] = R"JS((function () {
  if (window.__embeddedWebPageLifecycleBridged) return;
  window.__embeddedWebPageLifecycleBridged = true;
  window.addEventListener("pageshow", function (event) {
    var restored = !!event.persisted;
    if (!restored && window.performance && performance.getEntriesByType) {
      var entry = performance.getEntriesByType("navigation")[0];
      restored = !!entry && entry.type === "back_forward";
    }
    if (restored && window.orvanta && window.orvanta.callHandler) {
      window.orvanta.callHandler("embeddedWebPageRestored");
    }
  });
})();)JS";

// Replaces the page's context menu with a call to embeddedWebContextMenu carrying the point, the
// selected text and whether the target takes text. Without the bridge, preventDefault is never
// reached and the page's own menu stays. Editable targets are focused first, so a later
// pasteScript, which writes into document.activeElement, reaches that field.
const char kContextMenu[] = R"JS((function () {
  if (window.__embeddedWebContextMenuBridged) return;
  window.__embeddedWebContextMenuBridged = true;
  var TEXT_TYPES = ["text", "search", "url", "tel", "password", "email", "number"];
  function isEditable(element) {
    if (!element || element.nodeType !== 1) return false;
    var tag = element.tagName.toLowerCase();
    if (tag === "textarea") return !element.disabled && !element.readOnly;
    if (tag === "input") {
      var type = (element.getAttribute("type") || "text").toLowerCase();
      return TEXT_TYPES.indexOf(type) >= 0 && !element.disabled && !element.readOnly;
    }
    return !!element.isContentEditable;
  }
  function selectedText(element) {
    // A selection inside a field is not part of the document's selection.
    if (element && /^(input|textarea)$/i.test(element.tagName || "")) {
      try {
        var start = element.selectionStart, end = element.selectionEnd;
        if (typeof start === "number" && typeof end === "number" && end > start) {
          return String(element.value).substring(start, end);
        }
      } catch (e) {}
    }
    return window.getSelection ? String(window.getSelection() || "") : "";
  }
  document.addEventListener("contextmenu", function (event) {
    if (!(window.orvanta && window.orvanta.callHandler)) return;
    event.preventDefault();
    var target = event.target;
    var editable = isEditable(target);
    if (editable && typeof target.focus === "function") target.focus();
    window.orvanta.callHandler("embeddedWebContextMenu", {
      x: event.clientX, y: event.clientY, selectedText: selectedText(target), isEditable: editable
    });
  }, true);
})();)JS";

// Turns blob: downloads into embeddedWebDownloadFile calls carrying Base64, catching both clicks
// on links in the document and HTMLAnchorElement.click on links never attached. The same url and
// name pair is sent once per 2000 ms; a repeat within that time still returns true, so the click
// is swallowed. The data sent is the part after the data URL's comma. Without the bridge, sendBlob
// returns false and the page's own handling goes on.
const char kBlobDownload[] = R"JS((function () {
  if (window.__embeddedWebBlobDownloadPatched) return;
  window.__embeddedWebBlobDownloadPatched = true;
  function bridged() {
    return !!(window.orvanta && window.orvanta.callHandler);
  }
  function isBlobLink(link) {
    return !!link && link.hasAttribute("download") && String(link.href).indexOf("blob:") === 0;
  }
  function linkName(link) {
    return link.getAttribute("download") || "download";
  }
  function resolveFilename(url) {
    var links = document.querySelectorAll("a[download]");
    for (var i = 0; i < links.length; i++) {
      if (links[i].href === url || links[i].getAttribute("href") === url) return linkName(links[i]);
    }
    return "download";
  }
  function sendBlob(url, filename) {
    if (!bridged()) return false;
    var name = filename || "download";
    var key = url + "|" + name;
    var inFlight = window.__embeddedWebBlobDownloadInFlight || (window.__embeddedWebBlobDownloadInFlight = {});
    if (inFlight[key]) return true;
    inFlight[key] = true;
    setTimeout(function () { delete inFlight[key]; }, 2000);
    fetch(url).then(function (response) { return response.blob(); }).then(function (blob) {
      var reader = new FileReader();
      reader.onload = function () {
        var text = String(reader.result || "");
        var comma = text.indexOf(",");
        window.orvanta.callHandler("embeddedWebDownloadFile", {
          filename: name,
          mimeType: blob.type || "application/octet-stream",
          data: comma >= 0 ? text.substring(comma + 1) : ""
        });
      };
      reader.onerror = function () { console.error("[EmbeddedWeb] 读取 Blob 失败"); };
      reader.readAsDataURL(blob);
    }).catch(function (error) { console.error("[EmbeddedWeb] 获取 Blob 失败:", error); });
    return true;
  }
  window.__embeddedWebResolveBlobFilename = resolveFilename;
  window.__embeddedWebSendBlobDownload = sendBlob;
  document.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest("a[download]") : null;
    if (!isBlobLink(link)) return;
    if (sendBlob(link.href, linkName(link))) {
      event.preventDefault();
      event.stopPropagation();
    }
  }, true);
  // Pages often click a link they never attach to the document.
  var click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (isBlobLink(this) && sendBlob(this.href, linkName(this))) return;
    return click.apply(this, arguments);
  };
})();)JS";

// The file name is the download attribute of a link in the document with this href, matched either
// resolved or as written, else "download".
const char kBlobNavigation[] = R"JS((function (url) {
  try {
    if (typeof window.__embeddedWebSendBlobDownload !== "function") return false;
    var name = typeof window.__embeddedWebResolveBlobFilename === "function"
      ? window.__embeddedWebResolveBlobFilename(url) : "download";
    return window.__embeddedWebSendBlobDownload(url, name);
  } catch (error) {
    return "error: " + error;
  }
})(%1);)JS";

// In an input or textarea the text replaces the selection, or goes at the end when the field
// reports no numeric selection, and the caret is left after it. An input event is then fired so
// the page's own listeners see the change. Anywhere else the text goes in through execCommand
// insertText.
const char kPaste[] = R"JS((function (text) {
  var field = document.activeElement;
  var tag = field && field.tagName ? field.tagName.toLowerCase() : "";
  if ((tag === "input" || tag === "textarea") && typeof field.setRangeText === "function" &&
      field.selectionStart !== null) {
    var end = String(field.value).length;
    var start = typeof field.selectionStart === "number" ? field.selectionStart : end;
    var stop = typeof field.selectionEnd === "number" ? field.selectionEnd : end;
    field.setRangeText(text, start, stop, "end");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return;
  }
  document.execCommand("insertText", false, text);
})(%1);)JS";

// Inputs and textareas use their own select(); anywhere else execCommand selectAll is used.
const char kSelectAll[] = R"JS((function () {
  var field = document.activeElement;
  var tag = field && field.tagName ? field.tagName.toLowerCase() : "";
  if ((tag === "input" || tag === "textarea") && typeof field.select === "function") {
    field.select();
    return;
  }
  document.execCommand("selectAll");
})();)JS";

// The channel's client is wrapped in the function, so the page's global
// names stay as they were.
const char kBridge[] = R"JS((function () {
  if (window.orvanta || window.location.origin !== %1) return;
  if (typeof qt === "undefined" || !qt.webChannelTransport) return;
%2
  var queue = [];
  var bridge = null;
  function send(call) {
    bridge.callHandler(call.name, call.args, function (taken) { call.resolve(!!taken); });
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.orvantaBridge;
    var waiting = queue;
    queue = null;
    waiting.forEach(send);
  });
  Object.defineProperty(window, "orvanta", {
    value: Object.freeze({
      callHandler: function (name) {
        var args = Array.prototype.slice.call(arguments, 1);
        return new Promise(function (resolve) {
          var call = { name: String(name), args: args, resolve: resolve };
          if (queue) queue.push(call); else send(call);
        });
      }
    })
  });
})();)JS";

} // namespace

// Dumps the text as JSON with ensure_ascii on, and invalid UTF-8 is replaced rather than thrown.
// For example, a"b becomes "a\"b", and newlines, U+2028 and other non-ASCII characters become
// escapes, so the result is always one literal on one line.
QString jsString(const QString &text)
{
    return QString::fromStdString(Json(json::toStd(text)).dump(-1, ' ', true, Json::error_handler_t::replace));
}

// Spells the origin the way a page's window.location.origin does, so the plain string comparisons
// in the scripts match.
QString webOrigin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QString();
    // The encoded host gives an internationalized name in its ASCII form; it is lower-cased like
    // the scheme.
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int port = url.port();
    QString origin = scheme + QStringLiteral("://") + host;
    if (port != -1 && port != defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

// The two-argument arg replaces %1 and %2 in one pass, so a "%1" inside the library source is not
// substituted. The library lands inside the wrapper function, ahead of the queue.
QString bridgeScript(const QString &origin, const QString &channelLibrary)
{
    return QString::fromUtf8(kBridge).arg(jsString(origin), channelLibrary);
}

// All setItem calls come first, then the removals, inside one origin check. For example, items
// token and source with clearedKeys token and user give setItem for token and source, and
// removeItem for user only.
QString localStorageScript(const LocalStorageItems &items, const QStringList &clearedKeys, const QString &origin)
{
    QString statements;
    for (const auto &[key, value] : items)
        statements += QStringLiteral("localStorage.setItem(") + jsString(key) + QStringLiteral(", ") + jsString(value) +
                      QStringLiteral(");");
    // Storage outlives a page: a login that is no longer stored must not stay behind.
    for (const QString &key : clearedKeys) {
        const bool set = std::any_of(items.begin(), items.end(), [&](const auto &item) { return item.first == key; });
        if (!set)
            statements += QStringLiteral("localStorage.removeItem(") + jsString(key) + QStringLiteral(");");
    }
    // The login belongs to the configured host alone, not to every site the view reaches.
    return QStringLiteral("if (window.location.origin === ") + jsString(origin) + QStringLiteral(") {") + statements +
           QStringLiteral("}");
}

// Each of these is a constant script returned as it is; their own window flags make repeated
// injection harmless.
QString zoomLockScript() { return QString::fromUtf8(kZoomLock); }
QString pageRestoreBridgeScript() { return QString::fromUtf8(kPageRestore); }
QString contextMenuBridgeScript() { return QString::fromUtf8(kContextMenu); }
QString blobDownloadBridgeScript() { return QString::fromUtf8(kBlobDownload); }

QString blobNavigationScript(const QString &blobUrl)
{
    return QString::fromUtf8(kBlobNavigation).arg(jsString(blobUrl));
}
QString pasteScript(const QString &text) { return QString::fromUtf8(kPaste).arg(jsString(text)); }
QString selectAllScript() { return QString::fromUtf8(kSelectAll); }

} // namespace embedded_web
