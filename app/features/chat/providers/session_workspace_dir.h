#pragma once
// The workspace folder of the open chat session.
#include "core/state/provider.h"
#include "features/cases/models/case_info.h"
#include "features/chat/models/chat_history_session.h"
#include "features/chat/providers/cron_session_workspace_dir_provider.h"

#include <QString>
#include <functional>
#include <optional>

// The open session's folder, recomputed when the key, its case, the
// automation map or the session list change.
DerivedProvider<QString> &currentSessionWorkspaceDirProvider();

// The rule behind it, first match wins: the case's folder; the automation
// folder of the key; a fresh default path for a draft; the session's own
// folder from the list; a fresh default path. `sessions` is none while the
// list loads or after it failed. Default paths are only built, not created.
QString resolveSessionWorkspaceDir(const QString &key, const std::optional<CaseInfo> &sessionCase,
                                   const CronSessionWorkspaceDirs &cronFolders,
                                   const std::optional<ChatHistorySessionList> &sessions,
                                   const std::function<QString()> &defaultFolder);
