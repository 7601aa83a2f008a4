#pragma once
// "skills_list.json" in the skills root: derived data, rewritten whole from
// the folders on disk by every listing, read only for each folder's creation
// time and store skill id. Written atomically (a reader never sees half a file).
#include "features/skills/models/installed_skill_info.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace skills {

struct RegistryRecord {
    std::optional<qint64> createdAt; // microseconds since the epoch, UTC
    std::optional<QString> storeSkillId;
};

inline const QString kRegistryFileName = QStringLiteral("skills_list.json");

// Records by folder id; anything unreadable or malformed reads as empty.
QHash<QString, RegistryRecord> readRegistryByFolderId(const QString &root);
// The registry text for these skills (2-space indent, no final newline).
QByteArray registryText(const QList<InstalledSkillInfo> &skills, qint64 updatedAt);
// Throws std::runtime_error when the file cannot be written.
void writeSkillsListJson(const QString &root, const QList<InstalledSkillInfo> &skills);
// Carries a store skill id (and a creation time for a new element) into the
// registry until the next listing rewrites it. Throws std::runtime_error on write failure.
void mergeRegistryStoreSkillId(const QString &root, const QString &folderId, const QString &storeSkillId);

} // namespace skills
