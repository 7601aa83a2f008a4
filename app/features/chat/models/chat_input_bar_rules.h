#pragma once
// The rules of the chat input bar: pending attachments, the model picker's
// label, the working folder's name and check, and which pickers show their
// names.
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace chat_input_bar {

inline constexpr int kMaxAttachments = 10;
inline const QString kTooManyAttachments = QStringLiteral("最多可添加 10 个附件");
inline const QString kDuplicateAttachments = QStringLiteral("重复附件已自动忽略");

struct AttachmentAppend {
    QStringList attachments; // the new pending list
    bool changed = false;
    bool duplicates = false; // "重复附件已自动忽略"
    bool full = false;       // "最多可添加 10 个附件"
};
// Paths trimmed, blanks dropped; paths already pending are counted as
// duplicates; at most 10 files in all, in order. Nothing changes (and no
// message) when no new file was added.
AttachmentAppend appendAttachments(const QStringList &pending, const QStringList &paths);
// "附件 <n>/10"
QString attachmentHeader(int count);

// "未选择模型" without a selected id; else the selected option's name, or the
// id when the name is blank or no option has that id. `names` maps ids to names.
QString modelLabel(const QList<std::pair<QString, QString>> &idsAndNames, const QString &selectedId);

// The folder's last path segment ("/Users/me/cases/" → "cases"; "/" → "/").
QString folderDisplayName(const QString &path);
// An existing folder; any failure of the check counts as not accessible.
bool isAccessibleFolder(const QString &path);

// Which of the control row's pickers show their icon alone (true) rather
// than their names: none while every name fits in `available`, the width the
// row leaves them; else the last ones first, each folded to `iconWidth`,
// until the others fit. `namedWidths`: each shown picker's width with its
// name, in row order; `gap`: the space between two pickers.
QList<bool> iconOnlyPickers(const QList<int> &namedWidths, int iconWidth, int gap, int available);

} // namespace chat_input_bar
