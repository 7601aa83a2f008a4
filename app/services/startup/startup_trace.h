#pragma once
// The start-up trace: each step's time since the process started and since
// the step before, at debug level in the log, so where the time to the login
// screen or the main frame goes can be read from any user's log.
#include <QString>

namespace startup_trace {

// Logs "[Startup] 耗时 <step>: <ms since the process started> ms (+<ms since the last mark>)".
void mark(const QString &step);

} // namespace startup_trace
