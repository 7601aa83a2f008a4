#pragma once
// The skill centre without its widgets: the installed and store lists kept in
// step with the disk and the service, the detail and preview states, store
// installs, installs from a picked or dropped file or folder, opening a
// skill's folder and uninstalling. Its state is a provider the screen
// watches; failures the user must see are announced by messageRequested.
#include "core/navigation/navigation_item.h"
#include "core/state/provider.h"
#include "features/skills/models/skill_entry.h"
#include "features/skills/models/store_skill_item.h"
#include "features/skills/services/gavrin_skills_repository.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// What the upload dialog hands back: the dropped or picked item.
struct SkillFileSelection {
    QString path;
    QString name; // file or folder name with its extension

    bool operator==(const SkillFileSelection &) const = default;
};

// The questions the page asks the user; the screen fills them with its
// dialogs, tests script them. Unset ones answer no / nothing.
struct SkillStorePrompts {
    // The uninstall confirmation of the named skill.
    std::function<QCoro::Task<bool>(QString name)> confirmUninstall;
    // The upload dialog.
    std::function<QCoro::Task<std::optional<SkillFileSelection>>()> pickSkillFile;
};

struct SkillStoreState {
    QList<SkillEntry> installedEntries; // newest first
    QSet<QString> installedStoreSkillIds;
    QList<StoreSkillItem> storeItems; // not installed, in the service's order
    bool storeLoading = false;
    std::optional<QString> storeError;
    QSet<QString> downloadingSkillIds;
    bool mainLoading = true;
    std::optional<SkillEntry> selectedInstalled;
    bool selectedDetailReady = false;
    std::optional<StoreSkillItem> previewItem;
    std::optional<SkillEntry> previewEntry;
    bool previewLoading = false;
    std::optional<QString> previewError;
    bool previewDetailReady = false;
    bool syncedOnce = false;
};

class SkillStoreController : public QObject {
    Q_OBJECT
public:
    explicit SkillStoreController(NavigationItem currentItem, QObject *parent = nullptr);

    void setPrompts(SkillStorePrompts prompts) { m_prompts = std::move(prompts); }
    // The frame built the page again with another current item.
    void setCurrentNavigationItem(NavigationItem item);

    const SkillStoreState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value.
    ValueProvider<SkillStoreState> &stateProvider() { return m_state; }
    GavrinSkillsRepository &repository() { return m_repository; }

    // Reads the installed skills, then the store list. With skipMainLoading
    // the page stays visible and only the store section shows its spinner.
    QCoro::Task<> syncSkillListsWithDiskAndRemote(bool skipMainLoading = false);

    void openInstalledDetail(const SkillEntry &entry);
    void closeInstalledDetail();
    QCoro::Task<> openStoreSkillPreview(StoreSkillItem item);
    void closeStorePreview();

    // Downloads and installs a store skill; a second request for a skill
    // being installed, or installed already, is ignored.
    QCoro::Task<> downloadStoreSkill(StoreSkillItem item);
    // Shows the skill's folder in the file browser; false, and "无法打开文件夹"
    // for the user, when it is gone or the file browser could not be started.
    bool openInstalledSkillFolder(const SkillEntry &entry);
    QCoro::Task<> confirmAndUninstallSkill(SkillEntry entry);

    // The "添加技能" button: the upload dialog, then the install of its result.
    QCoro::Task<> onAddSkill();
    // A folder, a .md or a .zip (names matched in any case); anything else is ignored.
    QCoro::Task<> doInstallFile(QString path, QString name);

    // The opener answers whether the file browser was started.
    void setFolderOpenerForTesting(std::function<bool(const QUrl &)> opener) { m_openFolder = std::move(opener); }

Q_SIGNALS:
    void messageRequested(const QString &text);

private:
    void scheduleFirstLoad();
    void markDetailReadyNextFrame();
    void markPreviewReadyNextFrame();
    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(SkillStoreState &)> &edit);

    NavigationItem m_item;
    StateProvider<SkillStoreState> m_state;
    GavrinSkillsRepository m_repository;
    SkillStorePrompts m_prompts;
    std::function<bool(const QUrl &)> m_openFolder;
};
