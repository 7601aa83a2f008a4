#pragma once
#include "orvanta/method_channel.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QMainWindow;
struct OrvantaHostContext;

// App's side of the host: the main window it shows its views in, the
// lifecycle channel and the facilities the host registered.
class HostBridge {
public:
    static HostBridge &instance();

    void attach(OrvantaHostContext *context);
    bool isAttached() const { return m_channel != nullptr; }

    QMainWindow *mainWindow() const;
    QStringList facilities() const { return m_facilities; }

    // "exitApp": the host terminates the process.
    void sendExitApp(orvanta::ReplyCallback onReply = {});
    // "windowReadyToShow": the host answers not-implemented; the answer is logged.
    void sendWindowReadyToShow(bool ready);

    // Receives every method the host calls ("requestClose", ...); each call is
    // answered with no value whatever the handler does with it.
    void setLifecycleHandler(std::function<void(const QString &method)> handler) { m_onCall = std::move(handler); }

private:
    orvanta::MethodChannel *m_channel = nullptr;
    QPointer<QMainWindow> m_window;
    QStringList m_facilities;
    std::function<void(const QString &)> m_onCall;
};
