// The scripted agent of the stand-in engine. It decides each turn from the
// message text alone; no model is called and no command is really run.
//
// Every turn first streams "收到：" followed by the first line of the user's
// text (the attachment block is not echoed). Then it acts on the trigger words
// found in the message, in the order they appear (each may repeat):
//
//   [tool:NAME ARG]     a call of tool NAME with its result. bash takes ARG as
//                       the command, read and write as the file path (write
//                       also sends a "content"), any other tool gets {"input": ARG}.
//                       ARG may be left out: [tool:bash]
//   [card] [card:TYPE]  a "ShowCard" result card; TYPE is written_records,
//                       legal_consult (default), case_search, contract_review
//                       or fact_search (any other text is sent as given)
//   [approval] [approval:COMMAND]
//                       a bash call that raises "agent.approval" and blocks
//                       until gavrin_session_set_approval answers it
//                       (0 runs it, 1 rejects, 2 counts as no answer)
//   [ask]               an "askuserquestion" call that blocks until
//                       gavrin_session_set_tool_user_response answers it
//   [mcp:SERVICE/TOOL ARGS]
//                       calls TOOL of the registered MCP service SERVICE over
//                       HTTP as an MCP client (initialize, then tools/call);
//                       ARGS is a JSON object without "]" (default {}); shown
//                       as the tool "mcp__SERVICE__tool"
//   [slow]              streams 40 more deltas, 100 ms apart, so a test can stop it
//   [burst:N]           streams N one-character deltas as fast as it can
//                       (default 1000, at most 1000000), for throughput measurements
//   [draft:N]           streams N deltas of four characters as fast as it can
//                       (default 1000, at most 1000000): a long Markdown draft
//                       whose sections each hold a heading, paragraphs, a list,
//                       a table, a code block and a quote
//   [tools:N]           N tool calls in a row (no text between them), then one line
//   [wide-tool:N]       a call of the tool "write" whose arguments hold N keys
//                       (default 1000, at most 1000000), then one line
//   [flat-tool:N]       the same with the N keys in the event's payload itself,
//                       beside the call's id and tool name (no "input")
//   [long-tool:N]       a bash call whose command is N bytes long (default
//                       1000, at most 64 MB), then one line
//   [items-tool:N]      a "write" call whose input is a list of small items
//                       ({"k":1}) N bytes long (default 1000, at most 64 MB),
//                       then one line
//   [case-card:N]       a case_search "ShowCard" card whose detail lists N
//                       cases (default 1000, at most 1000000), then one line
//   [auth-expired]      ends the turn with "HTTP 401: invalid or expired token"
//                       (agent error, status -4); the turn leaves no history
//   [auth-expired-once] the same while the model token in use is the one that was
//                       configured when the session first met this trigger; a turn
//                       after a new token has been configured goes on
//   [error]             ends the turn with a model failure (agent error, status -4)
//
// A message that a scene of GAVRIN_STANDIN_SCENES matches plays that scene
// instead (scenes.h): no echo, no trigger words.
//
// A stop ends the turn at once with the error "Interrupted by user"; the turn
// still answers with success and the status "interrupted".
#include "scripted_agent.h"

