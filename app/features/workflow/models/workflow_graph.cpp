/*
 * Converts each workflow value between its struct and its JSON form, and builds changed copies.
 * The fromJson readers share helpers that treat absent or null members as defaults and throw
 * WorkflowTypeError on a member of the wrong kind. Because the exception leaves before any value
 * is returned, a bad document yields no partial graph. Array members skip non-object entries
 * silently, but an object entry with a wrong-kind member throws. The toJson writers emit every
 * member, and copyWith copies the value and then overrides only the members given.
 */
#include "features/workflow/models/workflow_graph.h"

#include "features/workflow/models/workflow_errors.h"
#include "features/workflow/models/workflow_json.h"

#include <cmath>
#include <limits>

namespace {
using workflow_json::member;
using workflow_json::textOr;

[[noreturn]] void wrongKind(const char *key, const char *expected)
{
    // The message names the key and the kind it needed. For example: "scale" is not a number.
    throw WorkflowTypeError(std::string("\"") + key + "\" is not " + expected);
}

double realOr(const Json &object, const char *key, double fallback)
{
    const Json *value = member(object, key);
    if (!value)
        return fallback;
    // is_number accepts both integer and real JSON numbers. A string such as "2" or a boolean
    // throws instead.
    if (!value->is_number())
        wrongKind(key, "a number");
    return value->get<double>();
}

// An object member, or an empty object when absent.
const Json &objectOrEmpty(const Json &object, const char *key)
{
    // A static object, so the returned reference outlives the call when the member is absent.
    static const Json empty = Json::object();
    const Json *value = member(object, key);
    if (!value)
        return empty;
    if (!value->is_object())
        wrongKind(key, "an object");
    return *value;
}

// The object entries of an array member, in order; absent gives none.
template <typename T>
QList<T> listOf(const Json &object, const char *key)
{
    QList<T> out;
    const Json *value = member(object, key);
    if (!value)
        return out;
    if (!value->is_array())
        wrongKind(key, "an array");
    // Entries such as numbers or null inside the array are dropped rather than rejected. For
    // example, [1, {…}] gives one item.
    for (const Json &entry : *value) {
        if (entry.is_object())
            out.append(T::fromJson(entry));
    }
    return out;
}

template <typename T>
Json arrayOf(const QList<T> &items)
{
    Json out = Json::array();
    // Items are written in list order, which keeps node drawing order and edge order across a save
    // and reload.
    for (const T &item : items)
        out.push_back(item.toJson());
    return out;
}

void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw WorkflowTypeError(std::string(what) + " is not an object");
}

// A number truncated toward zero; values beyond the range of int saturate.
int truncatedInt(double value)
{
    // Examples: 2.9 gives 2, -2.9 gives -2, and 1e12 gives INT_MAX. The bounds are compared as
    // doubles, which hold both int limits exactly.
    const double t = std::trunc(value);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

} // namespace

WorkflowPort WorkflowPort::fromJson(const Json &object)
{
    requireObject(object, "port");
    WorkflowPort port;
    port.id = textOr(object, "id");
    port.label = textOr(object, "label");
    // An absent or null dataType gives "dynamic", matching the struct default.
    port.dataType = textOr(object, "dataType", QStringLiteral("dynamic"));
    // A null "multiple" counts as absent and leaves it false. Any present value other than a
    // boolean throws.
    if (const Json *multiple = member(object, "multiple")) {
        if (!multiple->is_boolean())
            wrongKind("multiple", "a boolean");
        port.multiple = multiple->get<bool>();
    }
    return port;
}

Json WorkflowPort::toJson() const
{
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["label"] = json::toStd(label);
    out["dataType"] = json::toStd(dataType);
    out["multiple"] = multiple;
    return out;
}

WorkflowEdge WorkflowEdge::fromJson(const Json &object)
{
    requireObject(object, "edge");
    WorkflowEdge edge;
    // Each edge field takes its text form or "". Nothing checks here that the named nodes or ports
    // exist.
    edge.id = textOr(object, "id");
    edge.fromNodeId = textOr(object, "fromNodeId");
    edge.fromPortId = textOr(object, "fromPortId");
    edge.toNodeId = textOr(object, "toNodeId");
    edge.toPortId = textOr(object, "toPortId");
    return edge;
}

Json WorkflowEdge::toJson() const
{
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["fromNodeId"] = json::toStd(fromNodeId);
    out["fromPortId"] = json::toStd(fromPortId);
    out["toNodeId"] = json::toStd(toNodeId);
    out["toPortId"] = json::toStd(toPortId);
    return out;
}

WorkflowViewport WorkflowViewport::copyWith(Changes changes) const
{
    // Each member given replaces the old one; the others are carried over.
    return {changes.scale.value_or(scale), changes.offsetX.value_or(offsetX), changes.offsetY.value_or(offsetY)};
}

