// The expert store: the list, summon counting, role files by address and by
// storage key, and avatars. Tests steer it through the shared state:
//   "experts": [..]                     replaces the catalogue
//   "expertOverrides": {id: {k: v}}     changes members of catalogue entries
//   "roleFiles": {key: text}            text of a role file (by storage key or
//                                       by the path of its address)
//   "summonCounts": {id: n}             kept by the summon endpoint
#include "standin_service.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace {

std::string baseOf(const StandinRequest &req)
{
    const QByteArray host = req.headers.value("host", "127.0.0.1");
    return "http://" + host.toStdString() + "/";
}

Json expert(const std::string &id, const std::string &title, const std::string &name, const std::string &desc,
            Json tags, Json expertise, Json questions, std::string roleFileUrl, const std::string &version, int used,
            std::string avatarUrl = {})
{
    Json e = Json::object();
    e["expertId"] = id;
    e["expertTitle"] = title;
    e["expertName"] = name;
    e["avatarUrl"] = std::move(avatarUrl);
    e["expertDesc"] = desc;
    e["tags"] = std::move(tags);
    e["expertise"] = std::move(expertise);
    e["recommendQuestions"] = std::move(questions);
    e["roleFileUrl"] = std::move(roleFileUrl);
    e["version"] = version;
    e["usedCount"] = used;
    return e;
}

// The catalogue in the service's order, as a new user meets it. Its members
// come in the forms the real list uses: lists as arrays, as JSON text and as
// comma-separated text; one expert has no avatar (the letter badge shows).
Json catalogue(const StandinRequest &req)
{
    const std::string base = baseOf(req);
    Json list = Json::array();
    list.push_back(expert(
        "contract-reviewer", "合同审查专家", "林律师", "专注商事合同的风险识别与条款修订，给出可落地的修改建议。",
        Json::array({"合同", "商事"}), Json::array({"买卖合同", "租赁合同", "股权转让"}),
        Json::array({"请帮我审查这份采购合同的违约条款", "租赁合同里哪些条款对承租人不利？"}),
        "experts/contract-reviewer/role.md", "1.0.0", 128, base + "experts/avatars/contract-reviewer.png"));
    list.push_back(expert(
        "labor-advisor", "劳动争议顾问", "周顾问", "解答劳动合同、解除与补偿、工伤认定等问题。", "[\"劳动\", \"仲裁\"]",
        "劳动合同，经济补偿, 工伤认定", Json::array({"公司单方解除劳动合同要赔多少？"}),
        base + "experts/roles/labor-advisor.md?X-Amz-Signature=standin-signature-4f2a&X-Amz-Credential=standin-cred",
        "2", 57));
    list.push_back(expert("criminal-defense", "刑事辩护律师", "赵律师",
                          "侦查、审查起诉与审判各阶段的辩护要点，取保候审与羁押必要性审查。", Json::array({"刑事"}),
                          Json::array({"取保候审", "辩护意见", "认罪认罚"}),
                          Json::array({"家属被刑事拘留后，律师能做什么？", "取保候审需要满足哪些条件？"}),
                          "experts/criminal-defense/role.md", "1.1.0", 7,
                          base + "experts/avatars/criminal-defense.png"));
    list.push_back(expert("ip-counsel", "知识产权顾问", "陈博士", "商标、专利与著作权的申请、维权与侵权分析。",
                          Json::array({"知识产权", "商事", "合同"}), Json::array({"商标", "专利", "著作权"}),
                          Json::array({"我的商标被抢注了怎么办？", "软件著作权如何登记？"}),
                          "experts/ip-counsel/role.md", "3", 342, base + "experts/avatars/ip-counsel.png"));
    list.push_back(expert("family-mediator", "婚姻家事调解员", "王老师", "离婚财产分割、子女抚养与继承纠纷的调解思路。",
                          Json::array({"婚姻家事"}), Json::array({"离婚", "继承"}),
                          Json::array({"离婚时婚前按揭的房子怎么分？"}), "experts/family-mediator/role.md", "1.0.0",
                          36));
    return list;
}

