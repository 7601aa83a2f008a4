#pragma once
// What the right sidebar does when the user opens a file from the tree, closes
// a preview tab or drags its edges; plain functions over the sidebar's state,
// so tests drive them without a window.
#include <QString>

enum class WorkspaceFileOpening {
    preview,        // a preview tab shows it and is active
    external,       // the desktop's default application was started
    externalFailed, // the default application could not be started
};

// Names ending (any case) in one of the document, archive, program and media
// extensions that the sidebar does not preview.
bool opensWithDefaultApplication(const QString &name);

// A file tapped in the tree: handed to the default application, or opened as a
// preview tab (an open path is not added twice) that becomes active.
WorkspaceFileOpening openWorkspaceFile(const QString &path, const QString &name);

// Closes the preview tab at `index`; the active tab follows
// activePreviewIndexAfterClosing. An index outside the tabs does nothing.
void closePreviewTab(int index);

// Makes the tab at `index` active.
void activatePreviewTab(int index);

inline constexpr double kTreeColumnDefaultWidth = 180;
inline constexpr double kTreeColumnMinWidth = 120;
inline constexpr double kTreeColumnMaxWidth = 360;

// The sidebar's width after its left edge moved by `dx` (leftwards widens),
// kept within 300..900.
double sidebarWidthAfterDrag(double width, double dx);
// The width the sidebar is shown at on a page `available` wide whose main
// column needs `contentMinimum`: the dragged width while both fit, narrower
// as the page narrows, never under the sidebar's 300 minimum.
double sidebarShownWidth(double dragged, double available, double contentMinimum);
// The tree column's width after the split divider moved by `dx`, kept within 120..360.
double treeColumnWidthAfterDrag(double width, double dx);
