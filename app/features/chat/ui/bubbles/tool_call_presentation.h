#pragma once
// How the tool-call bubble words its calls: the label of each tool, the
// header's count and summary, the one-line argument preview, the result text
// and the question-and-answer read-back of the question tool.
#include "features/chat/models/tool_call_bubble_data.h"

#include <QList>
#include <QString>
#include <optional>

namespace tool_call_presentation {

// The label of a tool name (trimmed, lower-cased); "工具调用" for unknown tools.
QString label(const QString &toolName);
// "<n>个工具调用"
QString countText(int entries);
// The distinct labels in first-seen order: one or two joined with "，";
// more give the first two, " 等", the number of distinct labels and "个".
QString summary(const QList<ToolCallEntry> &entries);
// Line breaks and runs of white space become one space; trimmed. Only the
// start is made, up to kPreviewCharacters (more than two lines can show at
// any width; the row elides what does not fit), so its cost does not grow
// with the arguments.
inline constexpr qsizetype kPreviewCharacters = 1000;
QString argumentPreview(const QString &argumentsText);

bool showsArguments(const ToolCallEntry &entry);
// Tools whose result box opens only by a tap on the arguments row.
bool resultOpensOnTap(const ToolCallEntry &entry);
// Whether the result box is shown, given whether the user opened the entry.
bool showsResult(const ToolCallEntry &entry, bool openedByUser);
// The shell command that the copy icon copies; none for other tools.
std::optional<QString> copyableCommand(const ToolCallEntry &entry);
// "用户跳过回答" for an unanswered question call; else the trimmed result or "暂无结果".
QString resultText(const ToolCallEntry &entry);
// What the result box shows: the result text, cut after kResultPreviewCharacters
// with "…" (the box is at most 300 px high; a longer text would only cost
// time and memory to lay out).
inline constexpr qsizetype kResultPreviewCharacters = 20000;
QString resultPreview(const ToolCallEntry &entry);
// The mark of a command that did not run for want of approval: "已拒绝",
// "已超时"; empty for any other call.
QString refusalMark(const ToolCallEntry &entry);
// The first entry's mark among `entries` (the header shows it while closed).
QString refusalMark(const QList<ToolCallEntry> &entries);

struct QuestionAnswer {
    QString question;
    QString answer; // "(未作答)" when unanswered

    bool operator==(const QuestionAnswer &) const = default;
};
// The answers read back from the answer text, one per non-blank question;
// empty when the text holds no tagged line (the plain result text is shown then).
// An answer runs over several lines: untagged lines after a tagged line
// belong to its answer (the overlay writes them indented).
QList<QuestionAnswer> questionAnswers(const ToolCallEntry &entry);

} // namespace tool_call_presentation
