#pragma once
#include <QDateTime>
#include <QString>

// Creates a new default workspace folder under ~/Orvanta named by the time
// (with "-2", "-3", ... when that name is taken, so two chats never share
// one) and gives its path. A folder that cannot be created is logged; the
// path is still given, the engine then works without it.
QString createDefaultWorkspaceFolder(const QDateTime &now = QDateTime::currentDateTime());
