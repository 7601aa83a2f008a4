#pragma once
// A skill store list with every element a client must cope with: a deleted
// item, one without a name, addresses that are not http(s), a markdown that
// is missing, elements without an id or address and one that is no object.
// Tests that need them set it as the stand-in's "skills" state.
#include "support/standin_service_process.h"

namespace skilltest {

using Json = testsupport::Json;

inline Json storeItem(const std::string &id, const std::string &name, const std::string &fileUrl,
                      const std::string &descUrl, const std::string &desc)
{
    Json e = Json::object();
    e["skillId"] = id;
    e["skillName"] = name;
    e["skillFileUrl"] = fileUrl;
    e["skillDescUrl"] = descUrl;
    e["skillDesc"] = desc;
    return e;
}

// The listed ids, in order: "contract-drafting", "evidence-list" (no name, only
// a file address), "case-timeline", "local-file" (a file: address) and
// "missing-doc" (its markdown answers 404).
inline Json oddCatalogue(const testsupport::StandinServiceProcess &service)
{
    const std::string base = service.baseUrl(QStringLiteral("localhost")).toStdString() + "skills/";
    Json list = Json::array();
    list.push_back(storeItem("contract-drafting", "合同起草", base + "files/contract-drafting.zip",
                             base + "md/contract-drafting.md", "按交易结构起草合同初稿，标注关键条款。"));
    Json deleted = storeItem("retired-skill", "已下架技能", "", base + "md/retired-skill.md", "不应出现在列表中。");
    deleted["isDeleted"] = "Y";
    list.push_back(std::move(deleted));
    list.push_back(storeItem("evidence-list", "", base + "md/evidence-list.md", "", ""));
    Json kept =
        storeItem("case-timeline", "案件时间线", "", base + "md/case-timeline.md", "从卷宗材料中整理事件时间线。");
    kept["isDeleted"] = 0;
    list.push_back(std::move(kept));
    list.push_back(storeItem("local-file", "本地文件技能", "", "file:///etc/passwd", "地址不是网络地址。"));
    list.push_back(storeItem("missing-doc", "缺失文档技能", "", base + "md/missing-doc.md", "文档地址返回 404。"));
    Json numericDeleted = storeItem("old-numeric", "旧技能", "", base + "md/old-numeric.md", "");
    numericDeleted["isDeleted"] = 1;
    list.push_back(std::move(numericDeleted));
    list.push_back(storeItem("", "没有编号", "", base + "md/x.md", ""));
    list.push_back(storeItem("no-address", "没有地址", "  ", " ", ""));
    list.push_back("not an object");
    return list;
}

inline void useOddCatalogue(testsupport::StandinServiceProcess &service)
{
    service.setState({{"skills", oddCatalogue(service)}});
}

} // namespace skilltest
