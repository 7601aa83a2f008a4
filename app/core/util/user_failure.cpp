/*
 * Turns a failure into the Chinese text a user reads. The file helpers and errno mapping pick from
 * the shared advice constants. userFailureText rethrows an exception_ptr and chooses a text by the
 * exception's type, using forErrno for system errors. forRead and forWrite inspect a QFileDevice
 * after a failed open, read or write. loggedUserFailureText logs the technical text first and then
 * does the same lookup.
 */
#include "core/util/user_failure.h"

#include "core/logging/app_logger.h"
#include "core/network/request_errors.h"
#include "core/util/exception_text.h"

#include <QFileDevice>
#include <QFileInfo>
#include <cerrno>
#include <system_error>

namespace user_failure {

QString forErrno(int error)
{
    // Several errno values share one text; for example EDQUOT (quota exceeded) reads as a full
    // disk, and any value not listed here, 0 included, gives kRetryLater.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return kNoPermission;
    case ENOENT:
        return kFileMissing;
    default:
        return kRetryLater;
    }
}

QString forRead(const QFileDevice &file)
{
    // This is checked before the file info because a resource error is not a missing or unreadable
    // file, so the existence tests below would mislead.
    if (file.error() == QFileDevice::ResourceError)
        return kRetryLater;
    const QFileInfo info(file.fileName());
    if (!info.exists())
        return kFileMissing;
    if (!info.isReadable())
        return kNoPermission;
    return QStringLiteral("文件无法读取，请确认文件完好后重试");
}

QString forWrite(const QFileDevice &file)
{
    // Qt reports a full disk (ENOSPC) as a resource error.
    if (file.error() == QFileDevice::ResourceError)
        return kDiskFull;
    const QFileInfo info(file.fileName());
    // The containing folder is tested as well, because writing a file that does not exist yet
    // needs a writable folder.
    if (file.error() == QFileDevice::PermissionsError || !QFileInfo(info.absolutePath()).isWritable() ||
        (info.exists() && !info.isWritable()))
        return kNoPermission;
    return kRetryLater;
}

} // namespace user_failure

QString userFailureText(const std::exception_ptr &error)
{
    using namespace user_failure;
    try {
        // The handlers are tried in order, so a UserFacingError, and any subclass such as
        // UnsupportedOperation, keeps its own text before the broader std::system_error and
        // catch-all cases.
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.userText;
    } catch (const RequestException &e) {
        // The service's "msg" (or the program's own text) is written for users.
        return e.message.trimmed().isEmpty() ? kRetryLater : e.message;
    } catch (const HttpClientException &e) {
        switch (e.kind) {
        case HttpClientException::Kind::ConnectionError:
            return kNetworkDown;
        case HttpClientException::Kind::Timeout:
            return kNetworkTimeout;
        // For example, status 503 gives kServiceUnavailable, while status 403 or 0 passes the
        // exception's own message through.
        case HttpClientException::Kind::BadResponse:
            // A status of the service's is not the user's to read; the
            // refused login (403) and the program's own checks are.
            return e.statusCode > 0 && e.statusCode != 403 ? kServiceUnavailable : e.message;
        }
        // Reached only for a kind the switch does not list.
        return kRetryLater;
    } catch (const std::system_error &e) {
        // Only these two categories carry errno-style values; a code from any other category gives
        // kRetryLater.
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
            return forErrno(e.code().value());
        return kRetryLater;
    } catch (...) {
        return kRetryLater;
    }
}

QString loggedUserFailureText(const QString &logLine, const std::exception_ptr &error)
{
    AppLogger::warning(logLine, exceptionText(error));
    return userFailureText(error);
}
