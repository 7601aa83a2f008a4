#pragma once
// The questions of one call of the question tool, as parsed from its arguments.
#include <QList>
#include <QString>
#include <optional>

struct AskUserQuestionOption {
    QString label; // never empty

    bool operator==(const AskUserQuestionOption &) const = default;
};

struct AskUserQuestionItem {
    static inline const QString kErrorHeader = QStringLiteral("解析错误");

    QString question; // never empty; an error text for a malformed entry
    std::optional<QString> header;
    QList<AskUserQuestionOption> options; // empty for a free-text question
    bool multiSelect = false;
    std::optional<QString> placeholder;
    // The item stands for a malformed entry. A flag, not the header text: a
    // question may well carry the heading "解析错误" itself.
    bool parseError = false;

    bool isError() const { return parseError; }
    bool operator==(const AskUserQuestionItem &) const = default;
};

struct AskUserQuestionData {
    QList<AskUserQuestionItem> items;
    bool hasError = false;
    // The text sent back to the engine when hasError is set.
    std::optional<QString> errorMessage;

    bool isEmpty() const { return items.isEmpty(); }
    bool operator==(const AskUserQuestionData &) const = default;
};
