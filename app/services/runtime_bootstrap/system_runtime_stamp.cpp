/*
 * Stores and checks the cached result of the system runtime search. take records the PATH text,
 * the state of each PATH folder and the state of each found program. save writes all of that as
 * JSON. loadValid reads it back only when a fresh take on the same PATH yields identical folder
 * and program states. The stored python and node results are carried unchanged into that fresh
 * stamp, which is returned.
 */
#include "services/runtime_bootstrap/system_runtime_stamp.h"

#include "core/util/json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

Json foundToJson(const std::optional<SystemRuntimeFound> &found)
{
    // An absent runtime is written as JSON null, which foundFromJson reads back as nothing.
    if (!found)
        return Json();
    Json out = Json::object();
    out["path"] = json::toStd(found->path);
    out["version"] = json::toStd(found->version);
    return out;
}

std::optional<SystemRuntimeFound> foundFromJson(const Json *value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    const QString path = json::textAt(*value, "path");
    // A stored entry without a path counts as not found, whatever version it holds.
    if (path.isEmpty())
        return std::nullopt;
    return SystemRuntimeFound{path, json::textAt(*value, "version")};
}

} // namespace

SystemRuntimeStamp::FileState SystemRuntimeStamp::stateOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return FileState{path, -1, -1};
    // A folder's size is fixed at 0, so only its modification time is compared. A missing path
    // gets -1 for both values, so it matches only while it stays missing.
    return FileState{path, info.lastModified().toMSecsSinceEpoch(), info.isDir() ? 0 : info.size()};
}

QStringList SystemRuntimeStamp::pathFolders(const QString &pathVariable)
{
    QStringList folders;
    // Each folder is kept once, in first-seen order: "/usr/bin::/usr/bin" gives "/usr/bin" and
    // then the working folder.
    for (const QString &entry : pathVariable.split(QLatin1Char(':'))) {
        // An empty entry is the working folder, as for the shell.
        const QString folder = entry.isEmpty() ? QDir::currentPath() : entry;
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

SystemRuntimeStamp SystemRuntimeStamp::take(const QString &pathVariable,
                                            const std::optional<SystemRuntimeFound> &python,
                                            const std::optional<SystemRuntimeFound> &node)
{
    SystemRuntimeStamp stamp;
    stamp.m_pathVariable = pathVariable;
    for (const QString &folder : pathFolders(pathVariable))
        stamp.m_folders << stateOf(folder);
    stamp.m_python = python;
    stamp.m_node = node;
    // Only found programs are stamped, python before node, so the stored list and a fresh one line
    // up position by position.
    for (const auto &found : {python, node})
        if (found)
            stamp.m_programs << stateOf(found->path);
    return stamp;
}

std::optional<SystemRuntimeStamp> SystemRuntimeStamp::loadValid(const QString &file, const QString &pathVariable)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Json> parsed = json::parse(in.read(1 << 20));
    if (!parsed || !parsed->is_object() || json::textAt(*parsed, "pathVariable") != pathVariable)
        return std::nullopt;
    // The fresh stamp covers the programs named in the stored result, so a removed or replaced
    // program changes its state and spoils the match.
    const SystemRuntimeStamp now =
        take(pathVariable, foundFromJson(json::find(*parsed, "python")), foundFromJson(json::find(*parsed, "node")));
    // Every folder and program as it was when the search ran.
    const auto matches = [](const Json *stored, const QList<FileState> &current) {
        // The stamp is rejected by a different count, an entry that is not an object, another
        // path, or any changed time or size. The lists are compared position by position, so their
        // order matters.
        if (!stored || !stored->is_array() || stored->size() != static_cast<size_t>(current.size()))
            return false;
        for (qsizetype i = 0; i < current.size(); ++i) {
            const Json &s = (*stored)[static_cast<size_t>(i)];
            const Json *modified = json::find(s, "modifiedMs");
            const Json *size = json::find(s, "size");
            if (!s.is_object() || json::textAt(s, "path") != current[i].path || !modified ||
                !modified->is_number_integer() || !size || !size->is_number_integer() ||
                modified->get<qint64>() != current[i].modifiedMs || size->get<qint64>() != current[i].size)
                return false;
        }
        return true;
    };
    if (!matches(json::find(*parsed, "folders"), now.m_folders) ||
        !matches(json::find(*parsed, "programs"), now.m_programs))
        return std::nullopt;
    return now;
}

void SystemRuntimeStamp::save(const QString &file) const
{
    const auto states = [](const QList<FileState> &list) {
        Json out = Json::array();
        for (const FileState &s : list) {
            Json item = Json::object();
            item["path"] = json::toStd(s.path);
            item["modifiedMs"] = s.modifiedMs;
            item["size"] = s.size;
            out.push_back(std::move(item));
        }
        return out;
    };
    Json out = Json::object();
    out["pathVariable"] = json::toStd(m_pathVariable);
    out["folders"] = states(m_folders);
    out["python"] = foundToJson(m_python);
    out["node"] = foundToJson(m_node);
    out["programs"] = states(m_programs);
    // A folder that cannot be created, or a failed write or commit, only skips the save.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    QSaveFile save(file);
    if (save.open(QIODevice::WriteOnly)) {
        save.write(json::dump(out, 2));
        save.commit();
    }
}
