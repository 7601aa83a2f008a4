#pragma once
// Turns a blueprint description (an ordered list of typed steps and optional
// links between them) into a graph: the steps in one row, each with one input
// port "in" and one output port "out", linked as listed or chained in order.
#include "features/workflow/models/workflow_graph.h"

#include <QByteArray>

class WorkflowBlueprintLoader {
public:
    static inline const QString kDefaultId = QStringLiteral("imported-workflow");
    static inline const QString kDefaultName = QStringLiteral("导入流程");

    // Throws WorkflowFormatError with a message for the user (no steps, a
    // repeated id, an unsupported type, no input or no output step, or the
    // decoder's message for text that is not JSON), or WorkflowTypeError for a
    // value of the wrong JSON kind.
    static WorkflowGraph fromDescriptionJson(const QByteArray &text);
};
