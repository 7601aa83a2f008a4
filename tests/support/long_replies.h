#pragma once
// Long replies the Markdown and chat tests show: many short blocks, or one
// long table, each ending with a line of its own to look for.
#include <QLatin1Char>
#include <QString>

namespace testsupport {

// `count` one-line paragraphs, "第00001段。" to the last.
inline QString shortParagraphs(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("第%1段。\n\n").arg(i, 5, 10, QLatin1Char('0'));
    return text;
}

// A table of three columns under its header, rows "第 1 条" to the last.
inline QString numberedTable(int rows)
{
    QString text = QStringLiteral("| 序号 | 条款 | 约定 |\n|---|---|---|\n");
    for (int i = 1; i <= rows; ++i)
        text += QStringLiteral("| %1 | 第 %1 条 | 万分之五/日 |\n").arg(i);
    return text;
}

} // namespace testsupport
