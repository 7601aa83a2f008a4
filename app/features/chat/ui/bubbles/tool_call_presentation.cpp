/*
 * Turns a bubble's tool-call entries into the words it shows and decides which parts are shown.
 * Every lookup and comparison first trims and lower-cases the tool name, so "Bash " and "bash"
 * match. Whether arguments and results show depends on two ToolCallParser groups, the
 * hidden-argument tools and the no-result tools. The question tool gets special wording, and its
 * answers can be read back as question–answer pairs. Both previews are bounded by a character
 * count and never end on a lone first half of a surrogate pair.
 */
#include "features/chat/ui/bubbles/tool_call_presentation.h"

#include "features/chat/models/tool_call_parser.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>

namespace tool_call_presentation {

namespace {

// Normalized name of the question tool; showsResult and resultText compare normalized names
// against it.
const QString kAskUserQuestion = QStringLiteral("askuserquestion");

QString normalized(const QString &name) { return name.trimmed().toLower(); }

} // namespace

QString label(const QString &toolName)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("read"), QStringLiteral("读取文件内容")},
        {QStringLiteral("write"), QStringLiteral("创建或覆盖文件")},
        {QStringLiteral("patch"), QStringLiteral("应用补丁")},
        {QStringLiteral("bash"), QStringLiteral("执行 Bash 命令")},
        {QStringLiteral("powershell"), QStringLiteral("执行 PowerShell 命令")},
        {QStringLiteral("webfetch"), QStringLiteral("抓取并提取网页正文")},
        {QStringLiteral("mcp__orvanta__websearch"), QStringLiteral("联网搜索")},
        {QStringLiteral("mcp__orvanta__uploadfile"), QStringLiteral("上传文件")},
        {QStringLiteral("mcp__orvanta__searchworkspace"), QStringLiteral("检索工作空间知识库")},
        {QStringLiteral("mcp__orvanta__getworkspaceknowledgestatus"), QStringLiteral("查询知识库索引进度")},
        {QStringLiteral("grep"), QStringLiteral("搜索文件内容")},
        {QStringLiteral("glob"), QStringLiteral("搜索文件路径")},
        {QStringLiteral("askuserquestion"), QStringLiteral("向用户发起提问")},
        {QStringLiteral("automation"), QStringLiteral("管理定时任务")},
        {QStringLiteral("spawnsubagent"), QStringLiteral("启动子代理")},
        {QStringLiteral("skill"), QStringLiteral("调用技能")},
        {QStringLiteral("app"), QStringLiteral("应用程序")},
        {QStringLiteral("conversationsearch"), QStringLiteral("搜索对话记录")},
        {QStringLiteral("toolsearch"), QStringLiteral("搜索工具")},
        {QStringLiteral("deferexecutetool"), QStringLiteral("执行工具")},
        {QStringLiteral("browser_tabs_context"), QStringLiteral("查看标签页上下文")},
        {QStringLiteral("browser_tabs_create"), QStringLiteral("创建新标签页")},
        {QStringLiteral("browser_navigate"), QStringLiteral("页面导航")},
        {QStringLiteral("browser_computer"), QStringLiteral("执行鼠标键盘操作")},
        {QStringLiteral("browser_find"), QStringLiteral("查找页面内容")},
        {QStringLiteral("browser_form_input"), QStringLiteral("填写表单输入")},
        {QStringLiteral("browser_get_page_text"), QStringLiteral("提取页面文本")},
        {QStringLiteral("browser_javascript_tool"), QStringLiteral("执行页面 JavaScript")},
        {QStringLiteral("browser_read_page"), QStringLiteral("读取页面快照")},
        {QStringLiteral("browser_wait_for"), QStringLiteral("等待页面状态")},
        {QStringLiteral("browser_get_page_info"), QStringLiteral("获取页面信息")},
    };
    // Unknown, empty or blank names all fall back to the generic label.
    return labels.value(normalized(toolName), QStringLiteral("工具调用"));
}

QString countText(int entries) { return QString::number(entries) + QStringLiteral("个工具调用"); }

QString summary(const QList<ToolCallEntry> &entries)
{
    QStringList labels;
    for (const ToolCallEntry &entry : entries) {
        const QString l = label(entry.toolName);
        // Deduplication is by label, not by name, so any number of unknown tools counts as one
        // "工具调用" label. The linear contains stays cheap because distinct labels are bounded by the
        // table size plus one.
        if (!labels.contains(l))
            labels << l;
    }
    // Zero entries give an empty string. For example, read, bash and grep give three labels, so
    // the result is the first two joined with "，" followed by " 等3个".
    if (labels.size() <= 2)
        return labels.join(QStringLiteral("，"));
    return labels[0] + QStringLiteral("，") + labels[1] + QStringLiteral(" 等") + QString::number(labels.size()) +
           QStringLiteral("个");
}

QString argumentPreview(const QString &argumentsText)
{
    // One pass: every run of white space (line breaks included) is one space,
    // none at either end; it stops once the preview is long enough.
    QString preview;
    // The reservation is capped, so very large argument texts never allocate their full size here.
    preview.reserve(qMin(argumentsText.size(), kPreviewCharacters));
    bool space = false;
    for (const QChar c : argumentsText) {
        if (c.isSpace()) {
            // A separator is only remembered after something has been written, so leading white
            // space is dropped. It is only emitted before the next visible character, so trailing
            // white space never appears. For example, "  ls   -la\n" gives "ls -la".
            space = !preview.isEmpty();
            continue;
        }
        // The limit is checked before appending, so the loop stops at the first visible character
        // past it. A low surrogate is still taken to complete its pair, which can leave the
        // preview one unit over the limit.
        if (preview.size() >= kPreviewCharacters && !c.isLowSurrogate())
            break;
        if (space)
            preview += u' ';
        space = false;
        preview += c;
    }
    return preview;
}

