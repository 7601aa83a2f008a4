/*
 * Makes a non-blank path absolute, then opens it through the test function when one is set, or as
 * a local-file URL through the desktop's handler.
 */
#include "core/platform/desktop_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
DesktopOpener::Opener &testOpener()
{
    static DesktopOpener::Opener opener;
    return opener;
}
} // namespace

bool DesktopOpener::openPath(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // An empty Opener tests false, so setting one back to {} restores the desktop.
    if (testOpener())
        return testOpener()(absolute);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
}

void DesktopOpener::setOpenerForTesting(Opener opener) { testOpener() = std::move(opener); }
