#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

// The user's home folder: the first non-empty (trimmed) of USERPROFILE, HOME,
// then HOMEDRIVE + HOMEPATH; empty when none is set.
QString resolveUserHomeDirectory();

// The base folder of everything the application and its engines keep:
// <home>/.orvanta, normalised ("." and ".." segments and a trailing slash of
// the home folder resolved); ".orvanta" when no home folder is found. The one
// rule for it: the runtimes, the case store, the logs and the engines all use it.
QString resolveGavrinBaseDir();

// The expert prompt file in the base directory.
QString resolveDefaultExpertPromptPath();

// Path of a new default workspace folder ~/Orvanta/<YYYY-MM-DD-HH-MM-SS>; only builds the path.
QString buildDefaultWorkspaceDirectory(const QDateTime &now = QDateTime::currentDateTime());

// The engine's session-log folder of a workspace (<base>/projects/<last segment>) when it exists.
std::optional<QString> findSdkSessionLogDir(const QString &workspaceDir);

// "刚刚", "N分钟前", "N小时前", "N天前"; fallbackText when no time is given.
QString formatRelativePastTime(const std::optional<QDateTime> &time, const QString &fallbackText = QString(),
                               const QDateTime &now = QDateTime::currentDateTime());
