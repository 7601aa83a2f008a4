#include "support/standin_service_process.h"

#include "support/test_paths.h"

#include "standin_launch.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace testsupport {

// logPath needs m_dir, which is declared before m_port and so already exists when this initializer
// runs.
StandinServiceProcess::StandinServiceProcess(QStringList extraArguments)
    : m_port(standin::startOnFreePort(m_process, testsupport::standinServicePath(), logPath(), extraArguments))
{}

StandinServiceProcess::~StandinServiceProcess() { standin::stop(m_process); }

QString StandinServiceProcess::logPath() const { return m_dir.filePath(QStringLiteral("requests.jsonl")); }

QString StandinServiceProcess::baseUrl(const QString &host) const
{
    return QStringLiteral("http://%1:%2/").arg(host).arg(m_port);
}

std::vector<Json> StandinServiceProcess::requests() const
{
    std::vector<Json> out;
    QFile f(logPath());
    // A log that does not exist yet gives no requests.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // Parsing without exceptions skips a line that is not valid JSON, such as one still being
        // written.
        Json v = Json::parse(line.constBegin(), line.constEnd(), nullptr, false);
        if (!v.is_discarded())
            out.push_back(std::move(v));
    }
    return out;
}

std::vector<Json> StandinServiceProcess::requestsTo(const QString &path, size_t since) const
{
    std::vector<Json> all = requests();
    std::vector<Json> out;
    // since counts log entries, not matches: since = 3 skips the first three requests whatever
    // their path.
    for (size_t i = since; i < all.size(); ++i)
        if (all[i].value("path", std::string()) == path.toStdString())
            out.push_back(std::move(all[i]));
    return out;
}

StandinServiceProcess::Reply StandinServiceProcess::send(const QByteArray &method, const QString &path,
                                                         const QByteArray &body,
                                                         const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(baseUrl() + (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // After 15 s the loop gives up; a reply that never got a status line reads as status 0.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    reply->deleteLater();
    return r;
}

namespace {
Json parseReply(const QByteArray &body)
{
    Json v = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    // A body that is not JSON, such as an empty one after a timeout, gives a null Json.
    return v.is_discarded() ? Json() : v;
}
QByteArray dump(const Json &v) { return QByteArray::fromStdString(v.dump()); }
} // namespace

Json StandinServiceProcess::script(const Json &scriptedReply)
{
    return parseReply(send("POST", QStringLiteral("/__control/script"), dump(scriptedReply)).body);
}

Json StandinServiceProcess::setState(const Json &values)
{
    return parseReply(send("POST", QStringLiteral("/__control/state"), dump(values)).body);
}

// Posts an empty body.
Json StandinServiceProcess::reset() { return parseReply(send("POST", QStringLiteral("/__control/reset")).body); }

} // namespace testsupport
