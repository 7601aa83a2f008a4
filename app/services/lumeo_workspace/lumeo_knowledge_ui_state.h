#pragma once
// The knowledge index's status as the case view shows it: one short line.
#include "lumeo_sdk/lumeo_types.h"

#include <QString>
#include <optional>

struct LumeoKnowledgeUiState {
    bool busy = false;
    QString label;
    QString workspaceDir;
    std::optional<QString> detail; // the file being processed, while busy
    qint64 failedFileCount = 0;
    // The folder is gone (deleted, moved, or never there): the label says so
    // and the index's own state waits until it is back.
    bool folderMissing = false;

    static LumeoKnowledgeUiState fromIndexStatus(const LumeoIndexStatus &status, const QString &workspaceDir);
    static LumeoKnowledgeUiState fromStatus(const LumeoKnowledgeStatus &status);
    // The manager's own busy states.
    static LumeoKnowledgeUiState switching(const QString &workspaceDir);
    static LumeoKnowledgeUiState starting(const QString &workspaceDir);
    static LumeoKnowledgeUiState missingFolder(const QString &workspaceDir);
    // What the user can do about a missing folder.
    static const QString kMissingFolderAdvice;

    // The label for a status; busy when updating, scanning, processing or anything is pending.
    static QString labelFor(bool updating, bool scanning, bool processing, qint64 pendingCount, bool running);

    bool operator==(const LumeoKnowledgeUiState &) const = default;
};
