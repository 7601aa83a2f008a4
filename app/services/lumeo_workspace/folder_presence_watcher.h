#pragma once
// Whether a folder is there, and word when that changes: the folder is
// deleted or moved away (itself or a folder above it), or comes back (made
// again, moved back, or a folder above it moved back).
//
// It watches the folders above the one it follows, not the folder itself:
// the system tells a folder's parent that it was deleted or moved, whereas
// the folder's own watch would wake on every file the user saves in it.
#include <QObject>
#include <QString>

class QFileSystemWatcher;

class FolderPresenceWatcher : public QObject {
    Q_OBJECT
public:
    explicit FolderPresenceWatcher(QObject *parent = nullptr);

    // Follows `folder` from now on (an absolute path); an empty text follows
    // nothing. Emits nothing for the change of folder itself.
    void follow(const QString &folder);
    QString folder() const { return m_folder; }
    bool isPresent() const { return m_present; }

    // Looks again without waiting for word from the system (which may have
    // no watch to spare): emits presenceChanged when the answer moved.
    void recheck();

Q_SIGNALS:
    void presenceChanged(bool present);

private:
    void watchAncestors();

    QFileSystemWatcher *m_watcher = nullptr;
    QString m_folder;
    bool m_present = false;
};
