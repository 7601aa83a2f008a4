#pragma once
// What a user reads about a failure. Texts for users are Chinese and say what
// to do; a library's, the system's or the engine's own words (English, often
// technical) are for the log only.
#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

class QFileDevice;

// A failure whose cause the program knows in the user's terms: `userText`
// says it and what to do; what() keeps the technical cause for the log.
class UserFacingError : public std::runtime_error {
public:
    UserFacingError(const QString &userText, const std::string &cause) : std::runtime_error(cause), userText(userText)
    {}
    // A failure the program words for the user alone: its cause is the text.
    explicit UserFacingError(const QString &userText) : UserFacingError(userText, userText.toStdString()) {}
    QString userText;
};

namespace user_failure {
inline const QString kRetryLater = QStringLiteral("请稍后重试");
inline const QString kNetworkDown = QStringLiteral("网络连接失败，请检查网络后重试");
inline const QString kNetworkTimeout = QStringLiteral("网络连接超时，请检查网络后重试");
inline const QString kServiceUnavailable = QStringLiteral("服务暂时不可用，请稍后重试");
inline const QString kDiskFull = QStringLiteral("磁盘空间不足，请清理磁盘后重试");
inline const QString kNoPermission = QStringLiteral("没有读写权限，请检查文件和文件夹的权限后重试");
inline const QString kFileMissing = QStringLiteral("文件不存在或已被移动");

// The text for an errno value the user can act on (a full disk, a missing
// permission, a missing file), or kRetryLater.
QString forErrno(int error);
// The text for a file that could not be opened or read: missing, not
// readable, or else damaged.
QString forRead(const QFileDevice &file);
// The text for a file that could not be written: the disk full, the folder
// not writable, or kRetryLater.
QString forWrite(const QFileDevice &file);
} // namespace user_failure

// The text a user reads after an action's prefix ("删除案件失败："): the
// service's own message (a RequestException), a UserFacingError's text, the
// advice for a network or file-system cause, or kRetryLater when the failure
// says nothing the user can act on. Callers log the failure's own text.
QString userFailureText(const std::exception_ptr &error);
// Logs the warning `logLine` with the failure's own text, then gives the
// text the user reads.
QString loggedUserFailureText(const QString &logLine, const std::exception_ptr &error);
