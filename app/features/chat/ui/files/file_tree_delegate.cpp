/*
 * Paints every file tree row from the model's FileTreeRow rather than from the index's data. Each
 * row gets a rounded hover fill, then from left to right the indent, an arrow slot, an icon and
 * the elided name. All rows share one fixed height, which suits the list's uniform item sizes.
 */
#include "features/chat/ui/files/file_tree_delegate.h"

#include "ui/look/icons.h"
#include "ui/look/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kIndentStart = 8;
constexpr int kIndentStep = 16;
constexpr int kRightPadding = 8;
constexpr int kArrowSlot = 16;
constexpr int kArrowSize = 16;
constexpr int kIconGap = 4;
} // namespace

FileTreeDelegate::FileTreeDelegate(const FileTreeListModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{}

// Depth 0 starts 8 px in and each level adds 16: depth 2 starts at 40.
int FileTreeDelegate::indentation(int depth) { return kIndentStart + kIndentStep * depth; }

QSize FileTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), theme::chat::kTreeRowHeight);
}

void FileTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Indexes past the model's rows paint nothing, so no item is read out of range.
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const FileTreeRow &row = m_model->item(index.row());
    // The state is saved so the antialiasing, font and pen set here do not leak to the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box), theme::metrics::kRadiusSmall, theme::metrics::kRadiusSmall);
        painter->fillPath(path, QColor(theme::chat::rowHover));
    }
    int x = box.left() + indentation(row.depth);
    const int midY = box.top() + box.height() / 2;
    // Only folders draw an arrow, but the slot is skipped for files too, so icons at the same
    // depth line up.
    if (row.isDirectory) {
        ui::paintIcon(*painter, row.isExpanded ? "keyboard_arrow_down"_icon : "keyboard_arrow_right"_icon,
                      theme::chat::fileIcon, QRectF(x, midY - kArrowSize / 2, kArrowSize, kArrowSize));
    }
    x += kArrowSlot;
    const int icon = theme::metrics::kIconSmall;
    ui::paintIcon(*painter, row.isDirectory ? folderIcon(row.isExpanded) : fileTypeIcon(row.name),
                  row.isDirectory ? theme::chat::folderIcon : theme::chat::fileIcon,
                  QRectF(x, midY - icon / 2.0, icon, icon));
    // The two extra pixels widen the gap between the icon and the name.
    x += icon + kIconGap + 2;
    const QFont font = theme::font::ui(theme::font::kSmall);
    const QFontMetrics fm(font);
    // Clamped at 0 so a very narrow row elides the name to nothing rather than taking a negative
    // width.
    const int available = qMax(0, box.right() - kRightPadding - x);
    painter->setFont(font);
    painter->setPen(QColor(theme::chat::fileName));
    painter->drawText(QRect(x, box.top(), available, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      fm.elidedText(row.name, Qt::ElideRight, available));
    painter->restore();
}
