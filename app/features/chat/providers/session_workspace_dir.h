#pragma once
// The workspace folder of the open chat session, and the folders recorded for
// the sessions of automation runs.
#include "core/state/provider.h"
#include "features/cases/models/case_info.h"
#include "features/chat/models/chat_history_session.h"

#include <QMap>
#include <QString>
#include <functional>
#include <optional>

using SessionFolderMap = QMap<QString, QString>;

// Session key -> workspace folder of automation runs opened as chats; only grows.
StateProvider<SessionFolderMap> &cronSessionWorkspaceDirProvider();

// The open session's folder, recomputed when the key, its case, the
// automation map or the session list change.
DerivedProvider<QString> &currentSessionWorkspaceDirProvider();

// The rule behind it, first match wins: the case's folder; the automation
// folder of the key; a fresh default path for a draft; the session's own
// folder from the list; a fresh default path. `sessions` is none while the
// list loads or after it failed. Default paths are only built, not created.
QString resolveSessionWorkspaceDir(const QString &key, const std::optional<CaseInfo> &sessionCase,
                                   const SessionFolderMap &cronFolders,
                                   const std::optional<ChatHistorySessionList> &sessions,
                                   const std::function<QString()> &defaultFolder);
