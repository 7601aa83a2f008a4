#pragma once
// The program's own files (the base folder with the databases and logs, the
// settings with the phone number) are the user's alone, whatever the umask:
// folders 0700, files 0600 (a file the user may run keeps that). Files the
// program only stores on the user's behalf (workspaces, exports) keep the
// modes the user's umask gives them.
#include <QString>
#include <functional>

namespace private_files {

// Makes `path` and the folders above it that are missing, each user-only.
bool makeFolder(const QString &path);

// Before opening a file of the program's own: an empty user-only file is
// made when there is none, a folder for it as makeFolder does; one that is
// there is closed to others, with its folder. Looks at the disk once per
// path and process.
bool prepareFile(const QString &path);

// Closes `root` and everything under it to other users: group and other
// bits go, the user's stay. Links are not followed, not even one swapped
// in while it walks; entries of another owner, and sockets and pipes, are
// left as they are.
void closeTree(const QString &root);

// At start: the base folder made, or closed to others at once (nothing in
// it can be reached by another user from then on).
void closeBaseFolder();
// Then, on a pool thread: everything in the base folder, and the settings'
// folder and files, closed to others (what earlier versions left open).
void closeEverythingInBackground();

// Runs between the look at an entry and the change of its mode, with the
// folder it is in (a handle) and its name there. Empty: nothing runs.
void setBeforeChangeForTesting(std::function<void(int folder, const char *name)> hook);

} // namespace private_files
