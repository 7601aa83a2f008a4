#include "services/tray/app_tray_service.h"

#include "core/config/app_assets.h"
#include "core/logging/app_logger.h"
#include "core/util/async.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMenu>

namespace {
const QString kLogoAsset = QStringLiteral("assets/logo.png");
const QString kShowWindowKey = QStringLiteral("show_window");
const QString kExitAppKey = QStringLiteral("exit_app");
} // namespace

AppTrayService &AppTrayService::instance()
{
    static AppTrayService *service = new AppTrayService(); // lives as long as the process
    return *service;
}

AppTrayService::AppTrayService() : m_iconResource(QString::fromLatin1(app_assets::kAppLogoPath)) {}

void AppTrayService::initialize(Callback onExitApp, Callback onShowWindow)
{
    m_onExitApp = std::move(onExitApp);
    m_onShowWindow = std::move(onShowWindow);
    if (m_initialized)
        return;

    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    const auto addItem = [this](const QString &key, const QString &label) {
        QAction *action = m_menu->addAction(label);
        action->setObjectName(key);
        connect(action, &QAction::triggered, this, [this, key] { runMenuItem(key); });
    };
    addItem(kShowWindowKey, QStringLiteral("打开主窗口"));
    m_menu->addSeparator();
    addItem(kExitAppKey, QStringLiteral("退出程序"));

    // The installed icon theme's mark under the desktop entry's name, so the
    // tray shows what the launcher shows; else the application's own resource
    // (no copy is written anywhere).
    const BundledIcon read =
        m_prepared && m_prepared->path == m_iconResource ? *m_prepared : readBundledIcon(m_iconResource);
    m_prepared.reset();
    QIcon bundled;
    if (read.image.isNull())
        AppLogger::error(QStringLiteral("准备托盘图标失败(") + kLogoAsset + QStringLiteral("): ") + read.error);
    else
        bundled = QIcon(QPixmap::fromImage(read.image));
    const QString themeName = QGuiApplication::desktopFileName();
    const QIcon icon = themeName.isEmpty() ? bundled : QIcon::fromTheme(themeName, bundled);

    m_icon = new QSystemTrayIcon(this);
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    if (!icon.isNull())
        m_icon->setIcon(icon);
    m_icon->setToolTip(QStringLiteral("Miravel"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, &AppTrayService::onActivated);
    // Without an icon there is nothing to show; without a tray the icon stays unseen.
    if (!icon.isNull())
        m_icon->show();
    m_initialized = true;
}

bool AppTrayService::isInTray() const
{
    if (!m_initialized || !m_icon || !m_icon->isVisible())
        return false;
    return m_trayAvailableForTesting.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

AppTrayService::BundledIcon AppTrayService::readBundledIcon(const QString &path)
{
    QImageReader reader(path);
    reader.setScaledSize(QSize(64, 64)); // the mark is a vector file; trays show it small
    BundledIcon icon{path, reader.read(), QString()};
    if (icon.image.isNull())
        icon.error = reader.errorString();
    return icon;
}

void AppTrayService::setPreparedIcon(const BundledIcon &icon)
{
    if (!m_initialized)
        m_prepared = icon;
}

void AppTrayService::dispose()
{
    if (!m_initialized)
        return;
    if (m_icon) {
        m_icon->disconnect(this);
        m_icon->hide();
        delete m_icon.data();
    }
    m_menu.reset();
    m_initialized = false;
}

void AppTrayService::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A right click opens the context menu by itself, without raising the window.
    if (reason == QSystemTrayIcon::Trigger)
        run(m_onShowWindow);
}

void AppTrayService::runMenuItem(const QString &key)
{
    if (key == kShowWindowKey)
        run(m_onShowWindow);
    else if (key == kExitAppKey)
        run(m_onExitApp);
}

void AppTrayService::run(const Callback &callback)
{
    if (callback)
        async::detach(callback(), QStringLiteral("[Tray]"));
}
