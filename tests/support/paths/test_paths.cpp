/*
 * Each path is the text of its build-time macro, so nothing is looked up or checked at run time.
 */
#include "support/test_paths.h"

namespace testsupport {

QString binDir() { return QStringLiteral(ORVANTA_BIN_DIR); }
QString testDataDir() { return QStringLiteral(ORVANTA_TEST_DATA_DIR); }
QString sourceDir() { return QStringLiteral(ORVANTA_SOURCE_DIR); }
QString screenshotDir() { return QStringLiteral(ORVANTA_SCREENSHOT_DIR); }
QString standinServicePath() { return QStringLiteral(ORVANTA_STANDIN_SERVICE_PATH); }

} // namespace testsupport
