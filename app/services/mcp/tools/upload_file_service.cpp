/*
 * Implements the uploadFile tool, which sends local files one at a time to the request service's
 * upload and reports a storage key for each. readArguments checks for a non-empty path list and a
 * business type; execute then awaits uploadOne per path and gathers one entry each. uploadOne
 * never throws: a missing file, a refused or oversized file, an upload failure or an answer
 * without a key all become an entry with success false and an error message. The call as a whole
 * is an error result when any entry failed, but a failure does not stop the rest.
 */
#include "services/mcp/tools/upload_file_service.h"

#include "core/network/request.h"
#include "core/network/request_errors.h"
#include "services/mcp/tools/tool_support.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kDefinition = R"json({
  "name": "uploadFile",
  "description": "Upload local files to S3 and return their storage keys. Use this before calling tools that need a file (e.g. contract review, smart document writing), then pass the returned key to those tools. businessType should match the target business tool (e.g. \"contract\", \"aidocu\").",
  "inputSchema": {
    "type": "object",
    "properties": {
      "filePaths": {"type": "array", "description": "Absolute local file paths to upload.", "items": {"type": "string"}, "minItems": 1},
      "businessType": {"type": "string", "description": "Business type that decides the S3 sub-folder, e.g. \"contract\" for contract review, \"aidocu\" for smart document writing."}
    },
    "required": ["filePaths", "businessType"],
    "additionalProperties": false
  }
})json";

// The open file handed to the form, with the size read when it was opened.
struct OpenedFile {
    std::shared_ptr<QFile> file;
    qint64 size = 0;
};

// Opens a regular file for streaming. Non-blocking, so a FIFO cannot stall the
// open; anything but a regular file (device, FIFO, socket, folder) is refused,
// since reading one could never end or would upload something that is no file.
// The size taken here is the size announced and sent.
OpenedFile openRegularFile(const QString &path)
{
    // Converts the path to the file system's byte encoding for the raw open call.
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of child processes; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error(json::toStd(
            QStringLiteral("Cannot open file: %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)))));
    struct stat info {};
    // fstat is taken on the opened descriptor, so the type and size checked belong to the very
    // file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw std::runtime_error(json::toStd(QStringLiteral("Not a regular file: ") + path));
    }
    // Checked on the size found here, before any byte is read.
    if (info.st_size > UploadFileService::kMaxFileBytes) {
        ::close(fd);
        throw std::runtime_error(json::toStd(QStringLiteral("File too large: %1 (%2 bytes, limit %3 bytes)")
                                                 .arg(path)
                                                 .arg(info.st_size)
                                                 .arg(UploadFileService::kMaxFileBytes)));
    }
    // Files made up while read (those under /proc and /sys) report no size
    // but have content: their size is not known, so they are not sent.
    char probe = 0;
    // A one-byte read at offset 0 tells a truly empty file (0 returned, sent with size 0) from one
    // that has content (1) or cannot be read (-1); the last two are refused.
    if (info.st_size == 0 && ::pread(fd, &probe, 1, 0) != 0) {
        ::close(fd);
        throw std::runtime_error(json::toStd(QStringLiteral("File size is not known in advance: ") + path));
    }
    auto file = std::make_shared<QFile>();
    // From here QFile owns the descriptor and closes it; only when open fails is it closed by
    // hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw std::runtime_error(json::toStd(QStringLiteral("Cannot open file: ") + path));
    }
    return {file, static_cast<qint64>(info.st_size)};
}

// Every entry has all six fields; callers pass exactly one of a key and an error, and success is
// simply whether no error was given.
Json fileEntry(const QString &path, const QString &fileName, const QString &suffix, const std::optional<QString> &key,
               const std::optional<QString> &error)
{
    Json entry = Json::object();
    entry["filePath"] = json::toStd(path);
    entry["fileName"] = json::toStd(fileName);
    entry["fileSuffix"] = json::toStd(suffix);
    entry["key"] = key ? Json(json::toStd(*key)) : Json(nullptr);
    entry["success"] = !error.has_value();
    entry["error"] = error ? Json(json::toStd(*error)) : Json(nullptr);
    return entry;
}

} // namespace

UploadFileService::UploadFileService()
    : FixedTool(QStringLiteral("uploadFile"), {QStringLiteral("upload_file"), QStringLiteral("file_upload")},
                kDefinition)
{}

