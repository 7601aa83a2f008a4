#pragma once
// One index of one folder, made by LumeoClient::open. Every call is one
// request to the knowledge worker. Destroying the client cancels its status
// subscription; it does not stop the engine's index.
#include "lumeo_sdk/lumeo_runtime.h"
#include "lumeo_sdk/lumeo_types.h"

#include <QMetaObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class LumeoClient {
public:
    ~LumeoClient();
    LumeoClient(const LumeoClient &) = delete;
    LumeoClient &operator=(const LumeoClient &) = delete;

    // Creates the index of a folder; onStatus receives that client's status events.
    static QCoro::Task<std::shared_ptr<LumeoClient>> open(QString workspaceDir, LumeoRuntime::StatusCallback onStatus);

    const QString &clientId() const { return m_clientId; }

    QCoro::Task<> start();
    QCoro::Task<> stop();
    QCoro::Task<LumeoIndexStatus> status();
    QCoro::Task<LumeoSearchResponse> search(QString query, LumeoSearchOptions options);

    // Cancels the status subscription.
    void dispose();

private:
    LumeoClient(QString clientId, LumeoRuntime::StatusCallback onStatus);

    Json clientData() const;

    QString m_clientId;
    QMetaObject::Connection m_subscription;
};
