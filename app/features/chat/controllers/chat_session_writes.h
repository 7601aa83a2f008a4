#pragma once
// Renaming and destroying a chat session in the engine, shared by the chat
// history and the case group. A refusal is logged under the caller's line
// with the engine's own words and shown to the user in theirs.
#include "core/util/answer_save.h"
#include "features/chat/models/chat_history_session.h"

#include <QString>
#include <qcoro/qcorotask.h>

// Renames the session and reloads the session lists. False when the engine
// refused: "重命名对话失败：…" is shown.
QCoro::Task<bool> renameChatSession(QString key, QString name, QString logLine, FailureSink showError);
// What the rename dialog of `session` saves with: an unchanged name is kept
// as it is, another one renamed in the engine (refusals logged under `logLine`).
AnswerSave<QString> chatSessionRenameSave(const ChatHistorySession &session, QString logLine, FailureSink showError);
// Destroys the session in the engine. False when the engine refused:
// "删除对话失败：…" is shown.
QCoro::Task<bool> destroyChatSession(QString key, QString logLine, FailureSink showError);
// After a session was destroyed: the open session gives way to a new draft,
// its marks are forgotten and the session lists reload, as one step.
void letGoOfDestroyedSession(const QString &key);
