/*
 * Sends a tree file either to the desktop opener or into the preview tabs, keeps the active
 * preview index pointing at the right tab as tabs open, close or are picked, and clamps the two
 * drag widths. Each action's provider writes sit inside one ProviderBatch.
 */
#include "features/chat/controllers/right_sidebar_actions.h"

#include "core/platform/desktop_opener.h"
#include "core/state/provider.h"
#include "features/chat/providers/right_sidebar_state.h"

#include <QStringList>
#include <algorithm>

bool opensWithDefaultApplication(const QString &name)
{
    // Matched as suffixes of the lower-cased name, so "Report.PDF" matches.
    static const QStringList extensions{
        QStringLiteral(".pdf"),  QStringLiteral(".html"), QStringLiteral(".htm"),  QStringLiteral(".svg"),
        QStringLiteral(".doc"),  QStringLiteral(".docx"), QStringLiteral(".xls"),  QStringLiteral(".xlsx"),
        QStringLiteral(".ppt"),  QStringLiteral(".pptx"), QStringLiteral(".zip"),  QStringLiteral(".rar"),
        QStringLiteral(".7z"),   QStringLiteral(".tar"),  QStringLiteral(".gz"),   QStringLiteral(".exe"),
        QStringLiteral(".dll"),  QStringLiteral(".msi"),  QStringLiteral(".bin"),  QStringLiteral(".iso"),
        QStringLiteral(".mp4"),  QStringLiteral(".mov"),  QStringLiteral(".avi"),  QStringLiteral(".mkv"),
        QStringLiteral(".webm"), QStringLiteral(".flv"),  QStringLiteral(".wmv"),  QStringLiteral(".mp3"),
        QStringLiteral(".wav"),  QStringLiteral(".aac"),  QStringLiteral(".flac"), QStringLiteral(".ogg"),
        QStringLiteral(".wma"),  QStringLiteral(".m4a"),
    };
    const QString lower = name.toLower();
    return std::any_of(extensions.cbegin(), extensions.cend(),
                       [&lower](const QString &e) { return lower.endsWith(e); });
}

WorkspaceFileOpening openWorkspaceFile(const QString &path, const QString &name)
{
    if (opensWithDefaultApplication(name))
        return DesktopOpener::openPath(path) ? WorkspaceFileOpening::external : WorkspaceFileOpening::externalFailed;
    // The file list change and the active index change happen within the same batch.
    const ProviderBatch step;
    openedFilesProvider().openFile(path, name);
    // The tab is looked up by path after opening, so an already open file is found at its existing
    // position; no match leaves the active index alone.
    const QList<OpenedFilePreview> &files = openedFilesProvider().value();
    for (int i = 0; i < files.size(); ++i) {
        if (files.at(i).path == path) {
            activePreviewFileIndexProvider().set(i);
            break;
        }
    }
    return WorkspaceFileOpening::preview;
}

void closePreviewTab(int index)
{
    // Copied before closing, so index, size and path all describe the tabs as they were.
    const QList<OpenedFilePreview> files = openedFilesProvider().value();
    if (index < 0 || index >= files.size())
        return;
    // The active tab is resolved before the close, since the next index is derived from the old
    // count.
    const std::optional<int> active =
        effectiveActivePreviewIndex(activePreviewFileIndexProvider().value(), int(files.size()));
    const ProviderBatch step;
    openedFilesProvider().closeFile(files.at(index).path);
    activePreviewFileIndexProvider().set(activePreviewIndexAfterClosing(index, int(files.size()), active));
}

void activatePreviewTab(int index)
{
    // Indices outside the tabs are ignored.
    if (index >= 0 && index < openedFilesProvider().value().size())
        activePreviewFileIndexProvider().set(index);
}

double sidebarWidthAfterDrag(double width, double dx)
{
    // dx is subtracted because the edge is on the left: width 400 with dx -50 gives 450; dx 200
    // gives 200, clamped up to the minimum.
    return std::clamp(width - dx, kRightSidebarMinWidth, kRightSidebarMaxWidth);
}

double sidebarShownWidth(double dragged, double available, double contentMinimum)
{
    // Example: dragged 600 on a page 1000 wide with a 600 minimum gives min(600, 400) = 400; on a
    // page 700 wide it gives 100, raised to the minimum, so the minimum wins even when the page is
    // too narrow.
    return std::max(kRightSidebarMinWidth, std::min(dragged, available - contentMinimum));
}

double treeColumnWidthAfterDrag(double width, double dx)
{
    // Here dx is added: moving the divider right by 50 takes 180 to 230.
    return std::clamp(width + dx, kTreeColumnMinWidth, kTreeColumnMaxWidth);
}
