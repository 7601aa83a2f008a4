/*
 * Shows the chat's file tree as one of four stacked pages (a loading spinner, an error note, an
 * empty-folder note or the row list), picked by render from chatFileTreeProvider's state each time
 * it changes. Rows come from flattening the tree into a keyed list model with the path as key,
 * drawn by FileTreeDelegate. Mouse releases on the list's viewport are caught by the event filter:
 * a left click toggles a folder or hands a file to the open callback, and a right click opens a
 * one-entry menu that reveals the row's folder in the desktop file manager.
 */
#include "features/chat/ui/files/file_tree_view.h"

#include "core/platform/desktop_opener.h"
#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/chat/providers/chat_file_tree.h"
#include "features/chat/ui/files/file_tree_delegate.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int kSpinnerSize = 20;
constexpr int kEmptyIconSize = 40;
constexpr int kEmptySpace = 40;

// Shared look of the error and empty notes: body font, grey, centred.
QLabel *noteLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    ui::setTextRole(label, {theme::font::ui(theme::font::kBody), theme::palette::greyNote});
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A page that keeps `content` centred at the top with `space` above and below.
QWidget *centredPage(QWidget *content, int space, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    // The margin puts space above and below, and the stretch holds the content at the top of the
    // page.
    column->setContentsMargins(0, space, 0, space);
    column->addWidget(content, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

FileTreeView::FileTreeView(FileOpen onFileOpen, QWidget *parent) : QWidget(parent), m_onFileOpen(std::move(onFileOpen))
{
    setObjectName(QStringLiteral("fileTreeView"));
    m_stack = new QStackedLayout(this);

    auto *spinner = new ui::Spinner(kSpinnerSize);
    spinner->setObjectName(QStringLiteral("fileTreeSpinner"));
    m_loading = centredPage(spinner, 16, this);

    m_error = noteLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("fileTreeError"));
    m_error->setWordWrap(true);
    auto *errorPage = centredPage(m_error, 16, this);

    auto *emptyBox = new QWidget(this);
    auto *emptyColumn = new QVBoxLayout(emptyBox);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(8);
    auto *emptyIcon = new QLabel(emptyBox);
    emptyIcon->setPixmap(
        ui::iconPixmap("folder_open_outlined"_icon, theme::palette::borderStrong, kEmptyIconSize, devicePixelRatioF()));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto *emptyText = noteLabel(QStringLiteral("空目录"), emptyBox);
    emptyText->setObjectName(QStringLiteral("fileTreeEmpty"));
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    m_empty = centredPage(emptyBox, kEmptySpace, this);

    // The path is the row key; rowOf looks rows up by it.
    m_model = new FileTreeListModel([](const FileTreeRow &row) { return row.path; }, this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("fileTreeList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FileTreeDelegate(m_model, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->viewport()->installEventFilter(this);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    // Page indexes: 0 loading, 1 error, 2 empty, 3 rows. render and shown depend on this order.
    m_stack->addWidget(m_loading);
    m_stack->addWidget(errorPage);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);

    watch(chatFileTreeProvider, this, [this] { render(); });
}

void FileTreeView::render()
{
    const AsyncValue<QList<FileTreeNode>> &tree = chatFileTreeProvider().state();
    // An error wins over any data held. Without a user-facing message, the standard retry-later
    // text is shown.
    if (tree.error) {
        m_error->setText(QStringLiteral("加载失败: ") + tree.userError.value_or(user_failure::kRetryLater));
        m_stack->setCurrentIndex(1);
        return;
    }
    // Neither an error nor data: still loading.
    if (!tree.data) {
        m_stack->setCurrentIndex(0);
        return;
    }
    m_model->setItems(flattenFileTree(*tree.data));
    // Only an empty top level counts as empty; any node at all shows the list.
    m_stack->setCurrentIndex(tree.data->isEmpty() ? 2 : 3);
}

FileTreeView::Shown FileTreeView::shown() const
{
    // Maps the page index back to a state; the default case stands for page 3.
    switch (m_stack->currentIndex()) {
    case 0:
        return Shown::loading;
    case 1:
        return Shown::error;
    case 2:
        return Shown::empty;
    default:
        return Shown::rows;
    }
}

QString FileTreeView::errorText() const { return m_error->text(); }

const std::vector<FileTreeRow> &FileTreeView::rows() const { return m_model->items(); }

// Preferred size of 180 x 200 for the layout.
QSize FileTreeView::sizeHint() const { return QSize(180, 200); }

void FileTreeView::activateRow(int row)
{
    // Out-of-range rows are ignored.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy keeps the path and name valid even if the model's items are replaced during the calls
    // below.
    const FileTreeRow entry = m_model->item(row);
    // Folders toggle their expansion; files are handed on only when an open callback was given.
    if (entry.isDirectory)
        chatFileTreeProvider().toggleExpand(entry.path);
    else if (m_onFileOpen)
        m_onFileOpen(entry.path, entry.name);
}

void FileTreeView::revealRow(int row)
{
    // Out-of-range rows are ignored, including a row index that no longer fits after the menu was
    // open.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Whether the file manager came up is not reported.
    (void)DesktopOpener::openPath(folderToReveal(m_model->item(row)));
}

bool FileTreeView::eventFilter(QObject *watched, QEvent *event)
{
    // Only releases on the viewport are caught. A release on a row with the left or right button
    // returns true, so the list does not handle it as well; anything else falls through.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            if (mouse->button() == Qt::LeftButton) {
                activateRow(index.row());
                return true;
            }
            if (mouse->button() == Qt::RightButton) {
                // The menu is asynchronous, so it is detached and the filter returns at once.
                async::detach(showRowMenu(index.row(), mouse->globalPosition().toPoint()),
                              QStringLiteral("[FileTree] menu"));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> FileTreeView::showRowMenu(int row, QPoint globalPos)
{
    QPointer<FileTreeView> self(this);
    // The key is kept because row indexes may shift while the menu is open; it finds the row again
    // afterwards.
    const QString key = m_model->keyAt(row);
    auto *menu = new ui::PopupMenu(this);
    menu->setObjectName(QStringLiteral("fileTreeMenu"));
    menu->addEntry(QStringLiteral("打开文件夹"), 1, "folder_open_outlined"_icon);
    auto opening = ui::openMenu(menu, globalPos);
    const auto chosen = co_await std::move(opening);
    // Stops if the view is gone or the menu closed without a choice; the menu has one entry, so
    // any answer means reveal.
    if (!self || !chosen.answered())
        co_return;
    // The tree may have changed while the menu was open: find the row again.
    self->revealRow(self->m_model->rowOf(key));
}
