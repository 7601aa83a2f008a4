/*
 * Implements the in-process channel as two linked ends sharing one context object: invokeMethod()
 * on one end queues a call to the peer's handler, and the handler's reply is queued back to the
 * caller's callback, both through the context object's event loop.
 */
#include "lifecycle_channel.h"

#include <QCoreApplication>
#include <QMetaObject>

class LocalMethodChannel::End : public orvanta::MethodChannel {
public:
    End(QString name, QObject *context) : m_name(std::move(name)), m_context(context) {}

    QString name() const override { return m_name; }

    void setMethodCallHandler(orvanta::MethodHandler handler) override { m_handler = std::move(handler); }

    void invokeMethod(const QString &method, const QVariant &arguments, orvanta::ReplyCallback onReply) override
    {
        // Pointers are copied out so the queued lambda never uses this end after the call returns;
        // queuing on m_context means a call still waiting when the channel is destroyed is
        // dropped.
        End *peer = m_peer;
        QObject *context = m_context;
        // Copies of method and argument travel with the call.
        QMetaObject::invokeMethod(
            context,
            [peer, context, method = QString(method), arguments = QVariant(arguments),
             onReply = std::move(onReply)]() mutable {
                // Without onReply the peer's answer is discarded; otherwise it too is queued,
                // never run inside the handler.
                auto deliverReply = [context, onReply](const orvanta::MethodReply &reply) {
                    if (!onReply)
                        return;
                    QMetaObject::invokeMethod(
                        context, [onReply, reply = orvanta::MethodReply(reply)] { onReply(reply); },
                        Qt::QueuedConnection);
                };
                // An end with no handler answers not-implemented.
                if (!peer->m_handler) {
                    deliverReply(orvanta::MethodReply::notImplemented());
                    return;
                }
                peer->m_handler(method, arguments, deliverReply);
            },
            Qt::QueuedConnection);
    }

    End *m_peer = nullptr;

private:
    QString m_name;
    QObject *m_context;
    orvanta::MethodHandler m_handler;
};

LocalMethodChannel::LocalMethodChannel(QString name)
    : m_context(std::make_unique<QObject>()), m_host(std::make_unique<End>(name, m_context.get())),
      m_app(std::make_unique<End>(name, m_context.get()))
{
    m_host->m_peer = m_app.get();
    m_app->m_peer = m_host.get();
}

LocalMethodChannel::~LocalMethodChannel() = default;

orvanta::MethodChannel *LocalMethodChannel::hostEnd() { return m_host.get(); }
orvanta::MethodChannel *LocalMethodChannel::appEnd() { return m_app.get(); }
