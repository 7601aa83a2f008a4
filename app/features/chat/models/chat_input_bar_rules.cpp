/*
 * Stateless rules for the chat input bar: merging attachments under the cap, the counter text,
 * model and folder labels, the folder check, and which pickers fall back to icons when space runs
 * short.
 */
#include "features/chat/models/chat_input_bar_rules.h"

#include <QFileInfo>

namespace chat_input_bar {

AttachmentAppend appendAttachments(const QStringList &pending, const QStringList &paths)
{
    AttachmentAppend result;
    result.attachments = pending;
    QStringList cleaned;
    for (const QString &path : paths) {
        const QString trimmed = path.trimmed();
        if (!trimmed.isEmpty())
            cleaned << trimmed;
    }
    // Only blank paths were given: the pending list is returned with changed false.
    if (cleaned.isEmpty())
        return result;
    QStringList next = pending;
    bool duplicates = false;
    for (const QString &path : cleaned) {
        if (next.contains(path)) {
            duplicates = true;
            continue;
        }
        // At the cap the loop stops; the remaining paths are dropped without being checked.
        if (next.size() >= kMaxAttachments)
            break;
        next << path;
    }
    // Nothing was added (all duplicates, or already full): changed, duplicates and full all stay
    // false.
    if (next.size() == pending.size())
        return result;
    result.attachments = next;
    result.changed = true;
    result.duplicates = duplicates;
    result.full = next.size() >= kMaxAttachments;
    return result;
}

QString attachmentHeader(int count)
{
    return QStringLiteral("附件 ") + QString::number(count) + u'/' + QString::number(kMaxAttachments);
}

QString modelLabel(const QList<std::pair<QString, QString>> &idsAndNames, const QString &selectedId)
{
    if (selectedId.trimmed().isEmpty())
        return QStringLiteral("未选择模型");
    for (const auto &[id, name] : idsAndNames) {
        if (id == selectedId)
            return name.trimmed().isEmpty() ? id : name.trimmed();
    }
    return selectedId;
}

QString folderDisplayName(const QString &path)
{
    QString p = path.trimmed();
    // Sizes of 3 or less stop the chopping, so "C:\" keeps its slash; "/home/a/" becomes "/home/a"
    // and yields "a".
    while (p.size() > 3 && (p.endsWith(u'/') || p.endsWith(u'\\')))
        p.chop(1);
    const qsizetype cut = qMax(p.lastIndexOf(u'/'), p.lastIndexOf(u'\\'));
    const QString last = p.mid(cut + 1).trimmed();
    // For a root such as "C:\" the last part is empty, so the whole path is shown.
    return last.isEmpty() ? p : last;
}

bool isAccessibleFolder(const QString &path)
{
    const QString p = path.trimmed();
    if (p.isEmpty())
        return false;
    try {
        const QFileInfo info(p);
        return info.exists() && info.isDir();
    } catch (...) {
        return false;
    }
}

// Names are dropped from the rightmost picker first. Example: widths [100, 80, 60], gap 8, icon
// 30, available 200: needed is 256; the last picker goes to icon (226), then the middle one (176),
// and the loop stops, giving [false, true, true].
QList<bool> iconOnlyPickers(const QList<int> &namedWidths, int iconWidth, int gap, int available)
{
    QList<bool> iconOnly(namedWidths.size(), false);
    int needed = namedWidths.isEmpty() ? 0 : gap * int(namedWidths.size() - 1);
    for (const int width : namedWidths)
        needed += width;
    for (qsizetype i = namedWidths.size() - 1; i >= 0 && needed > available; --i) {
        // A picker no wider than its icon saves nothing, so it keeps its name.
        if (namedWidths[i] <= iconWidth)
            continue;
        iconOnly[i] = true;
        needed -= namedWidths[i] - iconWidth;
    }
    return iconOnly;
}

} // namespace chat_input_bar
