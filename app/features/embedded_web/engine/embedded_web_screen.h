#pragma once
// A legal web page of the maker's web host inside the frame: opened already
// signed in (the login is in the page's local storage before its scripts
// run), zoom locked, the application's own context menu, in-memory downloads
// saved through the save dialog, and the page's "login expired" passed on to
// the logout path. A loading overlay covers the view until the page has
// loaded, for at most 20 s. The view's window lies over the application's
// window, so the page steps aside for what the application lays over it
// (`ui::WindowOverlays`): under a dialog, a menu or a picker a still picture
// of the page shows instead, and a snack bar or a card shows through a hole.
#include "core/util/json.h"
#include "features/embedded_web/services/embedded_web_calls.h"
#include "features/embedded_web/services/embedded_web_scripts.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QTimer;
class QUrl;
class QWebChannel;
class QWebEnginePage;
class QWebEngineView;

// Where pages that open a window are shown.
enum class EmbeddedWebPopupPolicy {
    sameWindow, // in the same view: the view opens no windows
};

class EmbeddedWebScreen : public QWidget {
    Q_OBJECT
public:
    // The save dialog; tests give their own.
    using SaveFilePicker =
        std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, QString title, QString proposedName)>;

    // `extraItems` are set in local storage after the default ones.
    explicit EmbeddedWebScreen(QString url, embedded_web::LocalStorageItems extraItems = {},
                               EmbeddedWebPopupPolicy popupPolicy = EmbeddedWebPopupPolicy::sameWindow,
                               QWidget *parent = nullptr);
    ~EmbeddedWebScreen() override;

    QString url() const { return m_url; }
    // Set until the page scripts are built; no web view exists meanwhile.
    bool isPreparing() const { return m_preparing; }
    // Set while the overlay covers the view.
    bool isLoading() const { return m_loading; }
    bool isContextMenuOpen() const { return m_contextMenuOpen; }
    // The view, once prepared. It lies in a window of its own (`surface`),
    // set into this screen as a child window.
    QWebEngineView *webView() const { return m_view; }
    QWidget *surface() const { return m_surface; }
    // The page scripts injected at document start, in order (empty while preparing).
    QStringList userScripts() const { return m_userScripts; }

    void setSaveFilePicker(SaveFilePicker picker);
    void setLoadTimeoutForTesting(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void prepared();
    void loadingChanged(bool loading);
    void contextMenuOpenChanged(bool open);
    // After a download was written (`path`) or failed (empty `path`).
    void downloadFinished(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> prepare(embedded_web::LocalStorageItems extraItems);
    void createWebView();
    void placeSurface();
    void showSurface();
    void showOverlay();
    void setLoading(bool loading);
    void beginLoading();
    void endLoading();
    void startWatchdog();
    void pageLoadFinished();
    void followOverlays();
    void cover();
    void uncover();
    void cutOutFloatingOverlays();
    void followPageFocus(QWindow *focusWindow);
    void handKeysToPage();
    void withoutFlash(const std::function<void()> &change);

    // A page's call through the bridge; false when it was not taken.
    bool handleCall(const QString &name, const Json &arguments);
    QCoro::Task<> saveDownload(embedded_web::DownloadRequest request);
    QCoro::Task<> showContextMenu(embedded_web::ContextMenuRequest request);
    void setContextMenuOpen(bool open);
    void handleBlobNavigation(const QUrl &url);
    void evaluate(const QString &script);

    QString m_url;
    QString m_origin;
    EmbeddedWebPopupPolicy m_popupPolicy;
    QWidget *m_surface = nullptr;   // the view's own window, owned here
    QWidget *m_container = nullptr; // sets that window into this screen
    QPointer<QWindow> m_holder;     // the plain window between (the container owns it)
    QWebEngineView *m_view = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    // The loading indicator: over this screen while preparing, then in a
    // window of its own (owned here) above the view's.
    QWidget *m_overlay = nullptr;
    // The page's picture while an overlay covers it, and the moment's wait
    // before the live page comes back (a menu often gives way to a dialog).
    QLabel *m_still = nullptr;
    QTimer *m_uncover = nullptr;
    QMetaObject::Connection m_overlaysWatch;
    bool m_covered = false;
    bool m_contextMenuOpen = false;
    bool m_preparing = true;
    bool m_loading = true;
    QTimer *m_watchdog = nullptr;
    QStringList m_userScripts;
    SaveFilePicker m_savePicker;
};
