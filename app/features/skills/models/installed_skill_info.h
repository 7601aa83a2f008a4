#pragma once
// One installed skill as the skill centre lists it.
#include <QString>
#include <QtGlobal>
#include <optional>

struct InstalledSkillInfo {
    QString id;   // folder name
    QString name; // metadata name, or the folder name when that is empty
    QString description;
    QString skillMdPath;
    bool builtin = false;
    qint64 modifiedAt = 0; // SKILL.md's modification, microseconds since the epoch
    qint64 createdAt = 0;  // from the registry when it has one, else modifiedAt
    std::optional<QString> storeSkillId;

    bool operator==(const InstalledSkillInfo &) const = default;
};
