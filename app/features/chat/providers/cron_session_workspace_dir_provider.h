#pragma once
// The workspace folders of scheduled runs opened as chats, by session key.
// Only the automation tasks page writes it; entries are never removed.
#include "core/state/provider.h"

#include <QMap>
#include <QString>

using CronSessionWorkspaceDirs = QMap<QString, QString>;

StateProvider<CronSessionWorkspaceDirs> &cronSessionWorkspaceDirProvider();
