#pragma once
// What the case views do, apart from their widgets: creating, editing and
// deleting cases, entering a case, and renaming and deleting a case's chat
// sessions. Everything reads and writes the shared providers. The dialogs are
// asked through the prompts below: the widgets pass the real dialogs, tests
// scripted answers.
#include "core/util/answer_save.h"
#include "features/cases/models/case_draft.h"
#include "features/cases/models/case_info.h"
#include "features/chat/models/chat_history_session.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The case dialog: `save` stores the draft before the dialog closes (a
// failure keeps it open with what was typed); the stored draft, or none when
// cancelled. Edits `initial` when given.
using CaseFormPrompt =
    std::function<QCoro::Task<std::optional<CaseDraft>>(std::optional<CaseInfo> initial, AnswerSave<CaseDraft> save)>;
// The case delete confirmation: true to delete.
using CaseDeletePrompt = std::function<QCoro::Task<bool>(CaseInfo info)>;
// The rename dialog: `save` renames before the dialog closes; the new name
// (trimmed, not empty) or none.
using SessionRenamePrompt =
    std::function<QCoro::Task<std::optional<QString>>(QString initialName, AnswerSave<QString> save)>;
// The session delete confirmation with its title and text: true to delete.
using SessionDeletePrompt = std::function<QCoro::Task<bool>(QString title, QString text)>;
// Shows a failure to the user.
using CaseErrorSink = FailureSink;

// "确定要删除案件「<name>」吗？此操作不可撤销。"
QString caseDeleteConfirmMessage(const CaseInfo &info);
// "该案件下的 <n> 个会话也将一并删除。" for the stored keys; empty without any.
QString caseDeleteConfirmDetail(const CaseInfo &info);
// "确定要删除“<label>”吗？此操作不可撤销。"
QString caseSessionDeleteConfirmText(const ChatHistorySession &session);

// Asks for a new case, stores it and enters it for a new chat. A failing
// store write is shown through `showError` ("创建案件失败：…") and keeps the
// dialog open. The new case, or none when cancelled (nothing is entered then).
QCoro::Task<std::optional<CaseInfo>> createCaseAndEnter(CaseFormPrompt prompt, CaseErrorSink showError);
// Adds the case to the expanded set, or removes it when present.
void toggleCaseExpanded(const QString &caseId);
// Asks with the case filled in and stores the edited case; a failing store
// write is shown ("保存案件失败：…") and keeps the dialog open. A cancel
// changes nothing.
QCoro::Task<> editCase(CaseInfo info, CaseFormPrompt prompt, CaseErrorSink showError);
// Asks, removes the case from the store and then destroys its sessions in the
// engine in stored order (single failures skipped). A failing store write is
// shown through `showError` and destroys nothing, so the case stays whole.
// When the case was selected it no longer is, and an open session of it gives
// way to a new draft. The folder on disk is never touched. True when deleted.
QCoro::Task<bool> deleteCase(CaseInfo info, CaseDeletePrompt confirm, CaseErrorSink showError);
// Opens a session of the case in the case chat (no new draft).
void openCaseSession(const QString &caseId, const ChatHistorySession &session);
// Asks for a name and renames the session in the engine; an unchanged name
// or a cancel changes nothing, a refusal is shown and keeps the dialog open.
QCoro::Task<> renameCaseSession(ChatHistorySession session, SessionRenamePrompt prompt, CaseErrorSink showError);
// Asks, destroys the session in the engine and removes it from the case; the
// open session gives way to a new draft. An engine refusal is shown and
// changes nothing; a session destroyed that the case store could not let go
// of is gone all the same, and the user is told the case was not updated.
QCoro::Task<> deleteCaseSession(QString caseId, ChatHistorySession session, SessionDeletePrompt confirm,
                                CaseErrorSink showError);
