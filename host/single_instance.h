#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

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
// folder under su or cron) still reaches it. Two more locks, one in the
// profile's run folder and one in a folder of the user's at a fixed place
// in /tmp, are taken with it and stand in when that file cannot be used;
// none of them depends on the environment, so launches from different
// ones (a desktop session, su, cron) always meet at the same files. A
// launch that can take none of them does not start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Claimed,    // this process holds the profile (listening unless listenError() says why not)
        Activated,  // another instance answered and was asked to activate
        Refused,    // another instance holds the profile and did not answer
        Unlockable, // no lock could be taken (lockError() says why): starting could make a second instance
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
    // The program's folder in the user's home, which the locks guard.
    static QString profileFolder();
    static QString lockPath();
    // Every lock a launch takes, in order: lockPath(), then one named for
    // the user and home in the profile's run folder and one in
    // sharedLockFolder().
    static QStringList lockPaths();
    // The user's folder for the last lock: the same for every environment
    // (neither XDG_RUNTIME_DIR nor TMPDIR moves it), made user-only; one
    // another user made first, a link or a file there is refused.
    static QString sharedLockFolder();
    // Puts sharedLockFolder() at `folder` (empty: where it belongs). Set
    // before any launch starts.
    static void setSharedLockFolderForTesting(const QString &folder);
    // Taking the locks at `paths` fails as on a file system without locks.
    // Set before any launch starts.
    static void refuseLocksForTesting(const QStringList &paths);

    // True when another instance answered and was asked to activate.
    static bool notifyRunningInstance(int timeoutMs = 1000);

    // Asks a running instance to activate; else takes the profile's locks and
    // listens. When another instance holds a lock without answering (it may
    // be starting), asks again for up to `waitMs` before giving up.
    Claim claim(int waitMs = 3000);
    // Why the locks could not be had, each with its path (empty when the
    // profile's own is held), or the socket (empty when listening).
    QString lockError() const { return m_lockError; }
    // When the profile's own lock could not be used: what to mend, in the
    // user's words (empty otherwise).
    QString lockAdvice() const;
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
    // Takes the lock at `path`, made when missing; why it cannot goes to
    // m_lockError, and its errno to `error` (0 when what lies there opened
    // but is no plain file).
    Lock takeLock(const QString &path, int *error);
    void noteLockError(const QString &path, const QString &why);
    static bool notifyAt(const QByteArray &path, int timeoutMs);
    static QByteArray recordedSocketPath(const QString &lock);
    void acceptPending();

    int m_fd = -1;
    QList<int> m_lockFds; // the locks held, in lockPaths()' order
    QSocketNotifier *m_notifier = nullptr;
    // The socket file, removed at the end unless another instance has replaced it.
    QString m_path;
    quint64 m_inode = 0;
    QString m_lockError;
    // The errno taking the profile's own lock answered, -1 when it was held
    // (or another process holds it).
    int m_profileLockError = -1;
    QString m_listenError;
};
