#pragma once
#include <QObject>
#include <QString>

class QSocketNotifier;

// One running host per user and home folder. A second launch asks the running
// one to show its window ("activate") and exits.
//
// A Unix-domain socket of its own, not QtNetwork's local socket: that would
// load QtNetwork and the libraries it brings (Kerberos, the proxy resolver)
// at the program's start, before the first frame (~1.5 ms); App loads them
// after that frame. The socket lives in a folder only the user owns and
// nobody else may enter (socketFolder), so no other user can take its name.
//
// The socket only carries the notice: what keeps a second instance off the
// profile is a lock on a file in it, which the kernel lets go of when the
// process ends, a crash included. The holder writes its socket's path into
// that file, so a launch whose environment points elsewhere (no runtime
// folder under su or cron) still reaches it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Claimed,   // this process holds the profile (listening unless listenError() says why not)
        Activated, // another instance answered and was asked to activate
        Refused,   // another instance holds the profile and did not answer
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString serverName();
    // The folder the socket goes in: the runtime folder the environment
    // names when this user owns it and nobody else may enter it; else a
    // folder of that kind in the temporary folder (made user-only when
    // missing, refused when another user made it); else one in the profile.
    // Empty when there is none.
    static QString socketFolder();
    // The server name in socketFolder() (empty when there is none).
    static QString socketPath();
    // Where an earlier version listened: the server name in the temporary folder.
    static QString earlierSocketPath();
    // The program's folder in the user's home, which the lock guards.
    static QString profileFolder();
    static QString lockPath();

    // True when another instance answered and was asked to activate.
    static bool notifyRunningInstance(int timeoutMs = 1000);

    // Asks a running instance to activate; else takes the profile's lock and
    // listens. When another instance holds the lock without answering (it
    // may be starting), asks again for up to `waitMs` before giving up.
    Claim claim(int waitMs = 3000);
    // Why the lock or the socket could not be had (empty when both are held).
    QString lockError() const { return m_lockError; }
    QString listenError() const { return m_listenError; }

    // Starts listening; false when the name cannot be taken (listenError() says why).
    bool listen();

Q_SIGNALS:
    void activateRequested();

private:
    enum class Lock {
        Held,
        HeldElsewhere,
        Unavailable
    };
    Lock lockProfile();
    static bool notifyAt(const QByteArray &path, int timeoutMs);
    static QByteArray recordedSocketPath();
    void acceptPending();

    int m_fd = -1;
    int m_lockFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    // The socket file, removed at the end unless another instance has replaced it.
    QString m_path;
    quint64 m_inode = 0;
    QString m_lockError;
    QString m_listenError;
};
