#pragma once
// The silent token refresh of one chat screen: when the engine says the login
// expired, the stored token is exchanged for a fresh one without asking the
// user. Only one exchange runs at a time; whoever asks while it runs waits for
// its outcome.
#include <QObject>
#include <qcoro/qcorotask.h>

class ChatTokenRefresh : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True when a fresh token was stored (and the engine's configuration
    // reloaded with it).
    QCoro::Task<bool> refresh();
    // A turn ended on an expired login: refreshes, and logs the user out
    // when that fails.
    QCoro::Task<> refreshOrLogOut();

Q_SIGNALS:
    // The running exchange ended; its waiters resume on it.
    void finished(bool refreshed);

private:
    QCoro::Task<bool> exchange();

    bool m_inFlight = false;
};
