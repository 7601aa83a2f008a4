/*
 * Lists the open session's workspace folder into a tree and keeps it current. build starts over
 * for a new folder. reloadTree relists the whole tree with the expanded folders, and toggleExpand
 * collapses in place or lists one folder. Listings run on the thread pool and are awaited as
 * coroutines. m_loadGeneration counts whole-tree listings and m_buildGeneration counts folders,
 * and a result carrying an older count is dropped.
 */
#include "features/chat/providers/chat_file_tree.h"

#include "core/logging/app_logger.h"
#include "features/chat/providers/session_workspace_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

FileTreeNode FileTreeNode::copyWith(QList<FileTreeNode> newChildren, std::optional<bool> expanded) const
{
    // The copy keeps name, path and kind; only the children change, and the expanded flag when one
    // is given.
    FileTreeNode copy = *this;
    copy.children = std::move(newChildren);
    if (expanded)
        copy.isExpanded = *expanded;
    return copy;
}

namespace filetree {

QList<FileTreeNode> listFolder(const QString &folder, bool fromExpansion)
{
    const QFileInfo info(folder);
    // A missing folder is not logged; only an existing entry that is not a readable directory is.
    if (!info.exists())
        return {};
    if (!info.isDir() || !info.isReadable()) {
        AppLogger::error((fromExpansion ? QStringLiteral("[FileTree] Failed to load directory sync: ")
                                        : QStringLiteral("[FileTree] Failed to load directory: ")) +
                         QStringLiteral("cannot list %1").arg(folder));
        return {};
    }
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<FileTreeNode> nodes;
    nodes.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        nodes << FileTreeNode{entry.fileName(), entry.filePath(), entry.isDir(), {}, false};
    // Folders come first, then names compared lower-cased. The sort is stable, so equal names keep
    // the listing's order: "B", "a/", "b" become "a/", then "B" and "b" as listed.
    std::stable_sort(nodes.begin(), nodes.end(), [](const FileTreeNode &a, const FileTreeNode &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return a.name.toLower() < b.name.toLower();
    });
    return nodes;
}

namespace {
QList<FileTreeNode> expandAgain(QList<FileTreeNode> nodes, const QSet<QString> &expanded)
{
    for (FileTreeNode &node : nodes)
        if (node.isDirectory && expanded.contains(node.path))
            node = node.copyWith(expandAgain(listFolder(node.path, true), expanded), true);
    return nodes;
}
} // namespace

QList<FileTreeNode> listTree(const QString &folder, const QSet<QString> &expanded)
{
    return expandAgain(listFolder(folder), expanded);
}

} // namespace filetree

namespace {

// The tree with the node at `path` replaced by `change(node)`; `found` tells
// whether a folder of that path was met.
QList<FileTreeNode> replaced(const QList<FileTreeNode> &nodes, const QString &path,
                             const std::function<FileTreeNode(const FileTreeNode &)> &change, bool &found)
{
    QList<FileTreeNode> out;
    out.reserve(nodes.size());
    for (const FileTreeNode &node : nodes) {
        if (node.isDirectory && node.path == path) {
            found = true;
            out << change(node);
        } else if (!node.children.isEmpty()) {
            out << node.copyWith(replaced(node.children, path, change, found));
        } else {
            out << node;
        }
    }
    return out;
}

const FileTreeNode *findFolder(const QList<FileTreeNode> &nodes, const QString &path)
{
    for (const FileTreeNode &node : nodes) {
        // A file whose path matches is passed over, so toggleExpand on a file does nothing.
        if (node.isDirectory && node.path == path)
            return &node;
        if (const FileTreeNode *inner = findFolder(node.children, path))
            return inner;
    }
    return nullptr;
}

} // namespace

ChatFileTreeNotifier::ChatFileTreeNotifier()
{
    // A change of workspace folder rebuilds only after the first state() read; before that,
    // nothing is listed.
    connect(&currentSessionWorkspaceDirProvider(), &ProviderBase::changed, this, [this] {
        if (m_started)
            build();
    });
}

ChatFileTreeNotifier::~ChatFileTreeNotifier() = default;

const AsyncValue<QList<FileTreeNode>> &ChatFileTreeNotifier::state()
{
    if (!m_started)
        build();
    return m_state;
}

void ChatFileTreeNotifier::build()
{
    m_started = true;
    // At most one watch at a time: the previous folder's goes first.
    delete m_watcher;
    m_watcher = nullptr;
    m_folder = currentSessionWorkspaceDirProvider().value();
    // Bumping the build count makes any expansion still listing for the old folder drop its
    // result.
    ++m_buildGeneration;
    watch(m_folder);
    // The old folder's entries are not shown under the new one while it lists.
    m_state.loading = true;
    m_state.data.reset();
    m_state.error.reset();
    m_state.userError.reset();
    notifyChanged();
    // A new folder shows every folder collapsed.
    async::detach(load(++m_loadGeneration, m_folder, {}, false), QStringLiteral("[FileTree] listing"));
}

