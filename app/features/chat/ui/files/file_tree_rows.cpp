/*
 * Turns the nested file tree into the flat rows the list view draws, and maps a file name to its
 * icon and a row to the folder to reveal. Flattening is depth-first: a folder's row comes right
 * before its children, and a collapsed folder's children are left out.
 */
#include "features/chat/ui/files/file_tree_rows.h"

#include <QFileInfo>

namespace {

void appendRows(const QList<FileTreeNode> &nodes, int depth, std::vector<FileTreeRow> &rows)
{
    for (const FileTreeNode &node : nodes) {
        rows.push_back(FileTreeRow{node.name, node.path, node.isDirectory, node.isExpanded, depth});
        // Children of a collapsed folder are skipped even if they are loaded. Example: [src
        // (expanded, child a.js), README.md] gives src at depth 0, a.js at 1 and README.md at 0.
        if (node.isDirectory && node.isExpanded)
            appendRows(node.children, depth + 1, rows);
    }
}

} // namespace

std::vector<FileTreeRow> flattenFileTree(const QList<FileTreeNode> &nodes)
{
    std::vector<FileTreeRow> rows;
    appendRows(nodes, 0, rows);
    return rows;
}

ui::IconName fileTypeIcon(const QString &name)
{
    // The extension is whatever follows the last dot: archive.tar.gz gives gz, a name without a
    // dot gives empty and so the generic icon.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    // Exact match against lower-case entries; the extension was lowered above.
    const auto is = [&ext](std::initializer_list<const char *> list) {
        for (const char *e : list)
            if (ext == QLatin1String(e))
                return true;
        return false;
    };
    if (is({"dart"}))
        return "code"_icon;
    if (is({"js", "ts", "jsx", "tsx"}))
        return "javascript"_icon;
    if (is({"json"}))
        return "data_object"_icon;
    if (is({"md"}))
        return "article_outlined"_icon;
    if (is({"yaml", "yml"}))
        return "settings_outlined"_icon;
    if (is({"png", "jpg", "jpeg", "gif", "svg", "webp"}))
        return "image_outlined"_icon;
    if (is({"pdf"}))
        return "picture_as_pdf_outlined"_icon;
    if (is({"doc", "docx", "odt"}))
        return "description_outlined"_icon;
    if (is({"xls", "xlsx", "ods"}))
        return "table_chart_outlined"_icon;
    if (is({"ppt", "pptx", "odp"}))
        return "slideshow_outlined"_icon;
    if (is({"zip", "tar", "gz", "rar"}))
        return "folder_zip_outlined"_icon;
    if (is({"mp4", "mov", "avi"}))
        return "video_file_outlined"_icon;
    if (is({"mp3", "wav", "aac"}))
        return "audio_file_outlined"_icon;
    return "insert_drive_file_outlined"_icon;
}

ui::IconName folderIcon(bool expanded) { return expanded ? "folder_open"_icon : "folder"_icon; }

QString folderToReveal(const FileTreeRow &row)
{
    // For a file, QFileInfo::absolutePath gives the folder that contains it.
    return row.isDirectory ? row.path : QFileInfo(row.path).absolutePath();
}