#include "ids.h"
#include "scenes.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace gavrin {
namespace {

Json cardDetail(const std::string &type)
{
    if (type == "written_records")
        return {{"path", "起诉状.docx"}};
    if (type == "case_search")
        return {{"fetch_id", "fetch_standin_1"}};
    if (type == "fact_search")
        return {{"task_id", "task_standin_1"}};
    if (type == "contract_review")
        return {{"files", {"合同.docx"}},
                {"data",
                 {{{"question", "违约金比例过高"},
                   {"analysis", "约定的违约金明显高于实际损失。"},
                   {"type", "modify"},
                   {"locate_content", "违约金为合同总额的百分之五十"},
                   {"modify_content", "违约金为合同总额的百分之二十"}}}}};
    return {{"content", "## 咨询意见\n\n根据所述情况，建议先行协商。"}};
}

std::string toolInputKey(const std::string &tool)
{
    if (tool == "bash")
        return "command";
    if (tool == "read" || tool == "write")
        return "file_path";
    return "input";
}

bool runTool(Turn &turn, const std::string &what)
{
    const std::string name = trimmed(what.substr(0, what.find(' ')));
    const std::string arg = what.find(' ') == std::string::npos ? std::string() : trimmed(what.substr(what.find(' ')));
    const std::string tool = name.empty() ? "bash" : name;
    Json input = {{toolInputKey(tool), arg.empty() ? (tool == "bash" ? "echo hello" : "notes.txt") : arg}};
    if (tool == "write")
        input["content"] = "stand-in file content";
    const std::string callId = turn.callTool(tool, input);
    turn.toolResult(callId, tool, "stand-in result of " + tool + ": " + input.begin().value().get<std::string>());
    return turn.stream("工具 " + tool + " 已完成。");
}

// The two oversized calls: arguments of many keys, or one very long argument.
// The object is filled in place: member by member, each insertion would look
// for its key among those before it.
bool runWideTool(Turn &turn, size_t keys, bool inPayload)
{
    Json input = Json::object();
    auto &members = input.get_ref<Json::object_t &>();
    members.reserve(keys);
    for (size_t i = 0; i < keys; ++i)
        members.emplace_back("key" + std::to_string(i), "value " + std::to_string(i));
    const std::string callId = inPayload ? turn.callToolInline("write", input) : turn.callTool("write", input);
    turn.toolResult(callId, "write", "wrote " + std::to_string(keys) + " keys");
    return turn.stream("工具 write 已完成。");
}

size_t byteSize(const std::string &arg)
{
    char *end = nullptr;
    const long long n = std::strtoll(arg.c_str(), &end, 10);
    return arg.empty() || !end || *end != '\0' || n <= 0 ? 1000 : size_t(std::min(n, 64LL << 20));
}

bool runLongTool(Turn &turn, const std::string &arg)
{
    const size_t bytes = byteSize(arg);
    std::string command = "echo ";
    command.reserve(bytes);
    for (size_t i = 0; command.size() < bytes; ++i)
        command += (i % 16 == 15) ? ' ' : char('a' + i % 26);
    command.resize(bytes);
    const std::string callId = turn.callTool("bash", {{"command", command}});
    turn.toolResult(callId, "bash", "ran a command of " + std::to_string(bytes) + " bytes");
    return turn.stream("工具 bash 已完成。");
}

// Written as text: as a value, the list would cost the engine many times its size.
bool runItemsTool(Turn &turn, const std::string &arg)
{
    const size_t bytes = byteSize(arg);
    std::string input = "[";
    input.reserve(bytes + 8);
    while (input.size() + 11 <= bytes)
        input += R"({"k":1},)";
    input += "{}]";
    const std::string callId = turn.callToolWithInputText("write", input);
    turn.toolResult(callId, "write", "wrote a list of " + std::to_string(input.size()) + " bytes");
    return turn.stream("工具 write 已完成。");
}

// Written as text, as the list of small items is: one case is some 150 bytes.
bool runCaseCard(Turn &turn, size_t cases)
{
    std::string args = R"({"card_type":"case_search","title":"类案检索：房屋租赁合同纠纷","summary":"共检索到 )" +
                       std::to_string(cases) + R"( 件类案","detail":{"fetch_id":"fetch_standin_1","cases":[)";
    args.reserve(args.size() + cases * 160 + 8);
    for (size_t i = 1; i <= cases; ++i) {
        std::string number = std::to_string(i % 100000);
        number.insert(0, 5 - number.size(), '0');
        if (i > 1)
            args += ',';
        args += R"({"case_id":"(2023)京0105民初)" + number + R"(号","title":"张某诉李某房屋租赁合同纠纷案",)" +
                R"("court":"北京市朝阳区人民法院","date":"2023-06-15"})";
    }
    args += "]}}";
    const std::string callId = turn.callToolWithInputText("ShowCard", args);
    turn.toolResult(callId, "ShowCard", args);
    return turn.stream("已生成结果卡片。");
}

bool runCard(Turn &turn, const std::string &typeArg)
{
    const std::string type = typeArg.empty() ? "legal_consult" : typeArg;
    const Json args = {{"card_type", type},
                       {"title", "结果卡片：" + type},
                       {"summary", "由替身引擎生成的示例结果"},
                       {"detail", cardDetail(type)}};
    const std::string callId = turn.callTool("ShowCard", args);
    turn.toolResult(callId, "ShowCard", args.dump(-1, ' ', false, Json::error_handler_t::replace));
    return turn.stream("已生成结果卡片。");
}

// Nothing when the turn was stopped while waiting.
std::optional<bool> runApproval(Turn &turn, const std::string &commandArg)
{
    const std::string command = commandArg.empty() ? "rm -rf ./build" : commandArg;
    const std::string callId = turn.callTool("bash", {{"command", command}});
    const auto decision = turn.requestApproval(callId, command);
    if (!decision)
        return std::nullopt;
    if (*decision == 0) {
        turn.toolResult(callId, "bash", "stand-in ran: " + command);
        return turn.stream("命令已执行。");
    }
    turn.toolResult(callId, "bash", *decision == 1 ? "Rejected by user" : "No decision from the user");
    return turn.stream("命令未执行。");
}

bool runToolSeries(Turn &turn, const std::string &countArg)
{
    const int count = std::clamp(std::atoi(countArg.c_str()), 1, 20);
    for (int i = 1; i <= count; ++i) {
        const std::string command = "echo step " + std::to_string(i);
        const std::string callId = turn.callTool("bash", {{"command", command}});
        turn.toolResult(callId, "bash", "stand-in result of bash: " + command);
        if (turn.stopped())
            return false;
    }
    return turn.stream(std::to_string(count) + " 个工具已完成。");
}

size_t burstSize(const std::string &arg)
{
    char *end = nullptr;
    const long long n = std::strtoll(arg.c_str(), &end, 10);
    if (arg.empty() || !end || *end != '\0' || n <= 0)
        return 1000;
    return static_cast<size_t>(std::min<long long>(n, 1000000));
}

// One section of a long legal draft, numbered `n`.
std::string draftSection(size_t n)
{
    const std::string k = std::to_string(n);
    return "## 第 " + k +
           " 条 违约责任\n\n"
           "乙方未按约定期限支付租金的，每逾期一日，应按**未付金额的万分之五**向甲方支付违约金；"
           "逾期超过三十日的，甲方有权解除本合同（see clause " +
           k +
           ".2 of the lease）。\n\n"
           "- 通知方式：书面通知送达合同载明的地址\n"
           "- 宽限期：自通知送达之日起 `15` 日\n"
           "- 争议解决：提交合同签订地人民法院诉讼解决\n\n"
           "| 项目 | 约定 | 风险 |\n|---|---|---|\n"
           "| 违约金 | 万分之五/日 | 可能被认定过高 |\n"
           "| 解除权 | 逾期三十日 | 需先行催告 |\n\n"
           "```\n第" +
           k +
           "条 = 违约金(未付金额, 逾期天数)\n```\n\n"
           "> 审查意见：建议明确违约金上限，并约定催告程序。\n\n";
}

// `deltas` deltas of four characters of the draft.
bool runDraft(Turn &turn, size_t deltas)
{
    const size_t perDelta = 4;
    std::string text;
    size_t codePoints = 0;
    for (size_t n = 1; codePoints < deltas * perDelta; ++n) {
        const std::string section = draftSection(n);
        text += section;
        codePoints += utf8Chunks(section, 1).size();
    }
    // Its first `deltas` pieces, found in place.
    size_t end = 0;
    for (size_t i = 0; i < deltas && end < text.size(); ++i)
        end = utf8ChunkEnd(text, end, perDelta);
    text.resize(end);
    return turn.stream(text, 0, perDelta);
}

bool runMcp(Turn &turn, const std::string &what)
{
    const auto space = what.find(' ');
    const std::string target = what.substr(0, space);
    const auto slash = target.find('/');
    const std::string service = target.substr(0, slash);
    const std::string tool = slash == std::string::npos ? std::string() : target.substr(slash + 1);
    Json arguments = space == std::string::npos ? Json::object() : Json::parse(what.substr(space), nullptr, false);
    if (!arguments.is_object())
        arguments = Json::object();
    if (!turn.callMcpTool(service, tool, arguments))
        return false;
    return turn.stream("工具 " + tool + " 已完成。");
}

} // namespace

