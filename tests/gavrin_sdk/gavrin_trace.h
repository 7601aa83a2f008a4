#pragma once
// Reads the stand-in engine's call trace (one JSON line per C call).
#include "core/util/json.h"
#include "support/test_main.h"

#include <QFile>

namespace gavrintest {
inline QString tracePath() { return testsupport::processHome() + QStringLiteral("/gavrin-calls.jsonl"); }

// Points the stand-in's trace at this process's file; read at each gavrin_init.
inline void enableTrace() { qputenv("GAVRIN_STANDIN_TRACE", QFile::encodeName(tracePath())); }

// The calls of that C function traced in `path`, oldest first (all calls when empty).
inline QList<Json> tracedCallsIn(const QString &path, const QString &call = QString())
{
    QList<Json> calls;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
        std::optional<Json> entry = json::parse(line);
        if (entry && (call.isEmpty() || json::textAt(*entry, "call") == call))
            calls.append(*entry);
    }
    return calls;
}

// The traced calls of that C function in this process's trace, oldest first (all calls when empty).
inline QList<Json> tracedCalls(const QString &call = QString()) { return tracedCallsIn(tracePath(), call); }
} // namespace gavrintest
