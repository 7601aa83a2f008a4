#pragma once
// What a contract review card carries: the reviewed files and the risks
// found, each with a proposed revision drawn as a difference of texts.
#include "core/util/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct ContractRevisionItem {
    QString question;
    QString analysis;
    QString type; // lower-cased: "modify", "delete", "add" or another value
    QString locatedText;
    QString revisedText;

    // No item for a value that is not an object, or whose four texts are all empty.
    static std::optional<ContractRevisionItem> tryParse(const Json &value);
    bool hasRevision() const { return !locatedText.isEmpty() || !revisedText.isEmpty(); }
};

// One run of a revision text.
struct RevisionRun {
    enum class Kind {
        normal,
        removed,
        inserted
    };
    QString text;
    Kind kind = Kind::normal;
    bool operator==(const RevisionRun &) const = default;
};

struct ContractReviewData {
    QStringList files; // as given: trimmed, empty ones dropped
    QList<ContractRevisionItem> items;

    // An object with "files" and "data", or a bare list of items; anything else is empty.
    static ContractReviewData fromDetail(const Json &detail);
};

namespace contract_review {

// The type's badge text, or empty for a type without one.
QString typeLabel(const QString &type);
// The revision as runs: removed located text for "delete", inserted revised
// text for "add", the difference for "modify", else the revised (or located)
// text unmarked.
QList<RevisionRun> revisionRuns(const ContractRevisionItem &item);
// The difference of two texts by code points: common prefix, removed middle,
// inserted middle, common suffix; empty runs are left out.
QList<RevisionRun> diffRuns(const QString &oldText, const QString &newText);

} // namespace contract_review
