/*
 * Right sidebar state: visibility, tab, width, the opened preview files and which one is active.
 * It also does the index arithmetic that keeps the active preview on a valid entry after a close.
 */
#include "features/chat/providers/right_sidebar_state.h"

void OpenedFilesNotifier::openFile(const QString &path, const QString &name)
{
    // Opening a path that is already listed leaves the list and its order unchanged.
    for (const OpenedFilePreview &file : value())
        if (file.path == path)
            return;
    QList<OpenedFilePreview> next = value();
    next << OpenedFilePreview{path, name};
    set(next);
}

void OpenedFilesNotifier::closeFile(const QString &path)
{
    QList<OpenedFilePreview> next = value();
    next.removeIf([&path](const OpenedFilePreview &file) { return file.path == path; });
    set(next);
}

void OpenedFilesNotifier::closeAll() { set({}); }

ORVANTA_PROVIDER(StateProvider<bool>, rightSidebarVisibleProvider, true)
ORVANTA_PROVIDER(StateProvider<RightSidebarTab>, rightSidebarTabProvider, RightSidebarTab::workspace)
ORVANTA_PROVIDER(StateProvider<double>, rightSidebarWidthProvider, kRightSidebarDefaultWidth)
ORVANTA_PROVIDER(StateProvider<std::optional<int>>, activePreviewFileIndexProvider)
ORVANTA_PROVIDER(OpenedFilesNotifier, openedFilesProvider)

std::optional<int> activePreviewIndexAfterClosing(int closed, int count, std::optional<int> active)
{
    if (!active)
        return std::nullopt;
    if (closed == *active) {
        if (count == 1)
            return std::nullopt;
        // Closing the active file activates the one that slid into its place, or the new last one:
        // closing 2 of 3 with 2 active gives 1.
        return closed < count - 1 ? closed : count - 2;
    }
    if (closed > *active)
        return active;
    // A close before the active file shifts it down one: closing 0 with 2 active gives 1.
    return *active - 1;
}

std::optional<int> effectiveActivePreviewIndex(std::optional<int> active, int count)
{
    if (!active || *active < 0 || *active >= count)
        return std::nullopt;
    return active;
}
