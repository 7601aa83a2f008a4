#pragma once
// Opens files and folders with the desktop's default application: always an
// absolute local path handed to the desktop's opener, never a command line.
#include <QString>
#include <functional>

class DesktopOpener {
public:
    // Opens the file or folder; false when the opener could not be started.
    // A relative path is made absolute first; an empty path opens nothing.
    static bool openPath(const QString &path);

    // Tests record what would be opened instead; an empty function restores the desktop.
    using Opener = std::function<bool(const QString &absolutePath)>;
    static void setOpenerForTesting(Opener opener);
};
