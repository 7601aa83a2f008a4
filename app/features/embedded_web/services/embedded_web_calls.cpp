/*
 * Turns the arguments of a page's bridge calls into typed requests and carries out two effects:
 * passing an expired login to `Request`'s unauthorized handling, and writing downloaded bytes to
 * disk.
 */
#include "features/embedded_web/services/embedded_web_calls.h"

#include "core/logging/app_logger.h"
#include "core/network/request.h"

#include <QSaveFile>

namespace embedded_web {
namespace {

// Numbers as they are, texts parsed as numbers, anything else 0.
double coordinate(const Json &object, const char *key)
{
    // A missing key gives 0. A string is trimmed and then parsed, so " 12.5 " gives 12.5 and "abc"
    // gives 0; other types such as booleans also give 0.
    const Json *value = json::find(object, key);
    if (!value)
        return 0;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        const double parsed = json::toQString(value->get<std::string>()).trimmed().toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

} // namespace

std::optional<DownloadRequest> DownloadRequest::fromArgument(const Json &argument)
{
    if (!argument.is_object())
        return std::nullopt;
    DownloadRequest request;
    request.filename = json::textAt(argument, "filename").trimmed();
    request.data = json::textAt(argument, "data");
    // The filename is trimmed before this test, so a name of only spaces, like an empty name or
    // empty data, yields no request.
    if (request.filename.isEmpty() || request.data.isEmpty())
        return std::nullopt;
    return request;
}

QString DownloadRequest::suggestedName() const
{
    // Both separators: a name made on another system may carry either.
    QString name = filename;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Example: "C:\docs\a.pdf" becomes "C:/docs/a.pdf" and then "a.pdf"; a name ending in a
    // separator gives an empty name.
    return name.section(QLatin1Char('/'), -1).trimmed();
}

std::optional<QByteArray> DownloadRequest::bytes() const
{
    // With the abort option, any invalid character fails the whole decode instead of returning
    // partial bytes; whitespace around the data is trimmed first.
    const auto decoded =
        QByteArray::fromBase64Encoding(data.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<ContextMenuRequest> ContextMenuRequest::fromArgument(const Json &argument)
{
    if (!argument.is_object())
        return std::nullopt;
    ContextMenuRequest request;
    request.x = coordinate(argument, "x");
    request.y = coordinate(argument, "y");
    request.selectedText = json::textAt(argument, "selectedText");
    const Json *editable = json::find(argument, "isEditable");
    // Only a JSON boolean true counts as editable; the string "true" or a missing key gives false.
    request.editable = editable && editable->is_boolean() && editable->get<bool>();
    return request;
}

void reportAuthExpired()
{
    AppLogger::debug(QStringLiteral("[EmbeddedWeb] 网页报告登录已过期"));
    Request::instance().triggerUnauthorized();
}

bool writeDownloadedFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // `QSaveFile` replaces the target only on `commit()`, so a failed open, a short write or a
    // failed commit leaves an existing file at `path` unchanged; the error text is filled in only
    // when `error` is non-null.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace embedded_web
