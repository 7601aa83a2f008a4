#pragma once
// Where the tests find the build's binaries, their data and the source tree.
// These are functions, not macros, so that no test's object file depends on
// where its checkout lies: checkouts then share one compiler cache.
#include <QString>

namespace testsupport {

QString binDir();             // the build's bin/ (the application, the stand-in engines)
QString testDataDir();        // tests/data
QString sourceDir();          // the checkout's root
QString screenshotDir();      // where every screenshot test leaves its picture
QString standinServicePath(); // the stand-in service executable

} // namespace testsupport