Json currentList(StandinService &svc, const StandinRequest &req)
{
    Json &state = svc.state();
    Json list = state.contains("experts") && state["experts"].is_array() ? state["experts"] : catalogue(req);
    const Json overrides = state.value("expertOverrides", Json::object());
    const Json counts = state.value("summonCounts", Json::object());
    for (Json &e : list) {
        if (!e.is_object() || !e.contains("expertId") || !e["expertId"].is_string())
            continue;
        const std::string id = e["expertId"].get<std::string>();
        if (overrides.contains(id) && overrides[id].is_object())
            for (auto it = overrides[id].begin(); it != overrides[id].end(); ++it)
                e[it.key()] = it.value();
        if (counts.contains(id) && counts[id].is_number_integer() && e.contains("usedCount") &&
            e["usedCount"].is_number_integer())
            e["usedCount"] = e["usedCount"].get<int>() + counts[id].get<int>();
    }
    return list;
}

QByteArray roleText(StandinService &svc, const std::string &key)
{
    const Json roles = svc.state().value("roleFiles", Json::object());
    if (roles.contains(key) && roles[key].is_string())
        return QByteArray::fromStdString(roles[key].get<std::string>());
    return QByteArray::fromStdString("# 角色设定\n\n你是一名专业的法律专家（" + key +
                                     "）。\n回答须引用具体法条，并提示风险。\n");
}

// A square avatar in colours derived from its name.
QByteArray avatarPng(const QString &name)
{
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    const int hue = static_cast<unsigned char>(digest[0]) * 360 / 256;
    QImage image(96, 96, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 96, 96);
    gradient.setColorAt(0, QColor::fromHsv(hue, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 150));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawEllipse(QPointF(48, 38), 18, 18);
    painter.drawEllipse(QRectF(18, 62, 60, 50));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

static const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", "/orvanta/expert/list", [](StandinService &svc, const StandinRequest &req) {
        if (!req.headers.contains("authorization"))
            return StandinReply::text("unauthorized", 403);
        return StandinReply::envelope(currentList(svc, req));
    });

    s.on("POST", "/orvanta/expert/summon", [](StandinService &svc, const StandinRequest &req) {
        if (!req.headers.contains("authorization"))
            return StandinReply::text("unauthorized", 403);
        const Json body = req.json && req.json->is_object() ? *req.json : Json::object();
        if (!body.contains("expertId") || !body["expertId"].is_string())
            return StandinReply::envelope(nullptr, "40000", "缺少 expertId");
        Json &counts = svc.state()["summonCounts"];
        if (!counts.is_object())
            counts = Json::object();
        const std::string id = body["expertId"].get<std::string>();
        counts[id] = counts.value(id, 0) + 1;
        return StandinReply::envelope(nullptr);
    });

    // The service's proxy of the object store: the body names the key, the
    // reply is the object as it is (not sealed, not wrapped).
    s.on("POST", "/fileStorage/s3/download", [](StandinService &svc, const StandinRequest &req) {
        const Json body = req.json && req.json->is_object() ? *req.json : Json::object();
        if (!body.contains("key") || !body["key"].is_string() || body["key"].get<std::string>().empty())
            return StandinReply::text("missing key", 400);
        return StandinReply::text(roleText(svc, body["key"].get<std::string>()), 200, "text/markdown; charset=utf-8");
    });

    // Role files by address (signed addresses carry a query the service ignores).
    s.onPrefix("GET", QStringLiteral("/experts/roles/"), [](StandinService &svc, const StandinRequest &req) {
        return StandinReply::text(roleText(svc, req.path.mid(1).toStdString()), 200, "text/markdown; charset=utf-8");
    });

    s.onPrefix("GET", QStringLiteral("/experts/avatars/"), [](StandinService &, const StandinRequest &req) {
        if (!req.path.endsWith(QLatin1String(".png")))
            return StandinReply::text("not found\n", 404);
        return StandinReply::text(avatarPng(req.path), 200, "image/png");
    });
});
