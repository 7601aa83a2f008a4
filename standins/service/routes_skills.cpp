// The skill store: its list and the skills' markdown, hosted under /skills/.
// The list holds the cases a client must cope with: a deleted item, one
// without a name, one with only a file address, one whose address is not
// http(s), one whose markdown is missing, and elements that do not parse.
// Tests steer it through the shared state:
//   "skills": [..]             replaces the list
//   "skillFiles": {path: text} text served at /skills/<path> (an empty text gives an empty body)
#include "standin_service.h"

namespace {

std::string baseOf(const StandinRequest &req)
{
    const QByteArray host = req.headers.value("host", "127.0.0.1");
    return "http://" + host.toStdString() + "/";
}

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

Json catalogue(const StandinRequest &req)
{
    const std::string base = baseOf(req) + "skills/";
    Json list = Json::array();
    // Both addresses: the description one is the one to download.
    list.push_back(item("contract-drafting", "合同起草", base + "files/contract-drafting.zip", base + "md/contract-drafting.md",
                        "按交易结构起草合同初稿，标注关键条款。"));
    Json deleted = item("retired-skill", "已下架技能", "", base + "md/retired-skill.md", "不应出现在列表中。");
    deleted["isDeleted"] = "Y";
    list.push_back(std::move(deleted));
    list.push_back(item("evidence-list", "", base + "md/evidence-list.md", "", ""));
    Json kept = item("case-timeline", "案件时间线", "", base + "md/case-timeline.md", "从卷宗材料中整理事件时间线。");
    kept["isDeleted"] = 0;
    list.push_back(std::move(kept));
    list.push_back(item("local-file", "本地文件技能", "", "file:///etc/passwd", "地址不是网络地址。"));
    list.push_back(item("missing-doc", "缺失文档技能", "", base + "md/missing-doc.md", "文档地址返回 404。"));
    Json numericDeleted = item("old-numeric", "旧技能", "", base + "md/old-numeric.md", "");
    numericDeleted["isDeleted"] = 1;
    list.push_back(std::move(numericDeleted));
    list.push_back(item("", "没有编号", "", base + "md/x.md", ""));
    list.push_back(item("no-address", "没有地址", "  ", " ", ""));
    list.push_back("not an object");
    return list;
}

const char *builtInMarkdown(const std::string &path)
{
    if (path == "md/contract-drafting.md")
        return "---\nname: 合同起草助手\ndescription: 按交易结构起草合同初稿，并标注需要双方确认的关键条款。\n"
               "version: 1.2.0\nsource: Miravel 技能商店\n---\n# 合同起草\n\n## 适用场景\n\n- 买卖、租赁、服务合同\n"
               "- 股权转让协议\n\n## 步骤\n\n1. 确认交易结构与各方主体\n2. 列出关键条款\n3. 生成初稿并标注风险\n\n"
               "> 初稿须由律师复核。\n\n| 条款 | 关注点 |\n|---|---|\n| 违约责任 | 违约金比例 |\n| 争议解决 | 管辖法院 |\n";
    if (path == "md/evidence-list.md")
        return "# 证据清单整理\n\n把当事人提供的材料整理成证据清单，写明证明目的。\n\n```text\n序号 | 证据名称 | 证明目的\n```\n";
    if (path == "md/case-timeline.md")
        return "---\nname: 案件时间线\ndescription: 从卷宗材料中整理事件时间线。\n---\n# 案件时间线\n\n按日期列出事件、出处与相关人。\n";
    return nullptr;
}

} // namespace

static const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", "/orvanta/skills/list", [](StandinService &svc, const StandinRequest &req) {
        if (!req.headers.contains("authorization"))
            return StandinReply::text("unauthorized", 403);
        const Json &state = svc.state();
        if (const auto given = state.find("skills"); given != state.end())
            return StandinReply::envelope(*given);
        return StandinReply::envelope(catalogue(req));
    });

    s.onPrefix("GET", QStringLiteral("/skills/"), [](StandinService &svc, const StandinRequest &req) {
        const std::string path = req.path.mid(int(qstrlen("/skills/"))).toStdString();
        const Json files = svc.state().value("skillFiles", Json::object());
        if (files.contains(path) && files[path].is_string())
            return StandinReply::text(QByteArray::fromStdString(files[path].get<std::string>()), 200,
                                      "text/markdown; charset=utf-8");
        if (const char *text = builtInMarkdown(path))
            return StandinReply::text(QByteArray(text), 200, "text/markdown; charset=utf-8");
        return StandinReply::text("not found\n", 404);
    });
});
