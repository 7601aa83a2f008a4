/*
 * Maps index status flags to the one-line banner state. Both status kinds share labelFor and the
 * busy rule. The fixed states for switching, starting and a missing folder are built directly.
 */
#include "services/lumeo_workspace/lumeo_knowledge_ui_state.h"

namespace {
bool isBusy(bool updating, bool scanning, bool processing, qint64 pendingCount)
{
    return updating || scanning || processing || pendingCount > 0;
}
} // namespace

QString LumeoKnowledgeUiState::labelFor(bool updating, bool scanning, bool processing, qint64 pendingCount,
                                        bool running)
{
    // Scanning without processing wins over everything else, even a pending count: scanning with 5
    // pending still shows the scanning label.
    if (scanning && !processing)
        return QStringLiteral("正在扫描工作区…");
    if (isBusy(updating, scanning, processing, pendingCount)) {
        // Busy through a flag alone shows the plain updating label. With 3 pending it shows the
        // count, as "…（待处理 3）".
        if (pendingCount <= 0)
            return QStringLiteral("本地知识库更新中…");
        return QStringLiteral("本地知识库更新中（待处理 ") + QString::number(pendingCount) + QStringLiteral("）");
    }
    return running ? QStringLiteral("知识库已就绪") : QStringLiteral("知识库未运行");
}

LumeoKnowledgeUiState LumeoKnowledgeUiState::fromIndexStatus(const LumeoIndexStatus &status,
                                                             const QString &workspaceDir)
{
    LumeoKnowledgeUiState s;
    s.busy = isBusy(status.updating, status.scanning, status.processing, status.pendingCount);
    s.label = labelFor(status.updating, status.scanning, status.processing, status.pendingCount, status.running);
    s.workspaceDir = workspaceDir;
    s.failedFileCount = status.failedFileCount;
    return s;
}

LumeoKnowledgeUiState LumeoKnowledgeUiState::fromStatus(const LumeoKnowledgeStatus &status)
{
    LumeoKnowledgeUiState s;
    s.busy = isBusy(status.updating, status.scanning, status.processing, status.pendingCount);
    s.label = labelFor(status.updating, status.scanning, status.processing, status.pendingCount, status.running);
    // Unlike fromIndexStatus, the folder comes from the event itself, trimmed. The file path
    // becomes the detail only while busy.
    s.workspaceDir = status.workspaceDir.value_or(QString()).trimmed();
    const QString path = status.path.value_or(QString()).trimmed();
    if (s.busy && !path.isEmpty())
        s.detail = path;
    s.failedFileCount = status.failedFileCount;
    return s;
}

LumeoKnowledgeUiState LumeoKnowledgeUiState::switching(const QString &workspaceDir)
{
    // Fields are in declaration order: busy, label, folder, no detail, no failed files.
    // folderMissing stays false.
    return {true, QStringLiteral("正在切换知识库…"), workspaceDir, std::nullopt, 0};
}

LumeoKnowledgeUiState LumeoKnowledgeUiState::starting(const QString &workspaceDir)
{
    return {true, QStringLiteral("本地知识库启动中…"), workspaceDir, std::nullopt, 0};
}

const QString LumeoKnowledgeUiState::kMissingFolderAdvice = QStringLiteral("请编辑案件，重新选择工作目录");

LumeoKnowledgeUiState LumeoKnowledgeUiState::missingFolder(const QString &workspaceDir)
{
    // Not busy, and the only factory that sets folderMissing.
    return {false, QStringLiteral("案件工作目录不存在"), workspaceDir, std::nullopt, 0, true};
}
