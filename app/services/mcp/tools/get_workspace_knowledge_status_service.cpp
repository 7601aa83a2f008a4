/*
 * Implements the getWorkspaceKnowledgeStatus tool. It checks that the workspace manager is ready
 * and has an open case folder, awaits one index status, and returns it twice: as plain lines from
 * formatText and as a structured object with the same counts. A manager that is not ready, no open
 * folder, or a status call that throws a std::exception all come back as error results instead of
 * exceptions, so the agent reads them as text. The tool is one shared instance, made on first use.
 */
#include "services/mcp/tools/get_workspace_knowledge_status_service.h"

#include "services/lumeo_workspace/lumeo_workspace_providers.h"
#include "services/mcp/tools/tool_support.h"

namespace {

// Declares no properties and forbids extra ones; execute ignores whatever arguments arrive anyway.
const char *const kDefinition = R"json({
  "name": "getWorkspaceKnowledgeStatus",
  "description": "Get a live snapshot of the current case workspace local knowledge base indexing progress (scanning / processing / pending / indexed counts / ready). Call when the user asks whether indexing is done, before searching if unsure the index is ready, or after new files were added to the workspace.",
  "inputSchema": {
    "type": "object",
    "properties": {},
    "additionalProperties": false
  }
})json";

// Spells each flag as the word true or false in the text lines.
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

GetWorkspaceKnowledgeStatusService::GetWorkspaceKnowledgeStatusService()
    : FixedTool(QStringLiteral("getWorkspaceKnowledgeStatus"),
                {QStringLiteral("get_workspace_knowledge_status"), QStringLiteral("workspace_knowledge_status"),
                 QStringLiteral("lumeo_status")},
                kDefinition)
{}

std::shared_ptr<GetWorkspaceKnowledgeStatusService> GetWorkspaceKnowledgeStatusService::instance()
{
    // A function-local static, so the first call makes the tool and every later call shares it;
    // the constructor is private, so this is the only way to get one.
    static const std::shared_ptr<GetWorkspaceKnowledgeStatusService> tool(new GetWorkspaceKnowledgeStatusService());
    return tool;
}

QString GetWorkspaceKnowledgeStatusService::formatText(const LumeoIndexStatus &status, const QString &label,
                                                       const QString &folder)
{
    QString text;
    // The label comes first, so the phase reads before the raw flags and counts.
    text += label + QLatin1Char('\n');
    text += QStringLiteral("flags: running=%1, updating=%2, scanning=%3, processing=%4\n")
                .arg(flag(status.running), flag(status.updating), flag(status.scanning), flag(status.processing));
    text += QStringLiteral("pendingCount=%1\n").arg(status.pendingCount);
    text += QStringLiteral("indexed: files=%1, chunks=%2, embeddings=%3\n")
                .arg(status.indexedFileCount)
                .arg(status.indexedChunkCount)
                .arg(status.indexedEmbeddingCount);
    text += QStringLiteral("failedFileCount=%1\n").arg(status.failedFileCount);
    // The status's own folder wins over `folder` even when it trims to empty; the line is then
    // left out rather than filled from `folder`.
    const QString dir = status.workspaceDir ? status.workspaceDir->trimmed() : folder;
    if (!dir.isEmpty())
        text += QStringLiteral("workspaceDir=") + dir + QLatin1Char('\n');
    // Every line ends in a newline; this strips the last one (and any trailing spaces), so the
    // text ends on its final value.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

QCoro::Task<Json> GetWorkspaceKnowledgeStatusService::execute(Json arguments)
{
    Q_UNUSED(arguments);
    LumeoWorkspaceManager &manager = lumeoWorkspaceManagerProvider().get();
    // Checked in this order: a manager that is not ready reports that, even when no case is open.
    if (!manager.isReady())
        co_return mcptool::result(QStringLiteral("Workspace knowledge base runtime is not ready yet."), true);
    const std::optional<QString> openDir = manager.currentWorkspaceDir();
    if (!openDir)
        co_return mcptool::result(
            QStringLiteral("No active case workspace. Open a case before querying knowledge base status."), true);

    // The status is awaited outside the handler; a std::exception leaves `status` empty and its
    // message in `failure`, which is appended to the error text.
    std::optional<LumeoIndexStatus> status;
    QString failure;
    try {
        status = co_await manager.status();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!status)
        co_return mcptool::result(QStringLiteral("Workspace knowledge status failed: ") + failure, true);

    // The same choice as in formatText, trimmed: the status's folder if it names one, else the
    // open folder.
    const QString folder = status->workspaceDir.value_or(*openDir).trimmed();
    // Phase and busy come from the UI state built from this same status and folder.
    const LumeoKnowledgeUiState ui = LumeoKnowledgeUiState::fromIndexStatus(*status, folder);
    Json structured = Json::object();
    structured["phase"] = json::toStd(ui.label);
    structured["busy"] = ui.busy;
    structured["running"] = status->running;
    structured["updating"] = status->updating;
    structured["scanning"] = status->scanning;
    structured["processing"] = status->processing;
    structured["pendingCount"] = status->pendingCount;
    structured["indexedFileCount"] = status->indexedFileCount;
    structured["indexedChunkCount"] = status->indexedChunkCount;
    structured["indexedEmbeddingCount"] = status->indexedEmbeddingCount;
    structured["failedFileCount"] = status->failedFileCount;
    structured["workspaceDir"] = json::toStd(folder);
    // The manager's raw status passes through unchanged beside the picked fields.
    structured["raw"] = status->raw;
    co_return mcptool::result(formatText(*status, ui.label, folder), false, structured);
}
