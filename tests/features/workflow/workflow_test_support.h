#pragma once
// Graph builders and the stand-in engine set-up shared by the workflow tests.
#include "core/storage/preference_keys.h"
#include "core/storage/preferences.h"
#include "features/workflow/models/workflow_graph.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "support/async_wait.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>

namespace workflowtest {

// The description of input -> llm (prompt "Y") -> output.
inline constexpr char kThreeStepBlueprint[] =
    R"({"steps":[{"type":"input"},{"type":" LLM ","prompt":"Y"},{"type":"output"}]})";

// Writes `text` to the file `name` in `dir` and gives its path.
inline QString writeInto(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    testsupport::writeFile(path, text);
    return path;
}

inline WorkflowNode node(const QString &id, const QString &type, const Json &params = Json::object(),
                         const QString &title = QString())
{
    WorkflowNode n;
    n.id = id;
    n.type = type;
    n.title = title.isEmpty() ? id : title;
    n.params = params;
    return n;
}

inline WorkflowEdge edge(const QString &from, const QString &to)
{
    return {QStringLiteral("e_") + from + QLatin1Char('_') + to, from, QStringLiteral("out"), to, QStringLiteral("in")};
}

inline WorkflowGraph graph(QList<WorkflowNode> nodes, QList<WorkflowEdge> edges = {})
{
    WorkflowGraph g = WorkflowGraph::empty();
    g.nodes = std::move(nodes);
    g.edges = std::move(edges);
    return g;
}

// Stores one usable model, "m1", as the application's selection.
inline void storeModel()
{
    Preferences::set(prefs::vantryModelList, QStringLiteral(R"([{"id":"m1","name":"模型一","modelIconUrl":""}])"));
    Preferences::set(prefs::vantrySelectedModelId, QStringLiteral("m1"));
}

// Starts the stand-in engine with its call trace on.
inline bool startEngine()
{
    gavrintest::enableTrace();
    const QString base = QDir::homePath() + QStringLiteral("/.orvanta");
    QDir().mkpath(base);
    return testsupport::await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db")));
}

// The messages the engine received, with their session ids and models.
struct SentMessage {
    QString sessionId;
    QString message;
    QString model;
};
inline QList<SentMessage> sentMessages()
{
    QList<SentMessage> out;
    for (const Json &call : gavrintest::tracedCalls(QStringLiteral("gavrin_session_process_message"))) {
        const Json *args = json::find(call, "args");
        if (args)
            out.append(
                {json::textAt(*args, "sessionId"), json::textAt(*args, "message"), json::textAt(*args, "model")});
    }
    return out;
}

} // namespace workflowtest