void ChatFileTreeNotifier::watch(const QString &folder)
{
    // A missing folder or a non-directory gets no watch, so only a new build lists it again.
    if (!QFileInfo(folder).isDir())
        return;
    m_watcher = new QFileSystemWatcher(this);
    if (!m_watcher->addPath(folder)) {
        AppLogger::warning(QStringLiteral("[FileTree] Failed to start watch: ") + folder);
        delete m_watcher;
        m_watcher = nullptr;
        return;
    }
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path) {
        AppLogger::info(QStringLiteral("[FileTree] Watch event: modify ") + path);
        reloadTree();
    });
}

void ChatFileTreeNotifier::reloadTree()
{
    if (m_folder.isEmpty())
        return;
    async::detach(load(++m_loadGeneration, m_folder, m_expandedPaths, true), QStringLiteral("[FileTree] listing"));
}

QCoro::Task<> ChatFileTreeNotifier::load(quint64 generation, QString folder, QSet<QString> expanded,
                                         bool keepOldOnFailure)
{
    // The QPointer tells whether the notifier was destroyed while the listing ran; it is checked
    // after each co_await before members are touched.
    QPointer<ChatFileTreeNotifier> self(this);
    QList<FileTreeNode> tree;
    try {
        // QtConcurrent::run copies its arguments, so later edits to m_expandedPaths do not affect
        // this listing.
        QFuture<QList<FileTreeNode>> listing = QtConcurrent::run(filetree::listTree, folder, expanded);
        tree = co_await listing;
    } catch (const std::exception &e) {
        // A failed refresh keeps the tree that is shown. Only a failed build listing turns the
        // state into the error, and only if no newer listing has started.
        if (self && generation == self->m_loadGeneration && !keepOldOnFailure) {
            self->m_state.loading = false;
            self->m_state.error = QString::fromUtf8(e.what());
            self->m_state.userError = userFailureText(std::current_exception());
            self->notifyChanged();
        }
        co_return;
    }
    // A listing that an older folder or an older refresh asked for is dropped.
    if (!self || generation != self->m_loadGeneration)
        co_return;
    // A folder expanded or collapsed while a refresh listed: list again with it.
    if (keepOldOnFailure && self->m_expandedPaths != expanded) {
        // reloadTree takes a new count and the current set, so the listing just made is discarded.
        self->reloadTree();
        co_return;
    }
    self->publish(std::move(tree));
}

void ChatFileTreeNotifier::publish(QList<FileTreeNode> tree)
{
    m_state.loading = false;
    m_state.error.reset();
    m_state.userError.reset();
    m_state.data = std::move(tree);
    notifyChanged();
}

void ChatFileTreeNotifier::toggleExpand(const QString &path)
{
    // There is no tree to toggle before the first listing arrives or after an error.
    if (!m_state.data)
        return;
    const FileTreeNode *node = findFolder(*m_state.data, path);
    if (!node)
        return;
    if (node->isExpanded) {
        bool found = false;
        // Collapsing needs no listing: the children are dropped, the path is forgotten and the
        // tree is published at once.
        QList<FileTreeNode> next = replaced(
            *m_state.data, path, [](const FileTreeNode &n) { return n.copyWith({}, false); }, found);
        m_expandedPaths.remove(path);
        publish(std::move(next));
        return;
    }
    // The current build count goes with the request, so a listing that finishes after a folder
    // change is ignored.
    async::detach(expand(m_buildGeneration, path), QStringLiteral("[FileTree] listing"));
}

QCoro::Task<> ChatFileTreeNotifier::expand(quint64 buildGeneration, QString path)
{
    QPointer<ChatFileTreeNotifier> self(this);
    QList<FileTreeNode> children;
    try {
        const bool fromExpansion = true;
        QFuture<QList<FileTreeNode>> listing = QtConcurrent::run(filetree::listFolder, path, fromExpansion);
        children = co_await listing;
    } catch (const std::exception &e) {
        // The tree becomes that error until the next refresh or folder.
        if (self && buildGeneration == self->m_buildGeneration) {
            self->m_state.data.reset();
            self->m_state.error = QString::fromUtf8(e.what());
            self->m_state.userError = userFailureText(std::current_exception());
            self->notifyChanged();
        }
        co_return;
    }
    // A result is also dropped when the tree was cleared in the meantime, for example by a new
    // build or an error.
    if (!self || buildGeneration != self->m_buildGeneration || !self->m_state.data)
        co_return;
    bool found = false;
    QList<FileTreeNode> next = replaced(
        *self->m_state.data, path, [&children](const FileTreeNode &n) { return n.copyWith(children, true); }, found);
    // The folder left the tree while it listed, through a collapsed parent or a refresh without
    // it, so nothing is published or marked expanded.
    if (!found)
        co_return;
    self->m_expandedPaths.insert(path);
    self->publish(std::move(next));
}

ORVANTA_PROVIDER(ChatFileTreeNotifier, chatFileTreeProvider)
