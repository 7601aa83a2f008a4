#pragma once
// The detail of one skill, installed or previewed from the store: the back
// link, the name with its menu (open folder, uninstall), the version and
// source chips, the description and the markdown body in a scrolling card.
// The body is laid out only once the view is marked ready.
#include "features/skills/models/skill_entry.h"

#include <QWidget>
#include <optional>

class MarkdownView;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace ui {
class Chip;
class ElidedLabel;
class IconButton;
} // namespace ui

class SkillDetailView : public QWidget {
    Q_OBJECT
public:
    explicit SkillDetailView(QWidget *parent = nullptr);

    // Shows `entry`; the menu holds the actions allowed (none: no menu).
    void showEntry(const SkillEntry &entry, bool ready, bool canOpenFolder, bool canUninstall);
    const std::optional<SkillEntry> &entry() const { return m_entry; }

Q_SIGNALS:
    void backRequested();
    void openFolderRequested();
    void uninstallRequested();

private:
    void openMenu();

    std::optional<SkillEntry> m_entry;
    bool m_canOpenFolder = false;
    bool m_canUninstall = false;
    QLabel *m_title;
    ui::IconButton *m_menu;
    QWidget *m_chips;
    ui::Chip *m_version;
    ui::Chip *m_source;
    ui::ElidedLabel *m_description;
    QScrollArea *m_scroll;
    QStackedWidget *m_body;
    QWidget *m_loading;
    QLabel *m_empty;
    MarkdownView *m_markdown;
    QString m_shownBody;
};