std::optional<bool> runQuestion(Turn &turn)
{
    const Json questions = {{"questions",
                             {{{"question", "请选择案件类型"},
                               {"header", "案件类型"},
                               {"options", {{{"label", "民事"}}, {{"label", "刑事"}}, {{"label", "行政"}}}},
                               {"multiSelect", false}},
                              {{"question", "请补充案件的关键事实"}, {"placeholder", "例如：签约时间、金额"}}}}};
    std::string callId;
    const auto answer = turn.askUser(questions, callId);
    if (!answer)
        return std::nullopt;
    turn.toolResult(callId, "askuserquestion", *answer);
    return turn.stream(trimmed(*answer).empty() ? "你跳过了提问。" : "你的回答：" + *answer);
}

ScriptOutcome runScriptedTurn(Turn &turn, const std::string &message)
{
    if (std::optional<ScriptOutcome> scene = runScene(turn, message))
        return *scene;
    const ScriptOutcome interrupted{ScriptOutcome::Kind::Interrupted, "Interrupted by user"};
    if (!turn.stream("收到：" + firstUserLine(message)))
        return interrupted;

    static const std::regex trigger(
        R"(\[(wide-tool|flat-tool|long-tool|items-tool|case-card|tools|tool|card|approval|ask|mcp|slow|burst|draft|auth-expired-once|auth-expired|error)(?::([^\]]*))?\])");
    for (std::sregex_iterator it(message.begin(), message.end(), trigger), end; it != end; ++it) {
        const std::string word = (*it)[1].str();
        const std::string arg = trimmed((*it)[2].str());
        std::optional<bool> going = true;
        if (word == "tool")
            going = runTool(turn, arg);
        else if (word == "tools")
            going = runToolSeries(turn, arg);
        else if (word == "wide-tool" || word == "flat-tool")
            going = runWideTool(turn, burstSize(arg), word == "flat-tool");
        else if (word == "long-tool")
            going = runLongTool(turn, arg);
        else if (word == "items-tool")
            going = runItemsTool(turn, arg);
        else if (word == "case-card")
            going = runCaseCard(turn, burstSize(arg));
        else if (word == "card")
            going = runCard(turn, arg);
        else if (word == "approval")
            going = runApproval(turn, arg);
        else if (word == "ask")
            going = runQuestion(turn);
        else if (word == "mcp")
            going = runMcp(turn, arg);
        else if (word == "slow")
            going = turn.stream(std::string(160, '.'), 100);
        else if (word == "burst")
            going = turn.stream(std::string(burstSize(arg), 'x'), 0, 1);
        else if (word == "draft")
            going = runDraft(turn, burstSize(arg));
        else if (word == "auth-expired" || (word == "auth-expired-once" && turn.modelKeyExpired()))
            return {ScriptOutcome::Kind::Failed, "HTTP 401: invalid or expired token", true};
        else if (word == "error")
            return {ScriptOutcome::Kind::Failed, "model request failed: upstream returned HTTP 500"};
        if (!going || !*going)
            return interrupted;
    }
    return {};
}

} // namespace gavrin
