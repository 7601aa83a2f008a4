/*
 * Parses the description JSON and collects its object steps. It builds one node per step, checking
 * the id, the type and that at least one input and one output step exist. It then adds edges from
 * "links" or, when that array is empty or absent, a chain through the steps in order. Every
 * failure is thrown, so no partial graph is returned.
 */
#include "features/workflow/services/workflow_blueprint_loader.h"

#include "features/workflow/models/workflow_errors.h"
#include "features/workflow/models/workflow_json.h"

#include <QSet>

namespace {
using workflow_json::member;
using workflow_json::textOr;

// An array member, or an empty array when absent.
const Json &arrayOrEmpty(const Json &object, const char *key)
{
    // Returned by reference when the key is absent, so it must outlive the call; a present value
    // of another kind is a type error, not an empty list.
    static const Json empty = Json::array();
    const Json *value = member(object, key);
    if (!value)
        return empty;
    if (!value->is_array())
        throw WorkflowTypeError(std::string("\"") + key + "\" is not an array");
    return *value;
}

[[noreturn]] void fail(const QString &message) { throw WorkflowFormatError(json::toStd(message)); }

WorkflowPort port(const char *id, const QString &label)
{
    return {QString::fromLatin1(id), label, QStringLiteral("dynamic"), false};
}

WorkflowEdge link(const QString &id, const QString &from, const QString &to)
{
    return {id, from, QStringLiteral("out"), to, QStringLiteral("in")};
}

} // namespace

WorkflowGraph WorkflowBlueprintLoader::fromDescriptionJson(const QByteArray &text)
{
    const Json description = workflow_json::decode(text);
    if (!description.is_object())
        throw WorkflowTypeError("the description is not an object");

    QList<const Json *> steps;
    // Entries that are not objects are dropped without an error, so i below counts object steps
    // only: in [1, {...}] the object is step 0.
    for (const Json &entry : arrayOrEmpty(description, "steps")) {
        if (entry.is_object())
            steps.append(&entry);
    }
    if (steps.isEmpty())
        fail(QStringLiteral("steps 不能为空"));

    static const QSet<QString> kTypes{QStringLiteral("input"), QStringLiteral("code"), QStringLiteral("llm"),
                                      QStringLiteral("output")};
    static const char *const kTextParams[] = {"subtitle", "duration", "status", "code", "prompt", "model"};

    QList<WorkflowNode> nodes;
    QSet<QString> ids;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Json &step = *steps[i];
        WorkflowNode node;
        // A default id such as step_2 may collide with the explicit id of another step, which
        // fails as a repeat like any other.
        node.id = textOr(step, "id", QStringLiteral("step_%1").arg(i));
        if (ids.contains(node.id))
            fail(QStringLiteral("存在重复步骤 id: ") + node.id);
        ids.insert(node.id);
        node.title = textOr(step, "title", QStringLiteral("步骤%1").arg(i + 1));
        // Lower-cased and trimmed before the check, so " LLM " passes as llm; a missing type
        // becomes empty and fails.
        node.type = textOr(step, "type", QString()).toLower().trimmed();
        if (!kTypes.contains(node.type))
            fail(QStringLiteral("不支持的节点类型: ") + node.type + QStringLiteral("，仅支持 input/code/llm/output"));
        // One row from left to right, 280 apart: the third step (i = 2) sits at (620, 180).
        node.position = QPointF(60.0 + 280.0 * static_cast<double>(i), 180.0);
        // Every listed key is set, to the step's text or to the empty fallback when absent, so the
        // node's params always hold all six keys.
        for (const char *key : kTextParams)
            node.params[key] = json::toStd(textOr(step, key, QString()));
        node.params["readonlyGenerated"] = true;
        node.inputs = {port("in", QStringLiteral("输入"))};
        node.outputs = {port("out", QStringLiteral("输出"))};
        nodes.append(std::move(node));
    }

    const auto hasType = [&](const QString &type) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const WorkflowNode &n) { return n.type == type; });
    };
    if (!hasType(QStringLiteral("input")) || !hasType(QStringLiteral("output")))
        fail(QStringLiteral("流程必须至少包含一个 input 节点和一个 output 节点"));

    QList<WorkflowEdge> edges;
    const Json &links = arrayOrEmpty(description, "links");
    // A non-empty links array replaces the chain even when every entry is skipped, which leaves
    // the graph without edges.
    if (!links.empty()) {
        for (size_t j = 0; j < links.size(); ++j) {
            const Json &entry = links[j];
            if (!entry.is_array() || entry.size() < 2)
                continue;
            const QString from = json::text(entry[0]);
            const QString to = json::text(entry[1]);
            if (!ids.contains(from) || !ids.contains(to))
                continue;
            // The id uses the entry's place in links, skipped entries included: when only entries
            // 0 and 2 are valid, the edges are edge_0 and edge_2.
            edges.append(link(QStringLiteral("edge_%1").arg(j), from, to));
        }
    } else {
        // Chains neighbours: with three steps, edge_0 joins step 0 to step 1 and edge_1 joins step
        // 1 to step 2.
        for (qsizetype j = 0; j + 1 < nodes.size(); ++j)
            edges.append(link(QStringLiteral("edge_%1").arg(j), nodes[j].id, nodes[j + 1].id));
    }

    WorkflowGraph graph;
    graph.id = textOr(description, "id", kDefaultId);
    graph.name = textOr(description, "name", kDefaultName);
    graph.nodes = std::move(nodes);
    graph.edges = std::move(edges);
    graph.updatedAt = LocalDateTime::now();
    return graph;
}
