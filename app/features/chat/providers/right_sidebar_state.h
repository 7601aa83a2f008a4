#pragma once
// The right sidebar's application-wide state: shown or not, its tab and
// width, and the files opened as preview tabs with the active one.
#include "core/state/provider.h"

#include <QList>
#include <QString>
#include <optional>

enum class RightSidebarTab {
    workspace,
    skillResult
};

struct OpenedFilePreview {
    QString path; // absolute; identifies the entry
    QString name; // shown on the tab

    bool operator==(const OpenedFilePreview &) const = default;
};

class OpenedFilesNotifier : public StateProvider<QList<OpenedFilePreview>> {
public:
    // Appends the file unless its path is already open.
    void openFile(const QString &path, const QString &name);
    // Removes every entry with this path.
    void closeFile(const QString &path);
    void closeAll();
};

inline constexpr double kRightSidebarDefaultWidth = 420;
inline constexpr double kRightSidebarMinWidth = 300;
inline constexpr double kRightSidebarMaxWidth = 900;

StateProvider<bool> &rightSidebarVisibleProvider();
StateProvider<RightSidebarTab> &rightSidebarTabProvider();
StateProvider<double> &rightSidebarWidthProvider();
StateProvider<std::optional<int>> &activePreviewFileIndexProvider();
OpenedFilesNotifier &openedFilesProvider();

// The active index after closing tab `closed` of `count` tabs while `active`
// was active: none stays none; the closed active tab hands over to the tab
// that moves into its place, or to the new last one; a tab before the active
// one shifts it down by one.
std::optional<int> activePreviewIndexAfterClosing(int closed, int count, std::optional<int> active);

// The active index as the sidebar uses it: none when outside 0..count-1.
std::optional<int> effectiveActivePreviewIndex(std::optional<int> active, int count);
