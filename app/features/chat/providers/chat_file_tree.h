#pragma once
// The file tree of the open session's workspace folder: the top-level entries
// with the folders the user expanded, kept current by a watch on the folder
// itself (not its subfolders). Folders are listed off the UI thread; a listing
// that comes back after the folder changed is dropped.
#include "core/state/provider.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QFileSystemWatcher;

struct FileTreeNode {
    QString name;
    QString path;
    bool isDirectory = false;
    QList<FileTreeNode> children; // empty unless expanded
    bool isExpanded = false;

    FileTreeNode copyWith(QList<FileTreeNode> newChildren, std::optional<bool> expanded = std::nullopt) const;
    bool operator==(const FileTreeNode &) const = default;
};

namespace filetree {
// The direct entries of a folder (links followed, hidden ones kept): folders
// first, then by lower-cased name. A missing folder gives an empty list; a
// folder that cannot be read is logged and gives an empty list.
QList<FileTreeNode> listFolder(const QString &folder, bool fromExpansion = false);
// The folder's entries with every folder in `expanded` that is reachable
// through expanded folders expanded again.
QList<FileTreeNode> listTree(const QString &folder, const QSet<QString> &expanded);
} // namespace filetree

class ChatFileTreeNotifier : public ProviderBase {
    Q_OBJECT
public:
    ChatFileTreeNotifier();
    ~ChatFileTreeNotifier() override;

    // The tree; the first read starts loading.
    const AsyncValue<QList<FileTreeNode>> &state();
    // Expands a collapsed folder (its children listed, all collapsed) or
    // collapses an expanded one (children dropped). Nothing for a file, an
    // unknown path or a tree that is not loaded.
    void toggleExpand(const QString &path);

    QString currentFolder() const { return m_folder; }
    const QSet<QString> &expandedPaths() const { return m_expandedPaths; }

private:
    void build();
    void reloadTree();
    void watch(const QString &folder);
    QCoro::Task<> load(quint64 generation, QString folder, QSet<QString> expanded, bool keepOldOnFailure);
    QCoro::Task<> expand(quint64 buildGeneration, QString path);
    void publish(QList<FileTreeNode> tree);

    AsyncValue<QList<FileTreeNode>> m_state;
    bool m_started = false;
    QString m_folder;
    QSet<QString> m_expandedPaths;
    QFileSystemWatcher *m_watcher = nullptr;
    quint64 m_buildGeneration = 0; // one per folder
    quint64 m_loadGeneration = 0;  // one per listing of the whole tree
};

ChatFileTreeNotifier &chatFileTreeProvider();
