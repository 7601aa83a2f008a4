#pragma once
// Installed skills on disk: listing them (which rewrites the registry file),
// installing from markdown, a picked .md or .zip file, or a folder, and
// removing them. Every install makes one new folder under a unique name and
// removes it again on any failure; results are a text for the user, or none
// on success. Nothing here follows a link or writes outside the skills root.
#include "core/archive/zip_reader.h"
#include "features/skills/models/installed_skill_info.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// A file handed over by the picker or a drop: its own name and its path.
struct PickedSkillFile {
    QString name;
    QString path;
};

struct ZipSkillPrecheckResult {
    bool ok = false;
    QString message;
    std::optional<QString> targetDirName;

    bool operator==(const ZipSkillPrecheckResult &) const = default;
};

class GavrinSkillsRepository {
public:
    // The installed skills, newest SKILL.md first; rewrites the registry.
    // Fails only when the root itself cannot be listed.
    QCoro::Task<QList<InstalledSkillInfo>> loadInstalled();

    // None when installed, else the failure for the user. A store skill's id
    // must reach the registry: when it cannot, nothing is installed.
    QCoro::Task<std::optional<QString>> installSkillFromMarkdown(QString markdown, QString fileName,
                                                                 std::optional<QString> storeSkillId);
    QCoro::Task<std::optional<QString>> installFromPickerFile(PickedSkillFile file);
    // None when the name does not end in ".zip".
    QCoro::Task<std::optional<ZipSkillPrecheckResult>> precheckZipFromPickerFile(PickedSkillFile file);
    QCoro::Task<std::optional<QString>> installSkillFromZipBytes(QString fileName, QByteArray bytes);
    QCoro::Task<std::optional<QString>> installSkillFromDirectory(QString sourcePath);
    QCoro::Task<std::optional<QString>> uninstallInstalledSkill(QString id);
    std::optional<QString> resolveInstalledSkillDirectoryPath(const QString &id) const;

    // The first of base, base_1, base_2, … that names nothing in the root
    // (a file or a dangling link takes a name as much as a folder does).
    static QString allocateUniqueDirName(const QString &root, const QString &base);

    // Caps on a skill archive: its size, its entries, and all it unpacks to.
    static ziparchive::Limits zipLimits();
    static void setZipLimitsForTesting(const ziparchive::Limits &limits);

private:
    QCoro::Task<std::optional<QString>> installZip(QString fileName, QString archivePath, QByteArray bytes);
};