std::shared_ptr<UploadFileService> UploadFileService::instance()
{
    static const std::shared_ptr<UploadFileService> tool(new UploadFileService());
    return tool;
}

QString UploadFileService::fileNameOf(const QString &path)
{
    // Trailing slashes go first: "/a/b/" gives "b"; "/" stays "/" and gives an empty name.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString UploadFileService::fileSuffixOf(const QString &fileName)
{
    // A leading dot (".bashrc") starts no extension.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The text after the last dot: "report.tar.gz" gives "gz", "notes." gives an empty suffix.
    return dot <= 0 ? QString() : fileName.mid(dot + 1);
}

UploadFileService::Arguments UploadFileService::readArguments(const Json &arguments)
{
    QStringList paths;
    // A filePaths that is absent or not an array yields no paths and fails just below; blank
    // entries are dropped.
    if (const Json *list = json::find(arguments, "filePaths"); list && list->is_array()) {
        for (const Json &element : *list) {
            const QString path = json::text(element).trimmed();
            if (!path.isEmpty())
                paths << path;
        }
    }
    if (paths.isEmpty())
        throw McpInvalidArgument("filePaths is required and must be a non-empty list");
    // A business type of the wrong kind throws from trimmedTextArgument; blank or absent throws
    // here.
    const QString businessType = mcptool::trimmedTextArgument(arguments, "businessType");
    if (businessType.isEmpty())
        throw McpInvalidArgument("businessType is required");
    return {paths, businessType};
}

QCoro::Task<Json> UploadFileService::execute(Json arguments)
{
    const Arguments read = readArguments(arguments);
    const QStringList &paths = read.paths;
    const QString &businessType = read.businessType;
    // The upload folder is the business type under a fixed root: "contract" gives
    // "orvanta/contract".
    const QString folderName = QStringLiteral("orvanta/") + businessType;

    Json files = Json::array();
    bool allSuccess = true;
    // Strictly one after another.
    for (const QString &path : paths) {
        // Each upload is awaited before the next starts, and entries keep the order of the paths.
        Json entry = co_await uploadOne(path, businessType, folderName);
        // One failed entry makes allSuccess false for good, yet later paths are still uploaded.
        allSuccess = allSuccess && entry.at("success").get<bool>();
        files.push_back(std::move(entry));
    }
    Json structured = Json::object();
    structured["businessType"] = json::toStd(businessType);
    structured["allSuccess"] = allSuccess;
    structured["files"] = std::move(files);
    // The text is the structured object itself, and isError is true when any file failed.
    co_return mcptool::structuredResult(structured, !allSuccess);
}

QCoro::Task<Json> UploadFileService::uploadOne(QString path, QString businessType, QString folderName)
{
    const QString fileName = fileNameOf(path);
    const QString suffix = fileSuffixOf(fileName);
    // A missing path gets its own message before any open is tried.
    if (!QFileInfo::exists(path))
        co_return fileEntry(path, fileName, suffix, std::nullopt, QStringLiteral("File not found: ") + path);
    try {
        MultipartForm form;
        form.addField(QStringLiteral("businessType"), businessType);
        form.addField(QStringLiteral("folderName"), folderName);
        // Opened after the text fields are added; the form holds the shared file, which stays open
        // until the upload ends.
        const OpenedFile opened = openRegularFile(path);
        form.addFile(QStringLiteral("file"), fileName, opened.file, opened.size);
        const Json answer = co_await Request::instance().upload(std::move(form));
        // The storage key is the answer's "data" text; empty counts as a failure.
        const QString key = json::textAt(answer, "data");
        if (key.isEmpty()) {
            const Json *msg = json::find(answer, "msg");
            // The server's "msg" becomes the error when present and not null; otherwise a fixed
            // message is used.
            throw std::runtime_error(
                json::toStd(msg && !msg->is_null() ? json::text(*msg) : QStringLiteral("上传失败：未返回文件 key")));
        }
        co_return fileEntry(path, fileName, suffix, key, std::nullopt);
    } catch (const UploadSourceChanged &) {
        co_return fileEntry(path, fileName, suffix, std::nullopt,
                            QStringLiteral("File changed while uploading: ") + path);
    } catch (const std::exception &e) {
        co_return fileEntry(path, fileName, suffix, std::nullopt, QString::fromUtf8(e.what()));
    }
}
