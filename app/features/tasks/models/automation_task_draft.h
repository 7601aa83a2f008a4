#pragma once
// What the create/edit dialog answers: the task as the user confirmed it.
#include <QString>

struct AutomationTaskDraft {
    QString name;         // trimmed
    QString prompt;       // trimmed
    QString frequency;    // frequency label
    QString time;         // "HH:mm"
    QString modelId;      // trimmed, without the provider prefix
    QString workspaceDir; // the chosen folder, or a new default folder path

    bool operator==(const AutomationTaskDraft &) const = default;
};
