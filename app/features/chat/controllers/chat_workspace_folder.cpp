/*
 * Makes a fresh workspace folder at the default time-based path, trying "-2", "-3", and so on
 * until mkdir succeeds, and returns a path even when creation fails (after logging it).
 */
#include "features/chat/controllers/chat_workspace_folder.h"

#include "core/logging/app_logger.h"
#include "core/storage/directories.h"

#include <QDir>
#include <QFileInfo>

QString createDefaultWorkspaceFolder(const QDateTime &now)
{
    const QFileInfo base(buildDefaultWorkspaceDirectory(now));
    QDir parent(base.absolutePath());
    // If the parent cannot be made, the base path is returned without being created.
    if (!parent.mkpath(QStringLiteral("."))) {
        AppLogger::warning(QStringLiteral("[Chat] 创建默认工作空间失败: ") + base.filePath());
        return base.filePath();
    }
    // mkdir refuses a name that exists, so a name taken meanwhile moves on to the next one.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base.fileName() : base.fileName() + QLatin1Char('-') + QString::number(n);
        if (parent.mkdir(name))
            return parent.filePath(name);
        // mkdir failed yet nothing is there: not a name clash, so the loop stops instead of trying
        // names forever.
        if (!QFileInfo::exists(parent.filePath(name))) {
            AppLogger::warning(QStringLiteral("[Chat] 创建默认工作空间失败: ") + parent.filePath(name));
            return parent.filePath(name);
        }
    }
}
