#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

// One running host per user and home folder. A second launch asks the running
// one to show its window ("activate") and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString serverName();

    // True when another instance answered and was asked to activate.
    static bool notifyRunningInstance(int timeoutMs = 1000);

    // Starts listening; false when the name cannot be taken.
    bool listen();

Q_SIGNALS:
    void activateRequested();

private:
    QLocalServer *m_server = nullptr;
};
