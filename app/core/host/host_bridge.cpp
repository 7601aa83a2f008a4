/*
 * Holds the host's main window, lifecycle channel and facility names in one process-wide
 * HostBridge. attach must run before the send methods do anything. attach also installs the
 * channel handler, which forwards each host call to the lifecycle handler and then replies with
 * success.
 */
#include "core/host/host_bridge.h"

#include "core/logging/app_logger.h"
#include "orvanta/host_context.h"

#include <QMainWindow>

HostBridge &HostBridge::instance()
{
    static HostBridge bridge;
    return bridge;
}

void HostBridge::attach(OrvantaHostContext *context)
{
    // m_window is a QPointer, so mainWindow returns null once the window has been destroyed.
    m_window = context->mainWindow;
    m_channel = context->lifecycle;
    m_facilities.clear();
    for (int i = 0; i < context->facilityCount; ++i)
        m_facilities.append(QString::fromUtf8(context->facilities[i]));
    // The handler reads m_onCall at call time, so setLifecycleHandler works before or after
    // attach; the reply is sent after the handler returns.
    m_channel->setMethodCallHandler([this](const QString &method, const QVariant &, orvanta::ReplyCallback reply) {
        if (m_onCall)
            m_onCall(method);
        reply(orvanta::MethodReply::success());
    });
}

QMainWindow *HostBridge::mainWindow() const { return m_window.data(); }

void HostBridge::sendExitApp(orvanta::ReplyCallback onReply)
{
    // Before attach both sends do nothing, and onReply is never called.
    if (!m_channel)
        return;
    m_channel->invokeMethod(QStringLiteral("exitApp"), {}, std::move(onReply));
}

void HostBridge::sendWindowReadyToShow(bool ready)
{
    if (!m_channel)
        return;
    m_channel->invokeMethod(QStringLiteral("windowReadyToShow"), ready, [](const orvanta::MethodReply &reply) {
        if (reply.kind == orvanta::MethodReply::Kind::NotImplemented)
            AppLogger::debug(QStringLiteral("[Window] 宿主未实现 windowReadyToShow"));
        else if (reply.kind == orvanta::MethodReply::Kind::Error)
            AppLogger::warning(QStringLiteral("[Window] windowReadyToShow 失败: ") + reply.code);
    });
}
