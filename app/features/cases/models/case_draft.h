#pragma once
// What the case dialog answers: the entered name, folder and tags. The caller
// stores it (create or save); the dialog itself writes nothing.
#include <QString>
#include <QStringList>

struct CaseDraft {
    QString name;         // trimmed, not empty, at most 50 characters
    QString workspaceDir; // trimmed, not empty
    QStringList tags;     // in the user's order; duplicates stay

    bool operator==(const CaseDraft &) const = default;
};

// Tags typed in one field: split at "," and "，", each part trimmed, empty
// parts dropped, order and duplicates kept.
QStringList parseCaseTags(const QString &text);
// The tags as the field shows them: joined with ", ".
QString joinCaseTags(const QStringList &tags);
