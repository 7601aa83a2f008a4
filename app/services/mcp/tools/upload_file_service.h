#pragma once
#include "services/mcp/tools/tool_support.h"

#include <memory>

// Uploads local files to the service's object storage and reports their keys.
class UploadFileService : public mcptool::FixedTool {
public:
    // Larger files are refused before anything is sent.
    static constexpr qint64 kMaxFileBytes = 100LL * 1024 * 1024;

    static std::shared_ptr<UploadFileService> instance();

    QCoro::Task<Json> execute(Json arguments) override;

    struct Arguments {
        QStringList paths;    // trimmed, blanks dropped, never empty
        QString businessType; // trimmed, never empty
    };
    // The call's arguments; throws McpInvalidArgument (or runtime_error for a wrong kind).
    static Arguments readArguments(const Json &arguments);

    // The last segment of a path, and the extension of a file name without its dot.
    static QString fileNameOf(const QString &path);
    static QString fileSuffixOf(const QString &fileName);

private:
    UploadFileService();
    QCoro::Task<Json> uploadOne(QString path, QString businessType, QString folderName);
};
