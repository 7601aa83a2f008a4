#pragma once
// A workflow graph and its parts: plain immutable values. A change builds a
// new value (copyWith) and replaces the old one.
//
// fromJson reads leniently (absent or null members take defaults, text members
// take any value's text form) but strictly by kind where a kind is required:
// a container or number of the wrong kind throws WorkflowTypeError and nothing
// of the document is used. toJson writes the file form: members in a fixed
// order, coordinates and scale as reals.
#include "core/util/json.h"
#include "core/util/local_date_time.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

struct WorkflowPort {
    QString id;
    QString label;
    QString dataType = QStringLiteral("dynamic");
    bool multiple = false;

    static WorkflowPort fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const WorkflowPort &) const = default;
};

// Runs from the output of fromNodeId to the input of toNodeId.
struct WorkflowEdge {
    QString id;
    QString fromNodeId;
    QString fromPortId;
    QString toNodeId;
    QString toPortId;

    static WorkflowEdge fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const WorkflowEdge &) const = default;
};

// A world point p shows at (offsetX + p.x * scale, offsetY + p.y * scale).
struct WorkflowViewport {
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;

    static WorkflowViewport identity() { return {}; }
    // The members to replace, named: copyWith({.offsetX = x}).
    struct Changes {
        std::optional<double> scale = {};
        std::optional<double> offsetX = {};
        std::optional<double> offsetY = {};
    };
    WorkflowViewport copyWith(Changes changes) const;
    static WorkflowViewport fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const WorkflowViewport &) const = default;
};

struct WorkflowNode {
    QString id;
    // "input", "code", "llm", "output" or any other text; compared case-insensitively.
    QString type;
    QString title;
    // Top-left corner of the node's box in world units.
    QPointF position;
    // A JSON object; its members keep their insertion order.
    Json params = Json::object();
    QList<WorkflowPort> inputs;
    QList<WorkflowPort> outputs;

    // The lower-cased type, the form every type comparison uses.
    QString kind() const { return type.toLower(); }
    // A parameter's text form trimmed; "" when absent or null.
    QString paramText(const char *key) const;

    // The members to replace, named: copyWith({.position = p}).
    struct Changes {
        std::optional<QString> title = {};
        std::optional<QPointF> position = {};
        std::optional<Json> params = {};
    };
    WorkflowNode copyWith(Changes changes) const;
    static WorkflowNode fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const WorkflowNode &) const = default;
};

struct WorkflowGraph {
    static inline const QString kDefaultId = QStringLiteral("default-workflow");
    static inline const QString kDefaultName = QStringLiteral("未命名工作流");

    int schemaVersion = 1;
    QString id = kDefaultId;
    QString name = kDefaultName;
    // Drawing order: a later node lies above an earlier one.
    QList<WorkflowNode> nodes;
    QList<WorkflowEdge> edges;
    WorkflowViewport viewport;
    LocalDateTime updatedAt;

    // No nodes or edges, the identity viewport, updated now.
    static WorkflowGraph empty();

    // The first node with that id, or null. Ids may repeat.
    const WorkflowNode *findNode(const QString &nodeId) const;

    // The members to replace, named: copyWith({.edges = e}). schemaVersion,
    // id and name never change through copyWith.
    struct Changes {
        std::optional<QList<WorkflowNode>> nodes = {};
        std::optional<QList<WorkflowEdge>> edges = {};
        std::optional<WorkflowViewport> viewport = {};
        std::optional<LocalDateTime> updatedAt = {};
    };
    WorkflowGraph copyWith(Changes changes) const;
    static WorkflowGraph fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const WorkflowGraph &) const = default;
};
