#pragma once
// Where installed skills live: <home>/.orvanta/skills, the home being the
// home the experts use (the trimmed "HOME" variable); none without one.
// Reading never creates the folder.
#include <QString>
#include <optional>

class GavrinSkillsPaths {
public:
    static std::optional<QString> localSkillsDirectoryPath();
};
