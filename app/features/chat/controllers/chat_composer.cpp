/*
 * Keeps the input bar's editable choices in a state provider updated through change(): pending
 * attachments, drag hover, expert, model and working folder. The typed text lives in m_text and is
 * announced by textReplaced. loadModelOptions reconciles two preferences, the stored model list
 * and the stored selected id, and writes the result back. restoreChoicesOf re-selects the model
 * and expert recorded on a past session once the providers' futures resolve. After each await it
 * checks that the composer still exists and is still for that session. User-facing failures go out
 * through snackBarRequested.
 */
#include "features/chat/controllers/chat_composer.h"

#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/util/async.h"
#include "features/chat/models/chat_input_bar_rules.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/providers/expert_providers.h"
#include "services/gavrin_config/gavrin_model_strings.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

// This key is read in loadModelOptions and written there and in selectModel.
const QString kSelectedModelKey = QStringLiteral("vantry_selected_model_id");

// The stored model list: entries without an id or seen before are skipped; a
// member of another kind stops reading, and what was read stays.
QList<ChatModelOption> storedModelOptions()
{
    QList<ChatModelOption> options;
    // A missing, unparsable or non-array preference gives an empty list.
    const auto list = json::parse(Preferences::string(QStringLiteral("vantry_model_list")));
    if (!list || !list->is_array())
        return options;
    QSet<QString> seen;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        bool wrongKind = false;
        // Absent or null members read as empty text. Any other non-string kind sets wrongKind,
        // which ends the whole loop after this element.
        const auto member = [&](const char *key) {
            const Json *value = json::find(element, key);
            if (!value || value->is_null())
                return QString();
            if (!value->is_string()) {
                wrongKind = true;
                return QString();
            }
            return json::toQString(value->get_ref<const std::string &>()).trimmed();
        };
        ChatModelOption option{member("id"), member("name"), member("modelIconUrl")};
        // For example, entries with ids "a", then 3, then "b" yield only "a", because the numeric
        // id stops reading before "b".
        if (wrongKind)
            break;
        // Blank ids are dropped, and the first entry with a given id wins.
        if (option.id.isEmpty() || seen.contains(option.id))
            continue;
        seen.insert(option.id);
        options << option;
    }
    return options;
}

} // namespace

void ChatComposer::change(const std::function<void(ChatComposerState &)> &edit)
{
    ChatComposerState next = state();
    edit(next);
    m_state.set(std::move(next));
}

void ChatComposer::replaceText(const QString &text)
{
    m_text = text;
    Q_EMIT textReplaced(m_text);
}

void ChatComposer::giveBack(const QString &text, const QStringList &attachments)
{
    const QStringList &pending = state().pendingAttachments;
    // Text and attachments are given back only when the bar is unchanged since: no typed text, and
    // either no pending attachments or exactly the ones being returned. Otherwise the user's newer
    // input is kept.
    if (!m_text.trimmed().isEmpty() || (!pending.isEmpty() && pending != attachments))
        return;
    replaceText(text);
    setPendingAttachments(attachments);
}

void ChatComposer::setPendingAttachments(const QStringList &paths)
{
    // Equal lists publish nothing, so listeners are not notified for a no-op.
    if (paths != state().pendingAttachments)
        change([&](ChatComposerState &s) { s.pendingAttachments = paths; });
}

void ChatComposer::setDragHovering(bool hovering)
{
    if (hovering != state().isDragHovering)
        change([&](ChatComposerState &s) { s.isDragHovering = hovering; });
}

void ChatComposer::discardPendingAttachments()
{
    if (state().pendingAttachments.isEmpty() && !state().isDragHovering)
        return;
    change([](ChatComposerState &s) {
        s.pendingAttachments = {};
        s.isDragHovering = false;
    });
}

void ChatComposer::appendAttachments(const QStringList &paths)
{
    // appendAttachments decides duplicates and capacity. An unchanged result leaves the hover flag
    // as it is and shows no message.
    const chat_input_bar::AttachmentAppend result =
        chat_input_bar::appendAttachments(state().pendingAttachments, paths);
    if (!result.changed)
        return;
    change([&](ChatComposerState &s) {
        s.pendingAttachments = result.attachments;
        s.isDragHovering = false;
    });
    // Both messages can appear for one drop, each for 4 s.
    if (result.duplicates)
        Q_EMIT snackBarRequested(chat_input_bar::kDuplicateAttachments, 4000);
    if (result.full)
        Q_EMIT snackBarRequested(chat_input_bar::kTooManyAttachments, 4000);
}

void ChatComposer::removeAttachmentAt(int index)
{
    // An out-of-range index is ignored.
    if (index >= 0 && index < state().pendingAttachments.size())
        change([&](ChatComposerState &s) { s.pendingAttachments.removeAt(index); });
}

void ChatComposer::clearAttachments()
{
    if (!state().pendingAttachments.isEmpty())
        change([](ChatComposerState &s) { s.pendingAttachments = {}; });
}

void ChatComposer::setSelectedExpert(const std::optional<Expert> &expert)
{
    change([&](ChatComposerState &s) { s.selectedExpert = expert; });
}

void ChatComposer::selectExpertFromMenu(const std::optional<Expert> &expert)
{
    setSelectedExpert(expert);
    // The expert is selected in every case. The prefetch runs only for an expert with a role file
    // and a live repository, and its errors are swallowed.
    if (!expert || !expert->hasRoleFile())
        return;
    std::shared_ptr<ExpertRepository> repository = expertRepositoryProvider().value();
    if (!repository)
        return;
    // Only a head start for the next send, which reads the file again.
    auto prefetch = [](std::shared_ptr<ExpertRepository> repository, Expert expert) -> QCoro::Task<> {
        try {
            co_await repository->ensureRoleMarkdown(expert);
        } catch (...) {
        }
    };
    async::detach(prefetch(repository, *expert), QStringLiteral("[Expert] 预取角色描述"));
}

