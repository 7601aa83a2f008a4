#include "features/chat/controllers/chat_composer.h"

#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/util/async.h"
#include "features/chat/ui/input_bar/chat_input_bar_rules.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/providers/expert_providers.h"
#include "services/gavrin_config/gavrin_model_strings.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

const QString kSelectedModelKey = QStringLiteral("vantry_selected_model_id");

// The stored model list: entries without an id or seen before are skipped; a
// member of another kind stops reading, and what was read stays.
QList<ChatModelOption> storedModelOptions()
{
    QList<ChatModelOption> options;
    const auto list = json::parse(Preferences::string(QStringLiteral("vantry_model_list")));
    if (!list || !list->is_array())
        return options;
    QSet<QString> seen;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        bool wrongKind = false;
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
        if (wrongKind)
            break;
        if (option.id.isEmpty() || seen.contains(option.id))
            continue;
        seen.insert(option.id);
        options << option;
    }
    return options;
}

} // namespace

void ChatComposer::replaceText(const QString &text)
{
    m_text = text;
    Q_EMIT textReplaced(m_text);
}

void ChatComposer::setPendingAttachments(const QStringList &paths)
{
    if (paths == m_pendingAttachments)
        return;
    m_pendingAttachments = paths;
    Q_EMIT changed();
}

void ChatComposer::setDragHovering(bool hovering)
{
    if (hovering == m_isDragHovering)
        return;
    m_isDragHovering = hovering;
    Q_EMIT changed();
}

void ChatComposer::discardPendingAttachments()
{
    if (m_pendingAttachments.isEmpty() && !m_isDragHovering)
        return;
    dropAttachmentsQuietly();
    Q_EMIT changed();
}

void ChatComposer::appendAttachments(const QStringList &paths)
{
    const chat_input_bar::AttachmentAppend result = chat_input_bar::appendAttachments(m_pendingAttachments, paths);
    if (!result.changed)
        return;
    m_pendingAttachments = result.attachments;
    m_isDragHovering = false;
    Q_EMIT changed();
    if (result.duplicates)
        Q_EMIT snackBarRequested(chat_input_bar::kDuplicateAttachments, 4000);
    if (result.full)
        Q_EMIT snackBarRequested(chat_input_bar::kTooManyAttachments, 4000);
}

void ChatComposer::removeAttachmentAt(int index)
{
    if (index < 0 || index >= m_pendingAttachments.size())
        return;
    QStringList next = m_pendingAttachments;
    next.removeAt(index);
    m_pendingAttachments = next;
    Q_EMIT changed();
}

void ChatComposer::clearAttachments()
{
    if (m_pendingAttachments.isEmpty())
        return;
    m_pendingAttachments = {};
    Q_EMIT changed();
}

void ChatComposer::dropAttachmentsQuietly()
{
    m_pendingAttachments = {};
    m_isDragHovering = false;
}

void ChatComposer::setSelectedExpert(const std::optional<Expert> &expert)
{
    m_selectedExpert = expert;
    Q_EMIT changed();
}

void ChatComposer::selectExpertFromMenu(const std::optional<Expert> &expert)
{
    setSelectedExpert(expert);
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
    m_selectedExpert = expert;
    replaceText(prompt && !prompt->trimmed().isEmpty() ? *prompt : QString());
    Q_EMIT changed();
}

void ChatComposer::setSelectedModelId(const std::optional<QString> &id)
{
    m_selectedModelId = id;
    Q_EMIT changed();
}

void ChatComposer::loadModelOptions()
{
    const QString storedId = Preferences::string(kSelectedModelKey).trimmed();
    const QList<ChatModelOption> options = storedModelOptions();
    QString chosen;
    for (const ChatModelOption &option : options)
        if (option.id == storedId)
            chosen = storedId;
    if (chosen.isEmpty() && !options.isEmpty())
        chosen = options.first().id;
    m_modelOptions = options;
    m_selectedModelId = chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    if (!chosen.isEmpty() && chosen != storedId)
        Preferences::setValue(kSelectedModelKey, chosen);
    Q_EMIT changed();
}

void ChatComposer::selectModel(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty() || m_selectedModelId == trimmed)
        return;
    m_selectedModelId = trimmed;
    Q_EMIT changed();
    Preferences::setValue(kSelectedModelKey, trimmed);
}

void ChatComposer::setSelectedWorkingDirectory(const std::optional<QString> &folder)
{
    m_selectedWorkingDirectory = folder;
    Q_EMIT changed();
}

void ChatComposer::chooseWorkingDirectory(const QString &path, const QString &refusedText)
{
    const QString folder = path.trimmed();
    if (folder.isEmpty())
        return;
    if (!chat_input_bar::isAccessibleFolder(folder)) {
        Q_EMIT snackBarRequested(refusedText, 4000);
        return;
    }
    setSelectedWorkingDirectory(folder);
}

void ChatComposer::forgetChoicesQuietly()
{
    m_selectedWorkingDirectory.reset();
    m_selectedExpert.reset();
}

QCoro::Task<> ChatComposer::restoreChoicesOf(QString key, std::function<bool()> stillFor)
{
    QPointer<ChatComposer> self(this);
    if (isDraftSessionKey(key))
        co_return;
    try {
        const ChatHistorySessionList sessions = co_await rawAgentSessionsProvider().future();
        if (!self || !stillFor())
            co_return;
        const auto session = std::find_if(sessions.cbegin(), sessions.cend(),
                                          [&key](const ChatHistorySession &s) { return s.sessionKey.trimmed() == key; });
        if (session == sessions.cend())
            co_return;
        const QString raw = session->model.trimmed();
        const QString id = stripGavrinProvider(raw);
        const bool offered = std::any_of(m_modelOptions.cbegin(), m_modelOptions.cend(),
                                         [&id](const ChatModelOption &o) { return o.id == id; });
        if (!id.isEmpty() && offered) {
            AppLogger::info(QStringLiteral("[Chat] 历史会话恢复模型: raw=\"%1\" -> id=\"%2\"").arg(raw, id));
            setSelectedModelId(id);
        } else if (!raw.isEmpty()) {
            AppLogger::warning(QStringLiteral("[Chat] 历史会话模型不在当前列表，保留默认选中: raw=\"%1\"").arg(raw));
        }
        const QString expertId = session->expertId.trimmed();
        if (expertId.isEmpty()) {
            setSelectedExpert(std::nullopt);
            co_return;
        }
        const QList<Expert> experts = co_await expertListProvider().future();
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
