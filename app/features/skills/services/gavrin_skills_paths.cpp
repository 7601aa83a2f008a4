#include "features/skills/services/gavrin_skills_paths.h"

#include "features/expert/services/expert_paths.h"

#include <QDir>

std::optional<QString> GavrinSkillsPaths::localSkillsDirectoryPath()
{
    // The same home as the experts' role files: both live under ~/.orvanta.
    const std::optional<QString> home = ExpertPaths::userHomeDirectory();
    if (!home)
        return std::nullopt;
    return *home + QDir::separator() + QStringLiteral(".orvanta") + QDir::separator() + QStringLiteral("skills");
}
