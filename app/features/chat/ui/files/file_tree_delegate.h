#pragma once
// Paints the file tree's rows: indentation by depth, the folder arrow, the
// entry's icon and its name cut with an ellipsis, a light grey hover.
#include "features/chat/ui/files/file_tree_rows.h"
#include "ui/lists/keyed_list_model.h"

#include <QStyledItemDelegate>

using FileTreeListModel = ui::KeyedListModel<FileTreeRow>;

class FileTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FileTreeDelegate(const FileTreeListModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Left edge of a row's content at `depth`.
    static int indentation(int depth);

private:
    const FileTreeListModel *m_model;
};