WorkflowViewport WorkflowViewport::fromJson(const Json &object)
{
    requireObject(object, "viewport");
    // Every absent member takes its identity value, so {} and a missing viewport both read as the
    // identity viewport.
    return {realOr(object, "scale", 1.0), realOr(object, "offsetX", 0.0), realOr(object, "offsetY", 0.0)};
}

Json WorkflowViewport::toJson() const
{
    Json out = Json::object();
    out["scale"] = scale;
    out["offsetX"] = offsetX;
    out["offsetY"] = offsetY;
    return out;
}

QString WorkflowNode::paramText(const char *key) const
{
    // A null parameter counts as absent and gives "".
    const Json *value = member(params, key);
    return value ? json::text(*value).trimmed() : QString();
}

WorkflowNode WorkflowNode::copyWith(Changes changes) const
{
    // The id, type and ports are carried over unchanged; copyWith has no way to change them.
    WorkflowNode out = *this;
    if (changes.title)
        out.title = std::move(*changes.title);
    if (changes.position)
        out.position = *changes.position;
    if (changes.params)
        out.params = std::move(*changes.params);
    return out;
}

WorkflowNode WorkflowNode::fromJson(const Json &object)
{
    requireObject(object, "node");
    WorkflowNode node;
    node.id = textOr(object, "id");
    node.type = textOr(object, "type");
    node.title = textOr(object, "title");
    // A missing position reads as (0, 0). A position whose x is a string throws.
    const Json &position = objectOrEmpty(object, "position");
    node.position = QPointF(realOr(position, "x", 0.0), realOr(position, "y", 0.0));
    // A params member that is not an object throws; a missing one becomes an empty object.
    node.params = objectOrEmpty(object, "params");
    node.inputs = listOf<WorkflowPort>(object, "inputs");
    node.outputs = listOf<WorkflowPort>(object, "outputs");
    return node;
}

Json WorkflowNode::toJson() const
{
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["type"] = json::toStd(type);
    out["title"] = json::toStd(title);
    Json point = Json::object();
    point["x"] = position.x();
    point["y"] = position.y();
    out["position"] = std::move(point);
    // A params value that is not an object is written as {}, so the file always holds an object
    // there.
    out["params"] = params.is_object() ? params : Json::object();
    out["inputs"] = arrayOf(inputs);
    out["outputs"] = arrayOf(outputs);
    return out;
}

WorkflowGraph WorkflowGraph::empty()
{
    WorkflowGraph graph;
    graph.updatedAt = LocalDateTime::now();
    return graph;
}

const WorkflowNode *WorkflowGraph::findNode(const QString &nodeId) const
{
    // A linear scan that returns the first match; later nodes with the same id are never found
    // here.
    for (const WorkflowNode &node : nodes) {
        if (node.id == nodeId)
            return &node;
    }
    return nullptr;
}

WorkflowGraph WorkflowGraph::copyWith(Changes changes) const
{
    WorkflowGraph out = *this;
    if (changes.nodes)
        out.nodes = std::move(*changes.nodes);
    if (changes.edges)
        out.edges = std::move(*changes.edges);
    if (changes.viewport)
        out.viewport = *changes.viewport;
    if (changes.updatedAt)
        out.updatedAt = *changes.updatedAt;
    return out;
}

WorkflowGraph WorkflowGraph::fromJson(const Json &object)
{
    requireObject(object, "graph");
    WorkflowGraph graph;
    // Nodes are read first; a wrong-kind member anywhere throws out of the whole read.
    graph.nodes = listOf<WorkflowNode>(object, "nodes");
    graph.edges = listOf<WorkflowEdge>(object, "edges");
    if (const Json *version = member(object, "schemaVersion")) {
        if (!version->is_number())
            wrongKind("schemaVersion", "a number");
        // For example, 2.7 is stored as 2.
        graph.schemaVersion = truncatedInt(version->get<double>());
    }
    graph.id = textOr(object, "id", kDefaultId);
    graph.name = textOr(object, "name", kDefaultName);
    graph.viewport = WorkflowViewport::fromJson(objectOrEmpty(object, "viewport"));
    const Json *updated = member(object, "updatedAt");
    // An absent or unparsable time falls back to the load time instead of throwing.
    const std::optional<LocalDateTime> parsed = updated ? LocalDateTime::parseIso(json::text(*updated)) : std::nullopt;
    graph.updatedAt = parsed.value_or(LocalDateTime::now());
    return graph;
}

Json WorkflowGraph::toJson() const
{
    Json out = Json::object();
    out["schemaVersion"] = schemaVersion;
    out["id"] = json::toStd(id);
    out["name"] = json::toStd(name);
    out["nodes"] = arrayOf(nodes);
    out["edges"] = arrayOf(edges);
    out["viewport"] = viewport.toJson();
    // ISO text, the form fromJson reads back through parseIso.
    out["updatedAt"] = json::toStd(updatedAt.toIsoString());
    return out;
}
