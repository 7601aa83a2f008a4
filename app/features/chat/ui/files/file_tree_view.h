#pragma once
// The file tree of the open session's workspace folder (chatFileTreeProvider):
// a spinner while it loads, "加载失败: …" on an error, "空目录" for an empty
// folder, otherwise one row per visible entry. A tap on a folder expands or
// collapses it, a tap on a file hands it to `onFileOpen`; a right click offers
// "打开文件夹".
#include "features/chat/ui/files/file_tree_rows.h"

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class FileTreeDelegate;
class QLabel;
class QListView;
class QStackedLayout;
namespace ui {
template <typename Item>
class KeyedListModel;
}

class FileTreeView : public QWidget {
    Q_OBJECT
public:
    using FileOpen = std::function<void(const QString &path, const QString &name)>;

    explicit FileTreeView(FileOpen onFileOpen, QWidget *parent = nullptr);

    enum class Shown {
        loading,
        error,
        empty,
        rows
    };
    Shown shown() const;
    QString errorText() const;
    QListView *list() const { return m_list; }
    const std::vector<FileTreeRow> &rows() const;

    // A tap on the row: a folder toggles, a file opens.
    void activateRow(int row);
    // "打开文件夹" of the row: the folder, or the file's parent, in the file manager.
    void revealRow(int row);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    QCoro::Task<> showRowMenu(int row, QPoint globalPos);

    FileOpen m_onFileOpen;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_empty = nullptr;
    QListView *m_list = nullptr;
    ui::KeyedListModel<FileTreeRow> *m_model = nullptr;
};
