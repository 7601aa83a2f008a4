#pragma once
// What the application's logger printed on the console so far, every level,
// one line per event (the client log file keeps only warnings and errors).
#include <QByteArray>

namespace testsupport {
// Starts recording; called by the test entry before anything logs.
void recordConsoleLog();
QByteArray consoleLog();
} // namespace testsupport
