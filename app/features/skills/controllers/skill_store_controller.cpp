/*
 * Keeps the skill centre's state in step with the installed skills and the store service, and
 * publishes every step as a new SkillStoreState value through change. The sync coroutine reads the
 * installed skills, parses their SKILL.md files on a worker thread and publishes them, then
 * fetches the store list and keeps only items not installed. Store downloads, uninstalls and file
 * installs all end with another sync. Each coroutine holds a QPointer to the controller and stops
 * after any await once the controller is gone.
 */
#include "features/skills/controllers/skill_store_controller.h"

#include "core/util/async.h"
#include "core/util/user_failure.h"
#include "features/skills/services/skill_md.h"
#include "features/skills/services/skills_api.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// A SKILL.md larger than this is shown without its text.
constexpr qint64 kMaxDisplayBytes = 4LL * 1024 * 1024;

// Returns an empty string when the file is over the limit or cannot be opened. The read is also
// capped at the limit, so a file that grew after the size check is still cut at 4 MiB.
QString readDisplayText(const QString &path)
{
    QFile file(path);
    if (file.size() > kMaxDisplayBytes || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(kMaxDisplayBytes));
}

// Reads and parses every SKILL.md off the main thread.
QList<SkillEntry> buildEntries(const QList<InstalledSkillInfo> &installed)
{
    // Runs on a worker thread and touches no controller state. Entries keep the input order. A
    // parsed name or description wins only when non-empty, while body, source and version come
    // from the parse alone.
    QList<SkillEntry> entries;
    entries.reserve(installed.size());
    for (const InstalledSkillInfo &skill : installed) {
        const ParsedSkillMarkdown parsed = skills::parseSkillMarkdown(readDisplayText(skill.skillMdPath));
        SkillEntry entry;
        entry.id = skill.id;
        entry.name = parsed.name.isEmpty() ? skill.name : parsed.name;
        entry.description = parsed.description.isEmpty() ? skill.description : parsed.description;
        entry.body = parsed.body;
        entry.source = parsed.source;
        entry.version = parsed.version;
        entry.builtin = skill.builtin;
        entries << entry;
    }
    return entries;
}

} // namespace