bool showsArguments(const ToolCallEntry &entry)
{
    if (ToolCallParser::isHiddenArgumentTool(entry.toolName))
        return false;
    // Hidden-argument tools never get the row. A tool that has results keeps the row even with
    // blank arguments, because the row is what a tap uses to open its result.
    return !argumentPreview(entry.argumentsText).isEmpty() || !ToolCallParser::isNoResultTool(entry.toolName);
}

bool resultOpensOnTap(const ToolCallEntry &entry)
{
    return !ToolCallParser::isNoResultTool(entry.toolName) && !ToolCallParser::isHiddenArgumentTool(entry.toolName);
}

bool showsResult(const ToolCallEntry &entry, bool openedByUser)
{
    // The no-result check comes first, so a tool in both groups shows nothing.
    if (ToolCallParser::isNoResultTool(entry.toolName))
        return false;
    if (!ToolCallParser::isHiddenArgumentTool(entry.toolName))
        return openedByUser;
    // The question tool shows any result that exists, even a blank one, so resultText can word it
    // as skipped. Other hidden-argument tools need non-blank text.
    if (normalized(entry.toolName) == kAskUserQuestion)
        return entry.resultText.has_value();
    return entry.resultText && !entry.resultText->trimmed().isEmpty();
}

std::optional<QString> copyableCommand(const ToolCallEntry &entry)
{
    const QString name = normalized(entry.toolName);
    const QString command = entry.argumentsText.trimmed();
    // The command is the whole trimmed argument text, not the preview, so the copy is not cut at
    // kPreviewCharacters and keeps its line breaks.
    if ((name != QLatin1String("bash") && name != QLatin1String("powershell")) || command.isEmpty())
        return std::nullopt;
    return command;
}

QString resultText(const ToolCallEntry &entry)
{
    const QString result = entry.resultText.value_or(QString()).trimmed();
    // A missing, blank or "[]" result of the question tool reads as skipped. For any other tool, a
    // blank result gets the "暂无结果" placeholder.
    if (normalized(entry.toolName) == kAskUserQuestion && (result.isEmpty() || result == QLatin1String("[]")))
        return QStringLiteral("用户跳过回答");
    return result.isEmpty() ? QStringLiteral("暂无结果") : result;
}

QString resultPreview(const ToolCallEntry &entry)
{
    const QString text = resultText(entry);
    if (text.size() <= kResultPreviewCharacters)
        return text;
    qsizetype cut = kResultPreviewCharacters;
    // If the last kept unit opens a surrogate pair, it is dropped, so the text before the ellipsis
    // is one unit shorter than the limit.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

QString refusalMark(const ToolCallEntry &entry)
{
    if (entry.refusedBy == 1)
        return QStringLiteral("已拒绝");
    if (entry.refusedBy == 2)
        return QStringLiteral("已超时");
    return QString();
}

QString refusalMark(const QList<ToolCallEntry> &entries)
{
    // The first entry in list order with a mark wins.
    for (const ToolCallEntry &entry : entries)
        if (const QString mark = refusalMark(entry); !mark.isEmpty())
            return mark;
    return QString();
}

QList<QuestionAnswer> questionAnswers(const ToolCallEntry &entry)
{
    const QString result = entry.resultText.value_or(QString()).trimmed();
    // Nothing is read back without questions or without a non-blank result.
    if (entry.questionData.items.isEmpty() || result.isEmpty())
        return {};
    // A tagged line is an optional bullet (·, - or *), "q-" and a number, then →, -> or :, then
    // the answer. For example, "- q-0 → 是" answers question 0 with "是".
    static const QRegularExpression tagged(QStringLiteral("^\\s*[·\\-*]?\\s*q-(\\d+)\\s*(?:→|->|:)\\s*(.*)\\s*$"));
    QMap<int, QString> answers;
    std::optional<int> open; // the answer that untagged lines continue
    for (const QString &rawLine : result.split(u'\n')) {
        const QString line = rawLine.trimmed();
        const auto m = tagged.match(line);
        bool ok = false;
        // A number too large for int fails toInt, so that line is treated as an untagged
        // continuation.
        const int number = m.hasMatch() ? m.captured(1).toInt(&ok) : -1;
        if (ok) {
            // A repeated number replaces the earlier answer instead of adding to it.
            answers[number] = m.captured(2).trimmed();
            open = number;
        } else if (open) {
            answers[*open] += u'\n' + line;
        }
    }
    if (answers.isEmpty())
        return {};
    QList<QuestionAnswer> out;
    // Numbers are zero-based indexes into items, and answers with numbers outside that range are
    // dropped. A blank question is skipped but still uses up its index.
    for (int i = 0; i < entry.questionData.items.size(); ++i) {
        const QString question = entry.questionData.items[i].question.trimmed();
        if (question.isEmpty())
            continue;
        const QString answer = answers.value(i).trimmed();
        out << QuestionAnswer{question, answer.isEmpty() ? QStringLiteral("(未作答)") : answer};
    }
    return out;
}

} // namespace tool_call_presentation
