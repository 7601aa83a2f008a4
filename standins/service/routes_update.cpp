// The latest client version with its installer, and the version report.
//   "latestVersion": "1.2.0"        the version answered (default "1.0.0")
//   "installerBytes": "text"        the installer's content (default a small script)
//   "installerCorrupt": true        the installer served differs from its digest (same
//                                   length, so only the digest tells)
//   "installerName": "name"         the last segment of the download address
//   "installerSize": n | null       the size the version answer gives (default the
//                                   installer's length; null leaves it out)
//   "installerEndless": n           the installer is a body of n filler bytes with no
//                                   length announced, sent as the client takes it: to
//                                   the client it does not end (bounded by the test)
// The installer is served at /orvanta/installer/<version>/<name>.
#include "standin_service.h"

#include <QCryptographicHash>

namespace {

std::string stateText(const StandinService &svc, const char *key, const std::string &fallback)
{
    const Json &state = const_cast<StandinService &>(svc).state();
    const auto it = state.find(key);
    return it != state.end() && it->is_string() ? it->get<std::string>() : fallback;
}

QByteArray installerBytes(const StandinService &svc)
{
    const std::string version = stateText(svc, "latestVersion", "1.0.0");
    return QByteArray::fromStdString(
        stateText(svc, "installerBytes", "#!/bin/sh\necho \"Miravel installer " + version + "\"\n"));
}

StandinReply latestVersion(StandinService &svc, const StandinRequest &req)
{
    if (auto refused = refuseUnknownPlatform(req))
        return *refused;
    const std::string version = stateText(svc, "latestVersion", "1.0.0");
    const std::string name = stateText(svc, "installerName", "Miravel-Setup-" + version + ".sh");
    const QByteArray host = req.headers.value("host", "127.0.0.1");
    Json data = Json::object();
    data["sysid"] = 7;
    data["version"] = version;
    data["downloadUrl"] = "http://" + host.toStdString() + "/orvanta/installer/" + version + "/" + name;
    data["sha256"] = QCryptographicHash::hash(installerBytes(svc), QCryptographicHash::Sha256).toHex().toStdString();
    const Json &state = svc.state();
    if (!state.contains("installerSize"))
        data["size"] = installerBytes(svc).size();
    else if (!state["installerSize"].is_null())
        data["size"] = state["installerSize"];
    data["orderSort"] = 1;
    data["creator"] = "standin";
    data["createTime"] = "2026-01-01 00:00:00";
    return StandinReply::envelope(data);
}

StandinReply installer(StandinService &svc, const StandinRequest &)
{
    const Json &state = svc.state();
    if (state.contains("installerEndless") && state["installerEndless"].is_number_integer()) {
        StandinReply reply = StandinReply::text(QByteArray(), 200, "application/octet-stream");
        reply.streamBytes = state["installerEndless"].get<qint64>();
        return reply;
    }
    QByteArray bytes = installerBytes(svc);
    if (svc.state().value("installerCorrupt", false) == true && !bytes.isEmpty())
        bytes.back() = bytes.back() == 'x' ? 'y' : 'x';
    return StandinReply::text(bytes, 200, "application/octet-stream");
}

StandinReply report(StandinService &, const StandinRequest &req)
{
    if (!req.headers.contains("authorization"))
        return StandinReply::text("unauthorized", 403);
    if (auto refused = refuseUnknownPlatform(req))
        return *refused;
    return StandinReply::envelope(nullptr);
}

const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", QStringLiteral("/orvanta/version/latestVersion"), latestVersion);
    s.onPrefix("GET", QStringLiteral("/orvanta/installer/"), installer);
    s.on("POST", QStringLiteral("/orvanta/clientVersion/report"), report);
});

} // namespace
