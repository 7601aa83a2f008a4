#pragma once
// Skill folder names and the reading of a skill archive's entry list: which
// entries are legal, whether the archive's single top folder is stripped,
// the folder name it installs under and whether SKILL.md sits at its root.
#include "core/archive/zip_reader.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <stdexcept>

namespace skills {

// A failure whose message is the text for the user.
class SkillFormatError : public std::runtime_error {
public:
    explicit SkillFormatError(const QString &message) : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

// Lower case; < > : " / \ | ? * and control characters as "_"; final dots
// and blanks dropped; runs of "_" collapsed; trimmed. May be empty, never
// "." or "..".
QString sanitizeDirName(const QString &text);
// The name without a final ".md" / ".zip" (any case).
QString basenameWithoutMd(const QString &name);
QString basenameWithoutZip(const QString &name);
// A folder id that names one folder directly in the root; none otherwise.
std::optional<QString> validateFolderName(const QString &name);
// An entry name as a relative path ("\" as "/", leading "/" dropped, "." and
// ".." resolved; blanks kept as stored); none when illegal: empty, control
// characters or NUL, climbing above the archive (".." itself passes, for the
// extraction's containment check to stop).
std::optional<QString> normalizeZipEntryPath(const QString &name);
// The part after the first "/"; none without one.
std::optional<QString> stripFirstSegment(const QString &path);

struct ZipSkillArchiveAnalysis {
    QList<QPair<ziparchive::Entry, QString>> entries; // with normalised paths, in archive order
    bool stripTopFolder = false;
    QString baseName;
    bool hasRootSkillMd = false;
};

// Throws SkillFormatError with the text for the user.
ZipSkillArchiveAnalysis analyzeZipArchive(const QList<ziparchive::Entry> &entries, const QString &fileName);

} // namespace skills
