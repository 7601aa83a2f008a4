#pragma once
// Opening the files that result cards name: a document with the desktop's
// default application, or its folder in the file manager with the file
// selected (the file manager's D-Bus call; where no file manager answers it,
// the parent folder is opened). Paths from the agent are opened only as
// absolute local paths, never as addresses or command text.
#include <QString>
#include <QUrl>
#include <functional>

namespace result_card_files {

// The snack bar texts.
inline const QString kFileMissing = QStringLiteral("文件不存在或已被移动");
inline const QString kCannotOpenFile = QStringLiteral("无法打开文件");
inline const QString kCannotOpenFolder = QStringLiteral("无法打开文件夹");

// An absolute path stays; a relative one is joined onto the workspace folder;
// then repeated separators and "." / ".." segments are folded.
QString resolvePath(const QString &raw, const QString &workspaceDir);
QString baseName(const QString &path);
// A regular file at an absolute path.
bool fileExists(const QString &path);

// Opens the file with its default application; the failure's snack text, or
// empty when the opener took it.
QString openFile(const QString &path);
// Shows the file in the file manager (no existence check); `onFailure` gets
// the snack text when nothing could be opened, possibly later.
void revealFile(const QString &path, std::function<void(const QString &)> onFailure);

// Tests see the addresses instead of the desktop's opener.
void setUrlOpenerForTesting(std::function<bool(const QUrl &)> opener);

} // namespace result_card_files
