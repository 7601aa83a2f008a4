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
// after that frame. The socket lives in the user's runtime folder, where no
// other user can take its name; a launch also asks at the place an earlier
// version used (the file QLocalServer used, in the temporary folder), so it
// still finds a running one of that version.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString serverName();
    // The server name in the user's runtime folder (the temporary folder
    // when there is none).
    static QString socketPath();
    // Where an earlier version listened: the server name in the temporary folder.
    static QString earlierSocketPath();

    // True when another instance answered and was asked to activate.
    static bool notifyRunningInstance(int timeoutMs = 1000);

    // Starts listening; false when the name cannot be taken.
    bool listen();

Q_SIGNALS:
    void activateRequested();

private:
    static bool notifyAt(const QByteArray &path, int timeoutMs);
    void acceptPending();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    // The socket file, removed at the end unless another instance has replaced it.
    QString m_path;
    quint64 m_inode = 0;
};
