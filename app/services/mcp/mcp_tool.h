#pragma once
#include "core/util/json.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// Bad arguments or an unknown tool: answered as JSON-RPC -32602 with the message.
class McpInvalidArgument : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One tool the local server offers to the agent.
class McpTool {
public:
    virtual ~McpTool() = default;
    virtual QString name() const = 0;
    virtual QStringList aliases() const { return {}; }
    // {"name", "description", "inputSchema"} as listed by tools/list.
    virtual Json definition() const = 0;
    // The tools/call result; throws McpInvalidArgument for bad arguments.
    virtual QCoro::Task<Json> execute(Json arguments) = 0;
};
