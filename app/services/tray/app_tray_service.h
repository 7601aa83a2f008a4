#pragma once
// The application's icon in the system tray: tooltip "Miravel", a left click
// brings the window back, the menu offers "打开主窗口" and "退出程序". Where
// no tray exists the icon simply never appears; closing the window then quits
// (see isInTray).
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppTrayService : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    static AppTrayService &instance();

    // Stores the two callbacks; the first call also builds the icon, its tooltip
    // and menu. Later calls only replace the callbacks.
    void initialize(Callback onExitApp, Callback onShowWindow);
    // Removes the icon; a later initialize builds it again.
    void dispose();

    bool isInitialized() const { return m_initialized; }
    // The icon is shown in a tray the desktop offers, so a hidden window can
    // be brought back from there.
    bool isInTray() const;
    QSystemTrayIcon *trayIcon() const { return m_icon.data(); }
    QMenu *menu() const { return m_menu.get(); }

    // The bundled icon read from `path` (any thread): the picture, or what
    // failed. The start reads it on its warm-up worker, as decoding it loads
    // the image-format plugins.
    struct BundledIcon {
        QString path;
        QImage image;
        QString error;
    };
    static BundledIcon readBundledIcon(const QString &path);
    // The default resource's reading, done elsewhere: initialize takes it
    // instead of reading again (a reading of another path is ignored).
    void setPreparedIcon(const BundledIcon &icon);

    // The icon is read from the application's resources (default: the mark, app_assets::kAppLogoPath).
    void setIconResourceForTesting(const QString &path) { m_iconResource = path; }
    // Whether the desktop offers a tray, instead of asking it; nothing: ask.
    void setSystemTrayAvailableForTesting(std::optional<bool> available) { m_trayAvailableForTesting = available; }

private:
    AppTrayService();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void runMenuItem(const QString &key);
    static void run(const Callback &callback);

    Callback m_onExitApp;
    Callback m_onShowWindow;
    bool m_initialized = false;
    QPointer<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QString m_iconResource;
    std::optional<BundledIcon> m_prepared;
    std::optional<bool> m_trayAvailableForTesting;
};
