// The skill store: its list and the skills' markdown, hosted under /skills/.
// The default list is what a new user meets. Tests that need odd elements
// (deleted items, missing names or addresses, documents that fail) bring them
// through the shared state:
//   "skills": [..]             replaces the list
//   "skillFiles": {path: text} text served at /skills/<path> (an empty text gives an empty body)
#include "standin_service.h"

namespace {

std::string baseOf(const StandinRequest &req)
{
    const QByteArray host = req.headers.value("host", "127.0.0.1");
    return "http://" + host.toStdString() + "/";
}

// One list entry with the five members the list answer carries. An empty fileUrl or descUrl is
// kept as an empty string, not left out.
Json item(const std::string &id, const std::string &name, const std::string &fileUrl, const std::string &descUrl,
          const std::string &desc)
{
    Json e = Json::object();
    e["skillId"] = id;
    e["skillName"] = name;
    e["skillFileUrl"] = fileUrl;
    e["skillDescUrl"] = descUrl;
    e["skillDesc"] = desc;
    return e;
}

// Six entries under <base>skills/. Only the first gives a file address; the other five carry an
// empty skillFileUrl and only a markdown address.
Json catalogue(const StandinRequest &req)
{
    const std::string base = baseOf(req) + "skills/";
    Json list = Json::array();
    // The first one has both addresses: the description one is the one to download.
    list.push_back(item("contract-drafting", "合同起草", base + "files/contract-drafting.zip",
                        base + "md/contract-drafting.md", "按交易结构起草合同初稿，标注关键条款。"));
    list.push_back(item("lease-review", "租赁合同审查", "", base + "md/lease-review.md",
                        "逐条审查房屋租赁合同，提示押金、维修与解约条款的风险。"));
    list.push_back(item("labor-arbitration", "劳动仲裁申请书", "", base + "md/labor-arbitration.md",
                        "根据入职、工资与解除情况整理仲裁请求，计算经济补偿。"));
    list.push_back(item("evidence-list", "证据清单整理", "", base + "md/evidence-list.md",
                        "把当事人提供的材料整理成证据清单，写明证明目的。"));
    list.push_back(
        item("case-timeline", "案件时间线", "", base + "md/case-timeline.md", "从卷宗材料中整理事件时间线。"));
    list.push_back(item("lawyer-letter", "律师函", "", base + "md/lawyer-letter.md",
                        "按催告、警告或澄清的目的起草律师函，写明事实、依据与期限。"));
    return list;
}

// Markdown for the catalogue's md/ addresses, matched on the exact path after /skills/. Anything
// else, files/contract-drafting.zip included, gets nullptr and so a 404 unless skillFiles supplies
// it. The evidence-list text has no front-matter block, and the case-timeline one has no version
// line.
const char *builtInMarkdown(const std::string &path)
{
    if (path == "md/contract-drafting.md")
        return "---\nname: 合同起草助手\ndescription: 按交易结构起草合同初稿，并标注需要双方确认的关键条款。\n"
               "version: 1.2.0\nsource: Miravel 技能商店\n---\n# 合同起草\n\n## 适用场景\n\n- 买卖、租赁、服务合同\n"
               "- 股权转让协议\n\n## 步骤\n\n1. 确认交易结构与各方主体\n2. 列出关键条款\n3. 生成初稿并标注风险\n\n"
               "> 初稿须由律师复核。\n\n| 条款 | 关注点 |\n|---|---|\n| 违约责任 | 违约金比例 |\n| 争议解决 | 管辖法院 |\n";
    if (path == "md/lease-review.md")
        return "---\nname: 租赁合同审查\ndescription: 逐条审查房屋租赁合同，提示押金、维修与解约条款的风险。\nversion: 1.0.3\n---\n"
               "# 租赁合同审查\n\n## 审查要点\n\n1. 出租人是否有权出租（产权证明、转租同意）\n2. 租金、押金的金额与退还条件\n"
               "3. 维修责任与费用分担\n4. 提前解约的条件与违约金\n\n> 依据《中华人民共和国民法典》第七百零三条至第七百三十四条。\n";
    if (path == "md/labor-arbitration.md")
        return "---\nname: 劳动仲裁申请书\ndescription: 根据入职、工资与解除情况整理仲裁请求，计算经济补偿。\nversion: 2.1.0\n---\n"
               "# 劳动仲裁申请书\n\n## 需要的材料\n\n- 劳动合同或入职证明\n- 近十二个月的工资流水\n- 解除通知或聊天记录\n\n"
               "## 计算\n\n经济补偿按工作年限每满一年支付一个月工资；违法解除按二倍计算赔偿金。\n";
    if (path == "md/evidence-list.md")
        return "# 证据清单整理\n\n把当事人提供的材料整理成证据清单，写明证明目的。\n\n## 示例\n\n"
               "| 序号 | 证据名称 | 证明目的 |\n|---|---|---|\n| 1 | 房屋租赁合同 | 双方租赁关系及押金约定 |\n"
               "| 2 | 押金转账记录 | 承租人已支付押金 13000 元 |\n| 3 | 退房交接单 | 房屋已按约交还，无损坏 |\n\n"
               "> 每份证据注明来源、原件或复印件，以及页数。\n";
    if (path == "md/case-timeline.md")
        return "---\nname: 案件时间线\ndescription: 从卷宗材料中整理事件时间线。\n---\n# 案件时间线\n\n按日期列出事件、出处与相关人。\n";
    if (path == "md/lawyer-letter.md")
        return "---\nname: 律师函\ndescription: 按催告、警告或澄清的目的起草律师函，写明事实、依据与期限。\nversion: 1.0.0\n---\n"
               "# 律师函\n\n## 结构\n\n1. 委托关系与来函目的\n2. 事实经过\n3. 法律依据\n4. 要求与履行期限\n5. 逾期后果\n";
    return nullptr;
}

} // namespace

static const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", "/orvanta/skills/list", [](StandinService &svc, const StandinRequest &req) {
        // Only whether the header is present is checked; its value is never compared.
        if (!req.headers.contains("authorization"))
            return StandinReply::text("unauthorized", 403);
        const Json &state = svc.state();
        // A given "skills" is answered as it stands, whatever its JSON kind, so tests can send
        // non-arrays or malformed items; the Host-based default list is then not built.
        if (const auto given = state.find("skills"); given != state.end())
            return StandinReply::envelope(*given);
        return StandinReply::envelope(catalogue(req));
    });

    s.onPrefix("GET", QStringLiteral("/skills/"), [](StandinService &svc, const StandinRequest &req) {
        // Strips the prefix, so /skills/md/lease-review.md looks up "md/lease-review.md", the same
        // form the skillFiles keys take.
        const std::string path = req.path.mid(int(qstrlen("/skills/"))).toStdString();
        const Json files = svc.state().value("skillFiles", Json::object());
        // skillFiles wins over the built-in texts, so a test can replace a shipped document. An
        // entry that is not a string is ignored and falls through to the built-ins.
        if (files.contains(path) && files[path].is_string())
            return StandinReply::text(QByteArray::fromStdString(files[path].get<std::string>()), 200,
                                      "text/markdown; charset=utf-8");
        if (const char *text = builtInMarkdown(path))
            return StandinReply::text(QByteArray(text), 200, "text/markdown; charset=utf-8");
        return StandinReply::text("not found\n", 404);
    });
});
