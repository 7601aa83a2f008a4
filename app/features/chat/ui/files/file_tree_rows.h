#pragma once
// The file tree as the view draws it: one row per visible entry, in order,
// with its depth, and the icon of a file by its extension.
#include "features/chat/providers/chat_file_tree.h"
#include "ui/look/icon_name.h"

#include <QString>
#include <vector>

struct FileTreeRow {
    QString name;
    QString path;
    bool isDirectory = false;
    bool isExpanded = false;
    int depth = 0; // 0 for the workspace folder's own entries

    bool operator==(const FileTreeRow &) const = default;
};

// The nodes in list order, each expanded folder followed by its children one
// level deeper.
std::vector<FileTreeRow> flattenFileTree(const QList<FileTreeNode> &nodes);

// The icon of a file by the lower-cased part after the last "." of its name
// (source, script, data, article, settings, image, PDF, document, table,
// slides, archive, video, audio; any other or none: a generic file).
ui::IconName fileTypeIcon(const QString &name);

// A folder's icon: open while expanded.
ui::IconName folderIcon(bool expanded);

// The folder "打开文件夹" shows for a row: the folder itself, or a file's parent.
QString folderToReveal(const FileTreeRow &row);
