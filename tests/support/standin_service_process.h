#pragma once
// Runs the stand-in service on a free loopback port for one test and reads
// what arrived at it. The service ends with the test's process, however that ends.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <vector>

namespace testsupport {

using Json = nlohmann::ordered_json;

class StandinServiceProcess {
public:
    explicit StandinServiceProcess(QStringList extraArguments = {});
    ~StandinServiceProcess();

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    // "http://127.0.0.1:P/" (sealed bodies) or "http://localhost:P/" (plain bodies).
    QString baseUrl(const QString &host = QStringLiteral("127.0.0.1")) const;

    // Every request logged so far, oldest first.
    std::vector<Json> requests() const;
    // Requests to `path`, leaving out the first `since` requests of the log.
    std::vector<Json> requestsTo(const QString &path, size_t since = 0) const;

    // Control endpoints; each returns the control reply.
    Json script(const Json &scriptedReply);
    Json setState(const Json &values);
    Json reset();

    // A blocking request for tests (not through the app's client).
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const QList<QPair<QByteArray, QByteArray>> &headers = {}) const;

    QString logPath() const;

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

} // namespace testsupport
