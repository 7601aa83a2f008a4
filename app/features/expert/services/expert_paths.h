#pragma once
// Where the role files of the experts live: <HOME>/.orvanta/experts/<id>/role_v<version>.md.
// Every function that needs the home folder gives none without one.
#include <QString>
#include <optional>

class ExpertPaths {
public:
    // "HOME", trimmed; none when unset or blank. No other variable is read.
    static std::optional<QString> userHomeDirectory();
    static std::optional<QString> expertsRootPath();
    // A single path segment made of `value`: separators, reserved and control
    // characters become "_", trailing dots and blanks go, runs of "_" shrink
    // to one. None when nothing is left (blank, dots only, ". ."), so never
    // "." or "..".
    static std::optional<QString> segmentOf(const QString &value);
    // segmentOf, with "expert" when nothing is left.
    static QString sanitizeId(const QString &value);
    // None without a home folder, or for an id that leaves no segment.
    static std::optional<QString> expertDirPath(const QString &expertId);
    // "0" for a blank version, else the sanitised version.
    static QString fileVersion(const QString &version);
    static QString roleFileName(const QString &version);
    static std::optional<QString> roleFilePath(const QString &expertId, const QString &version);
};
