#pragma once
// One skill as the skill centre shows it: an installed one, or a store
// skill's downloaded preview.
#include <QString>

struct SkillEntry {
    QString id; // folder name, or "store:<skillId>" for a preview
    QString name;
    QString description;
    QString body; // markdown
    QString source;
    QString version;
    bool builtin = false;

    bool operator==(const SkillEntry &) const = default;
};
