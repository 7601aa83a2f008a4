// The object store: GET /storage/<path> serves <files>/storage/<path>.
// Tests steer it through the shared state:
//   "storageStall": [paths]        the reply is held back (a download that stalls)
//   "storageFail": {path: status}  the reply is that HTTP status with no archive
#include "standin_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One hour in milliseconds, used as the reply delay for paths listed in storageStall.
constexpr int kStallMs = 60 * 60 * 1000;

// True only when list is an array holding a string equal to path. Any other kind of list, and any
// non-string item, counts as not listed.
bool pathListed(const Json &list, const std::string &path)
{
    if (!list.is_array())
        return false;
    for (const Json &item : list)
        if (item.is_string() && item.get_ref<const std::string &>() == path)
            return true;
    return false;
}

QByteArray contentTypeOf(const QString &path)
{
    if (path.endsWith(QLatin1String(".zip")))
        return "application/zip";
    if (path.endsWith(QLatin1String(".md")))
        return "text/markdown; charset=utf-8";
    if (path.endsWith(QLatin1String(".json")))
        return "application/json; charset=utf-8";
    return "application/octet-stream";
}

StandinReply serveStorage(StandinService &svc, const StandinRequest &req)
{
    const std::string path = req.path.toStdString();
    const Json &state = svc.state();

    // Failure statuses are checked before any file is looked up, so a test can fail a path that
    // has no file. Keys are the full request path, e.g. "/storage/skills/a.zip", and a status that
    // is not an integer is ignored.
    if (const auto fail = state.find("storageFail"); fail != state.end() && fail->is_object()) {
        const auto status = fail->find(path);
        if (status != fail->end() && status->is_number_integer())
            return StandinReply::text("storage failure\n", status->get<int>());
    }

    const QString root = svc.options().filesRoot;
    // A path with a ".." segment is refused up front, and an unset files root serves nothing at
    // all.
    if (root.isEmpty() || req.path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return StandinReply::text("not found\n", 404);
    const QFileInfo file(QDir(root).filePath(req.path.mid(1)));
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // The resolved file path must sit inside the resolved root, so a symbolic link leading out of
    // the root also gets 404. isFile is tested first, so a missing file never reaches the
    // canonical comparison.
    if (!file.isFile() || !file.canonicalFilePath().startsWith(canonicalRoot + QLatin1Char('/')))
        return StandinReply::text("not found\n", 404);
    QFile f(file.filePath());
    if (!f.open(QIODevice::ReadOnly))
        return StandinReply::text("unreadable\n", 500);

    StandinReply reply = StandinReply::text(f.readAll(), 200, contentTypeOf(req.path));
    if (const auto stall = state.find("storageStall"); stall != state.end() && pathListed(*stall, path))
        reply.delayMs = kStallMs;
    return reply;
}

const bool registered =
    registerStandinRoutes([](StandinService &s) { s.onPrefix("GET", QStringLiteral("/storage/"), serveStorage); });

} // namespace
