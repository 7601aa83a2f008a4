#pragma once
#include "orvanta/method_channel.h"

#include <QObject>
#include <QPointer>
#include <memory>

// An in-process method channel with two ends (host and App). Each call is
// delivered queued on the main thread with a copy of its argument, so neither
// side ever sees the other's objects.
class LocalMethodChannel {
public:
    explicit LocalMethodChannel(QString name);
    ~LocalMethodChannel();

    orvanta::MethodChannel *hostEnd();
    orvanta::MethodChannel *appEnd();

private:
    class End;
    std::unique_ptr<QObject> m_context; // queued deliveries die with the channel
    std::unique_ptr<End> m_host;
    std::unique_ptr<End> m_app;
};