void ChatComposer::takeDraft(const Expert &expert, const std::optional<QString> &prompt)
{
    ProviderBatch batch;
    setSelectedExpert(expert);
    // A blank prompt clears the text instead of putting whitespace in the bar.
    replaceText(prompt && !prompt->trimmed().isEmpty() ? *prompt : QString());
}

void ChatComposer::setSelectedModelId(const std::optional<QString> &id)
{
    change([&](ChatComposerState &s) { s.selectedModelId = id; });
}

void ChatComposer::loadModelOptions()
{
    const QString storedId = Preferences::string(kSelectedModelKey).trimmed();
    const QList<ChatModelOption> options = storedModelOptions();
    QString chosen;
    // The stored id is kept only while it is still offered. Otherwise the first option is chosen,
    // and with no options the selection is none.
    for (const ChatModelOption &option : options)
        if (option.id == storedId)
            chosen = storedId;
    if (chosen.isEmpty() && !options.isEmpty())
        chosen = options.first().id;
    change([&](ChatComposerState &s) {
        s.modelOptions = options;
        s.selectedModelId = chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    });
    // Only a changed choice is written back. For example, if the stored "x" is no longer listed
    // and the first option is "a", then "a" is stored; an empty list leaves the stored id alone.
    if (!chosen.isEmpty() && chosen != storedId)
        Preferences::setValue(kSelectedModelKey, chosen);
}

void ChatComposer::selectModel(const QString &id)
{
    const QString trimmed = id.trimmed();
    // Blank ids, and reselecting the current model, are no-ops, so nothing is written.
    if (trimmed.isEmpty() || state().selectedModelId == trimmed)
        return;
    setSelectedModelId(trimmed);
    // The choice stays selected in memory even when saving fails; only the snack bar reports the
    // failure.
    if (!Preferences::setValue(kSelectedModelKey, trimmed))
        Q_EMIT snackBarRequested(QStringLiteral("保存模型选择失败：") + Preferences::kNotSavedText, 4000);
}

void ChatComposer::setSelectedWorkingDirectory(const std::optional<QString> &folder)
{
    change([&](ChatComposerState &s) { s.selectedWorkingDirectory = folder; });
}

void ChatComposer::chooseWorkingDirectory(const QString &path, const QString &refusedText)
{
    const QString folder = path.trimmed();
    if (folder.isEmpty())
        return;
    // An inaccessible folder is refused with the caller's text and keeps the previous folder.
    if (!chat_input_bar::isAccessibleFolder(folder)) {
        Q_EMIT snackBarRequested(refusedText, 4000);
        return;
    }
    setSelectedWorkingDirectory(folder);
}

void ChatComposer::forgetChoices()
{
    // The model selection is not touched here.
    if (!state().selectedWorkingDirectory && !state().selectedExpert)
        return;
    change([](ChatComposerState &s) {
        s.selectedWorkingDirectory.reset();
        s.selectedExpert.reset();
    });
}

QCoro::Task<> ChatComposer::restoreChoicesOf(QString key, std::function<bool()> stillFor)
{
    QPointer<ChatComposer> self(this);
    // A draft session has no stored record to restore from.
    if (isDraftSessionKey(key))
        co_return;
    try {
        const ChatHistorySessionList sessions = co_await rawAgentSessionsProvider().future();
        // The composer may be destroyed, or switched to another session, while the list loads.
        if (!self || !stillFor())
            co_return;
        const auto session = std::find_if(sessions.cbegin(), sessions.cend(), [&key](const ChatHistorySession &s) {
            // Only the stored side is trimmed; `key` is compared as given.
            return s.sessionKey.trimmed() == key;
        });
        if (session == sessions.cend())
            co_return;
        const QString raw = session->model.trimmed();
        // The mapped id is used only if the current list offers it. Otherwise the current model
        // stays, and a non-blank stored value is logged.
        const QString id = stripGavrinProvider(raw);
        const QList<ChatModelOption> &options = state().modelOptions;
        const bool offered =
            std::any_of(options.cbegin(), options.cend(), [&id](const ChatModelOption &o) { return o.id == id; });
        if (!id.isEmpty() && offered) {
            AppLogger::info(QStringLiteral("[Chat] 历史会话恢复模型: raw=\"%1\" -> id=\"%2\"").arg(raw, id));
            setSelectedModelId(id);
        } else if (!raw.isEmpty()) {
            AppLogger::warning(QStringLiteral("[Chat] 历史会话模型不在当前列表，保留默认选中: raw=\"%1\"").arg(raw));
        }
        const QString expertId = session->expertId.trimmed();
        // No recorded expert clears the selection. A recorded expert that is missing from the list
        // leaves the current expert unchanged.
        if (expertId.isEmpty()) {
            setSelectedExpert(std::nullopt);
            co_return;
        }
        const QList<Expert> experts = co_await expertListProvider().future();
        // This repeats the check after the second await, for the same reasons.
        if (!self || !stillFor())
            co_return;
        for (const Expert &expert : experts)
            if (expert.expertId == expertId) {
                self->setSelectedExpert(expert);
                break;
            }
    } catch (...) {
        // Restoring is a convenience; the current choices stay.
    }
}