// Tests can replace the folder opener. Starting on the skill store schedules the first load at
// once.
SkillStoreController::SkillStoreController(NavigationItem currentItem, QObject *parent)
    : QObject(parent), m_item(currentItem), m_openFolder([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    if (currentItem == NavigationItem::skillStore)
        scheduleFirstLoad();
}

void SkillStoreController::setCurrentNavigationItem(NavigationItem item)
{
    // Only a move into the skill store from another item schedules a load. scheduleFirstLoad still
    // ignores it after the first time.
    const NavigationItem old = m_item;
    m_item = item;
    if (old != NavigationItem::skillStore && item == NavigationItem::skillStore)
        scheduleFirstLoad();
}

void SkillStoreController::change(const std::function<void(SkillStoreState &)> &edit)
{
    // The edit works on a copy, so watchers see one new value per call, never a half-edited state.
    SkillStoreState next = m_state.value();
    edit(next);
    m_state.set(std::move(next));
}

void SkillStoreController::scheduleFirstLoad()
{
    // Each page loads by itself once, after the frame it was built in.
    if (m_state.value().syncedOnce)
        return;
    // The flag is set before the timer fires, so a second call in the same frame schedules
    // nothing. The timer's context object drops the lambda if the controller is destroyed first.
    change([](SkillStoreState &s) { s.syncedOnce = true; });
    QTimer::singleShot(0, this,
                       [this] { async::detach(syncSkillListsWithDiskAndRemote(), QStringLiteral("[Skills] 刷新")); });
}

QCoro::Task<> SkillStoreController::syncSkillListsWithDiskAndRemote(bool skipMainLoading)
{
    QPointer<SkillStoreController> self(this);
    // storeLoading turns on even when skipMainLoading keeps the page visible. It stays on through
    // both phases until the store fetch ends.
    change([skipMainLoading](SkillStoreState &s) {
        s.storeLoading = true;
        s.storeError.reset();
        if (!skipMainLoading)
            s.mainLoading = true;
    });

    SkillStoreState next;
    try {
        QList<InstalledSkillInfo> installed = co_await m_repository.loadInstalled();
        if (!self)
            co_return;
        QSet<QString> storeIds;
        for (const InstalledSkillInfo &skill : installed) {
            // Ids are trimmed and blank ones skipped. The set later filters the store list and
            // blocks downloading an installed skill again.
            const QString id = skill.storeSkillId.value_or(QString()).trimmed();
            if (!id.isEmpty())
                storeIds.insert(id);
        }
        QFuture<QList<SkillEntry>> building = QtConcurrent::run(buildEntries, installed);
        QList<SkillEntry> entries = co_await building;
        if (!self)
            co_return;
        // The state is copied only after both awaits, so changes made meanwhile, such as a detail
        // opened, are kept.
        next = m_state.value();
        // Published with the end of the main spinner below.
        next.installedEntries = entries;
        next.installedStoreSkillIds = storeIds;
        // An open detail is swapped for the refreshed entry with the same id. For example, with
        // "a" open and "a" still installed, the new "a" is shown. If "a" is gone, the detail
        // closes and its ready flag clears.
        if (next.selectedInstalled) {
            const QString openId = next.selectedInstalled->id;
            next.selectedInstalled.reset();
            for (const SkillEntry &entry : entries)
                if (entry.id == openId)
                    next.selectedInstalled = entry;
            if (!next.selectedInstalled)
                next.selectedDetailReady = false;
        }
    } catch (...) {
        const QString text =
            loggedUserFailureText(QStringLiteral("[Skills] 读取已安装技能失败"), std::current_exception());
        if (!self)
            co_return;
        // The store list is not fetched without the installed ids; its
        // spinner ends so the page does not wait for nothing.
        change([skipMainLoading](SkillStoreState &s) {
            if (!skipMainLoading)
                s.mainLoading = false;
            s.storeLoading = false;
        });
        Q_EMIT messageRequested(QStringLiteral("读取已安装技能失败：") + text);
        co_return;
    }
    // Clearing mainLoading in the same value as the new entries means the spinner never ends over
    // the old list.
    if (!skipMainLoading)
        next.mainLoading = false;
    m_state.set(std::move(next));

    try {
        QList<StoreSkillItem> items = co_await skillsApiProvider().get().fetchStoreSkillsList();
        if (!self)
            co_return;
        QList<StoreSkillItem> notInstalled;
        // Filters against the ids in the state when the list arrives, and keeps the service's
        // order.
        for (const StoreSkillItem &item : items)
            if (!m_state.value().installedStoreSkillIds.contains(item.skillId))
                notInstalled << item;
        change([&notInstalled](SkillStoreState &s) {
            s.storeItems = notInstalled;
            s.storeError.reset();
            s.storeLoading = false;
        });
    } catch (...) {
        const QString text =
            loggedUserFailureText(QStringLiteral("[Skills] 商店列表加载失败"), std::current_exception());
        if (!self)
            co_return;
        // The items are cleared with the error, so no earlier list is shown beside it.
        change([&text](SkillStoreState &s) {
            s.storeError = text;
            s.storeItems.clear();
            s.storeLoading = false;
        });
    }
}

void SkillStoreController::openInstalledDetail(const SkillEntry &entry)
{
    // The detail opens unready. Its ready flag is set from the next frame.
    change([&entry](SkillStoreState &s) {
        s.selectedInstalled = entry;
        s.selectedDetailReady = false;
    });
    markDetailReadyNextFrame();
}

void SkillStoreController::markDetailReadyNextFrame()
{
    // The view shows at once; its markdown is laid out from the next frame on.
    QTimer::singleShot(0, this, [this] {
        // Nothing is published if the detail was closed, or already marked ready, before the timer
        // fired.
        if (!m_state.value().selectedInstalled || m_state.value().selectedDetailReady)
            return;
        change([](SkillStoreState &s) { s.selectedDetailReady = true; });
    });
}

void SkillStoreController::closeInstalledDetail()
{
    change([](SkillStoreState &s) {
        s.selectedInstalled.reset();
        s.selectedDetailReady = false;
    });
}

QCoro::Task<> SkillStoreController::openStoreSkillPreview(StoreSkillItem item)
{
    QPointer<SkillStoreController> self(this);
    change([&item](SkillStoreState &s) {
        s.previewItem = item;
        s.previewLoading = true;
        s.previewError.reset();
        s.previewEntry.reset();
        s.previewDetailReady = false;
    });
    try {
        const QString url = item.markdownDownloadUrl();
        const QString text = co_await skillsApiProvider().get().downloadMarkdownFromUrl(url);
        if (!self)
            co_return;
        // A preview closed, or replaced by another, meanwhile keeps its new state.
        if (!m_state.value().previewItem || m_state.value().previewItem->skillId != item.skillId)
            co_return;
        const ParsedSkillMarkdown parsed = skills::parseSkillMarkdown(text);
        SkillEntry entry;
        // The "store:" prefix keeps preview ids apart from installed folder names.
        entry.id = QStringLiteral("store:") + item.skillId;
        entry.name = parsed.name.isEmpty() ? item.skillName : parsed.name;
        entry.description = parsed.description.isEmpty() ? item.skillDesc : parsed.description;
        entry.body = parsed.body;
        entry.source = parsed.source;
        entry.version = parsed.version;
        change([&entry](SkillStoreState &s) {
            s.previewLoading = false;
            s.previewEntry = entry;
        });
        // Like the installed detail, the preview becomes ready only from the next frame.
        markPreviewReadyNextFrame();
    } catch (...) {
        const QString text = loggedUserFailureText(QStringLiteral("[Skills] 技能详情加载失败: ") + item.skillId,
                                                   std::current_exception());
        if (!self || !m_state.value().previewItem || m_state.value().previewItem->skillId != item.skillId)
            co_return;
        change([&text](SkillStoreState &s) {
            s.previewLoading = false;
            s.previewError = text;
        });
    }
}

void SkillStoreController::markPreviewReadyNextFrame()
{
    QTimer::singleShot(0, this, [this] {
        // Does nothing when the preview was closed before the timer fired.
        if (!m_state.value().previewEntry || m_state.value().previewDetailReady)
            return;
        change([](SkillStoreState &s) { s.previewDetailReady = true; });
    });
}

void SkillStoreController::closeStorePreview()
{
    change([](SkillStoreState &s) {
        s.previewItem.reset();
        s.previewEntry.reset();
        s.previewLoading = false;
        s.previewError.reset();
        s.previewDetailReady = false;
    });
}

QCoro::Task<> SkillStoreController::downloadStoreSkill(StoreSkillItem item)
{
    const QString id = item.skillId;
    // Marking the id as downloading before the first await makes a second request return here
    // until this one ends.
    if (m_state.value().installedStoreSkillIds.contains(id) || m_state.value().downloadingSkillIds.contains(id))
        co_return;
    QPointer<SkillStoreController> self(this);
    change([&id](SkillStoreState &s) { s.downloadingSkillIds.insert(id); });
    std::optional<QString> failure;
    try {
        const QString url = item.markdownDownloadUrl();
        const QString markdown = co_await skillsApiProvider().get().downloadMarkdownFromUrl(url);
        if (!self)
            co_return;
        // skillName is never blank, because parsing falls back to skillId.
        const QString fileName = item.skillName + QStringLiteral(".md");
        auto installing = m_repository.installSkillFromMarkdown(markdown, fileName, id);
        // An empty result means the install succeeded. Only then are the lists synced, with the
        // page left visible.
        failure = co_await std::move(installing);
        if (!self)
            co_return;
        if (!failure) {
            co_await syncSkillListsWithDiskAndRemote(true);
            if (!self)
                co_return;
        }
    } catch (...) {
        failure = loggedUserFailureText(QStringLiteral("[Skills] 商店技能安装失败: ") + id, std::current_exception());
        if (!self)
            co_return;
    }
    // The downloading mark is removed on success and on failure, after any message. It stays only
    // when the controller is gone.
    if (failure)
        Q_EMIT messageRequested(QStringLiteral("安装技能失败：") + *failure);
    change([&id](SkillStoreState &s) { s.downloadingSkillIds.remove(id); });
}

bool SkillStoreController::openInstalledSkillFolder(const SkillEntry &entry)
{
    const std::optional<QString> folder = m_repository.resolveInstalledSkillDirectoryPath(entry.id);
    // True only when the path resolves, is a directory and the opener reports success. Native
    // separators are converted before the file URL is built.
    if (folder && QFileInfo(*folder).isDir() && m_openFolder(QUrl::fromLocalFile(QDir::fromNativeSeparators(*folder))))
        return true;
    // As the result cards' folder buttons say it.
    Q_EMIT messageRequested(QStringLiteral("无法打开文件夹"));
    return false;
}

QCoro::Task<> SkillStoreController::confirmAndUninstallSkill(SkillEntry entry)
{
    QPointer<SkillStoreController> self(this);
    bool confirmed = false;
    // With no confirmation prompt set, confirmed stays false and nothing is uninstalled.
    if (m_prompts.confirmUninstall)
        confirmed = co_await m_prompts.confirmUninstall(entry.name);
    if (!self || !confirmed)
        co_return;
    std::optional<QString> failure;
    try {
        failure = co_await m_repository.uninstallInstalledSkill(entry.id);
    } catch (...) {
        failure = loggedUserFailureText(QStringLiteral("[Skills] 技能卸载失败: ") + entry.id, std::current_exception());
    }
    if (!self)
        co_return;
    // A failed uninstall leaves the state untouched.
    if (failure) {
        Q_EMIT messageRequested(QStringLiteral("卸载技能失败：") + *failure);
        co_return;
    }
    // The detail closes before the sync, since its skill is gone.
    change([](SkillStoreState &s) {
        s.selectedInstalled.reset();
        s.selectedDetailReady = false;
    });
    co_await syncSkillListsWithDiskAndRemote(true);
}

QCoro::Task<> SkillStoreController::onAddSkill()
{
    QPointer<SkillStoreController> self(this);
    // With no picker set, or a cancelled dialog, this does nothing.
    if (!m_prompts.pickSkillFile)
        co_return;
    const std::optional<SkillFileSelection> selection = co_await m_prompts.pickSkillFile();
    if (!self || !selection)
        co_return;
    co_await doInstallFile(selection->path, selection->name);
}

QCoro::Task<> SkillStoreController::doInstallFile(QString path, QString name)
{
    QPointer<SkillStoreController> self(this);
    std::optional<QString> failure;
    try {
        // A folder is installed as a directory whatever its name. Files need a .md or .zip name,
        // matched in lower case, and any other file returns without a message.
        if (QFileInfo(path).isDir()) {
            failure = co_await m_repository.installSkillFromDirectory(path);
        } else {
            const QString lower = name.toLower();
            const bool isZip = lower.endsWith(QLatin1String(".zip"));
            if (!isZip && !lower.endsWith(QLatin1String(".md")))
                co_return;
            const PickedSkillFile file{name, path};
            if (isZip) {
                const std::optional<ZipSkillPrecheckResult> check =
                    co_await m_repository.precheckZipFromPickerFile(file);
                if (!self)
                    co_return;
                // A missing precheck result lets the install go ahead. Only a result with ok false
                // stops it, showing its message.
                if (check && !check->ok) {
                    Q_EMIT messageRequested(check->message);
                    co_return;
                }
            }
            failure = co_await m_repository.installFromPickerFile(file);
        }
    } catch (...) {
        failure = loggedUserFailureText(QStringLiteral("[Skills] 技能安装失败: ") + name, std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT messageRequested(QStringLiteral("安装技能失败：") + *failure);
        co_return;
    }
    // Unlike a store download, a file install syncs with the main spinner shown.
    co_await syncSkillListsWithDiskAndRemote(false);
}
