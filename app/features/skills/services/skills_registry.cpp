/*
 * Reads and writes skills_list.json in a skills root. readRegistryByFolderId returns each folder
 * id's creation time and store skill id, treating a missing, unparsable or non-object file as
 * empty. registryText builds the whole file from installed skills for writeSkillsListJson.
 * mergeRegistryStoreSkillId edits one element of the existing file. Every write goes through
 * writeAtomically.
 */
#include "features/skills/services/skills_registry.h"

#include "core/util/json.h"
#include "features/skills/services/skill_time.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

namespace skills {

namespace {

QString registryPath(const QString &root) { return root + QLatin1Char('/') + kRegistryFileName; }

std::optional<Json> readRegistryObject(const QString &root)
{
    QFile file(registryPath(root));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Json> parsed = json::parse(file.readAll());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes a temporary file and replaces the target only on commit, so a failure
    // leaves the old registry. A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(json::toStd(file.errorString()));
}

} // namespace

QHash<QString, RegistryRecord> readRegistryByFolderId(const QString &root)
{
    QHash<QString, RegistryRecord> out;
    const std::optional<Json> registry = readRegistryObject(root);
    // A missing or non-array "skills" reads as no records.
    const Json *list = registry ? json::find(*registry, "skills") : nullptr;
    if (!list || !list->is_array())
        return out;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        const QString id = json::textAt(element, "id");
        // Non-objects and elements without an id are skipped; for a repeated id, the later element
        // wins.
        if (id.isEmpty())
            continue;
        RegistryRecord record;
        // A createdAt that is not a string or not ISO time leaves the record without one.
        if (const Json *created = json::find(element, "createdAt"); created && created->is_string())
            record.createdAt = parseIsoTime(json::text(*created));
        // The store id is trimmed; a blank one counts as none.
        const QString storeId = json::textAt(element, "skillId").trimmed();
        if (!storeId.isEmpty())
            record.storeSkillId = storeId;
        out.insert(id, record);
    }
    return out;
}

QByteArray registryText(const QList<InstalledSkillInfo> &skills, qint64 updatedAt)
{
    Json list = Json::array();
    for (const InstalledSkillInfo &s : skills) {
        Json element = Json::object();
        element["id"] = json::toStd(s.id);
        element["name"] = json::toStd(s.name);
        element["description"] = json::toStd(s.description);
        // createdAt is always written; skillId only when non-blank after trimming.
        element["createdAt"] = json::toStd(formatUtcTime(s.createdAt));
        const QString storeId = s.storeSkillId.value_or(QString()).trimmed();
        if (!storeId.isEmpty())
            element["skillId"] = json::toStd(storeId);
        list.push_back(std::move(element));
    }
    Json registry = Json::object();
    registry["version"] = 1;
    registry["updatedAt"] = json::toStd(formatUtcTime(updatedAt));
    registry["skills"] = std::move(list);
    return json::dump(registry, 2);
}

void writeSkillsListJson(const QString &root, const QList<InstalledSkillInfo> &skills)
{
    writeAtomically(registryPath(root), registryText(skills, nowMicros()));
}

void mergeRegistryStoreSkillId(const QString &root, const QString &folderId, const QString &storeSkillId)
{
    // Starts from the file's own object, so other top-level keys survive. Non-object elements are
    // dropped.
    Json registry = readRegistryObject(root).value_or(Json{{"version", 1}, {"skills", Json::array()}});
    Json skills = Json::array();
    if (const Json *list = json::find(registry, "skills"); list && list->is_array()) {
        for (const Json &element : *list)
            if (element.is_object())
                skills.push_back(element);
    }
    bool found = false;
    // Only the first element with this id is changed, and its other fields are kept.
    for (Json &element : skills) {
        if (json::textAt(element, "id") == folderId) {
            element["skillId"] = json::toStd(storeSkillId);
            found = true;
            break;
        }
    }
    // A new element holds only id, a creation time of now and skillId, with no name or description
    // until a listing rewrites the file.
    if (!found)
        skills.push_back(Json{{"id", json::toStd(folderId)},
                              {"createdAt", json::toStd(formatUtcTime(nowMicros()))},
                              {"skillId", json::toStd(storeSkillId)}});
    registry["skills"] = std::move(skills);
    registry["updatedAt"] = json::toStd(formatUtcTime(nowMicros()));
    writeAtomically(registryPath(root), json::dump(registry, 2));
}

} // namespace skills
