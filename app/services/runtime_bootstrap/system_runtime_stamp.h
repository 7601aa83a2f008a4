#pragma once
// What the search for the system's Python and Node found last time, with what
// it depended on: the PATH, the modification time of each of its folders (a
// program installed or removed there changes it) and the size and
// modification time of each program found. While none of that has changed the
// search is not run again (it starts up to four processes on every start).
// Kept in <base>/binaries/.cache/system_runtimes.json.
#include <QString>
#include <QStringList>
#include <optional>

struct SystemRuntimeFound {
    QString path;
    QString version;
};

class SystemRuntimeStamp {
public:
    // The current state of the PATH and of the programs found.
    static SystemRuntimeStamp take(const QString &pathVariable, const std::optional<SystemRuntimeFound> &python,
                                   const std::optional<SystemRuntimeFound> &node);

    // The stored result when its stamp still matches this machine; nothing
    // when missing, unreadable, malformed or out of date.
    static std::optional<SystemRuntimeStamp> loadValid(const QString &file, const QString &pathVariable);
    // Best effort: a stamp that cannot be written only means a search next time.
    void save(const QString &file) const;

    const std::optional<SystemRuntimeFound> &python() const { return m_python; }
    const std::optional<SystemRuntimeFound> &node() const { return m_node; }

private:
    struct FileState {
        QString path;
        qint64 modifiedMs = -1; // -1: missing
        qint64 size = -1;
        bool operator==(const FileState &) const = default;
    };
    static FileState stateOf(const QString &path);
    static QStringList pathFolders(const QString &pathVariable);

    QString m_pathVariable;
    QList<FileState> m_folders;
    std::optional<SystemRuntimeFound> m_python;
    std::optional<SystemRuntimeFound> m_node;
    QList<FileState> m_programs;
};
