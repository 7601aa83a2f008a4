#include "main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Miravel"));
    // App's size for a window with nothing saved: its first start keeps the
    // buffer this frame was painted into instead of making a new one.
    resize(1280, 720);
    setMinimumSize(960, 640);
    // The frame shown before App draws into the window has App's background.
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    // Desktops without a tray have no other way to quit: the shortcut works
    // wherever the focus is, web pages included.
    auto *quit = new QAction(QStringLiteral("退出程序"), this);
    quit->setObjectName(QStringLiteral("quitAction"));
    // Ctrl+Q by name: the standard Quit key is empty under platform themes
    // without a desktop keyboard scheme.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::requestQuit);
    addAction(quit);
}

void MainWindow::requestQuit()
{
    // A held key repeats; one clean-up is enough.
    if (m_quitRequested)
        return;
    m_quitRequested = true;
    const auto quitNow = [](MainWindow *window) {
        window->m_closingFromApp = true;
        Q_EMIT window->exitRequested();
    };
    if (!m_lifecycle) {
        quitNow(this);
        return;
    }
    QPointer<MainWindow> self(this);
    m_lifecycle->invokeMethod(QStringLiteral("requestQuit"), {}, [self, quitNow](const orvanta::MethodReply &reply) {
        if (self && reply.kind != orvanta::MethodReply::Kind::Success)
            quitNow(self);
    });
}

void MainWindow::attachLifecycleChannel(orvanta::MethodChannel *channel)
{
    m_lifecycle = channel;
    QPointer<MainWindow> self(this);
    channel->setMethodCallHandler([self](const QString &method, const QVariant &, orvanta::ReplyCallback reply) {
        handleHostLifecycleCall(self, method, reply);
    });
}

void handleHostLifecycleCall(QPointer<MainWindow> window, const QString &method, const orvanta::ReplyCallback &reply)
{
    if (!window) {
        reply(orvanta::MethodReply::error(QStringLiteral("window_unavailable")));
        return;
    }
    if (method == QLatin1String("exitApp")) {
        // Set first so the window agrees to close while the process terminates.
        window->m_closingFromApp = true;
        Q_EMIT window->exitRequested();
        reply(orvanta::MethodReply::success());
        return;
    }
    // "windowReadyToShow" and anything unknown.
    reply(orvanta::MethodReply::notImplemented());
}

void MainWindow::prepareNativeWindow()
{
    winId();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // The window's background colour as a true-colour pixel (opaque).
    const uint32_t pixel = palette().color(QPalette::Window).rgba();
    xcb_change_window_attributes(connection, xcb_window_t(winId()), XCB_CW_BACK_PIXEL, &pixel);
}

void MainWindow::reopen()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closingFromApp) {
        event->accept();
        return;
    }
    if (m_lifecycle)
        m_lifecycle->invokeMethod(QStringLiteral("requestClose"));
    // App decides what a close means.
    event->ignore();
}
