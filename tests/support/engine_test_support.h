#pragma once
// The stand-in engine as the tests open it.
#include "gavrin_sdk/gavrin_client.h"
#include "services/startup/startup_sequence.h"
#include "support/async_wait.h"

#include <QDir>
#include <QString>

namespace testsupport {

// The engine opened on the test home's data folder, as the app opens it;
// that folder, or "" when the engine did not start.
inline QString openEngineAtHome()
{
    const QString base = QDir::homePath() + QStringLiteral("/.orvanta");
    if (!QDir().mkpath(base) || !await(GavrinClient::initialize(base, gavrinDatabasePath(base))))
        return QString();
    return base;
}

} // namespace testsupport
