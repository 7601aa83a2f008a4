#pragma once
// The stand-in engine as the tests open it.
#include "gavrin_sdk/gavrin_client.h"
#include "services/startup/startup_sequence.h"
#include "support/async_wait.h"

#include <QDir>
#include <QString>
#include <optional>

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

// The engine's record of the session, or none when it has no such session.
inline std::optional<GavrinSessionInfo> engineSession(const QString &key)
{
    for (const GavrinSessionInfo &info : await(GavrinClient::instance().sessionList()))
        if (info.sessionId == key)
            return info;
    return std::nullopt;
}

} // namespace testsupport
