#include "ui/dialogs/file_picker.h"

#include "core/util/next_signal.h"
#include "ui/shell/shell_providers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <QTreeView>

namespace {

// The folder the user was in when a picker last ended with a choice.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

// Where a picker opens: the last folder used while it still exists, else the
// user's home (not the process's working folder, which means nothing to the user).
QString startFolder()
{
    const QString last = lastFolder();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

// The dialog's list with a file's size and date written as the application's
// locale writes them: its model writes them in the system's, which need not
// be the language of the UI.
class LocalizedFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn:
            if (files->isDir(source))
                break;
            return QLocale().formattedDataSize(files->size(source));
        case kDateColumn:
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }

    // QFileSystemModel's columns: name, size, type, date modified.
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
};

// Ends the wait once, whichever comes first: the dialog's answer or the
// dialog (with its parent) going away.
class FilePickerWatch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

// The chosen paths (none when cancelled or gone).
QCoro::Task<QStringList> runForPaths(QFileDialog *dialog)
{
    auto chosen = std::make_shared<QStringList>();
    auto done = std::make_shared<bool>(false);
    FilePickerWatch watch;
    QPointer<FilePickerWatch> watcher(&watch);
    auto end = [done, watcher] {
        if (*done)
            return;
        *done = true;
        if (watcher)
            QMetaObject::invokeMethod(watcher.data(), &FilePickerWatch::ended, Qt::QueuedConnection);
    };
    QObject::connect(dialog, &QFileDialog::finished, &watch, [dialog, chosen, end](int result) {
        if (result == QDialog::Accepted) {
            for (const QString &file : dialog->selectedFiles())
                if (!file.trimmed().isEmpty())
                    *chosen << file;
            lastFolder() = dialog->directory().absolutePath();
        }
        dialog->deleteLater();
        end();
    });
    QObject::connect(dialog, &QObject::destroyed, &watch, end);
    dialog->setWindowModality(Qt::WindowModal);
    windowOverlaysProvider().get().add(dialog, ui::OverlayKind::covering);
    dialog->open();
    co_await nextSignal(&watch, &FilePickerWatch::ended);
    co_return QStringList(*chosen);
}

QCoro::Task<std::optional<QString>> run(QFileDialog *dialog)
{
    const QStringList paths = co_await runForPaths(dialog);
    co_return paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first());
}

// A filter the dialog shows by its name ("JSON 文件"), not its patterns.
QString namedFilter(const QString &name, const QStringList &patterns)
{
    return QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
}

// The name of a filter for files ending in the suffixes: ".md、.zip 文件".
QString suffixesName(const QStringList &suffixes)
{
    QStringList shown;
    for (const QString &suffix : suffixes)
        shown << QLatin1Char('.') + suffix.toLower();
    return shown.join(QStringLiteral("、")) + QStringLiteral(" 文件");
}

QString suffixFilter(const QString &suffix)
{
    return suffix.isEmpty() ? QString() : namedFilter(suffixesName({suffix}), {QStringLiteral("*.") + suffix});
}

QFileDialog *makeDialog(QWidget *parent, const QString &title, const QString &nameFilter,
                        const QString &folder = QString())
{
    auto *dialog = new QFileDialog(parent, title, folder.isEmpty() ? startFolder() : folder);
    dialog->setProxyModel(new LocalizedFileList(dialog));
    // The list's date column is as wide as the longest date it writes: the
    // width the dialog gives it fits a shorter form, cutting a date of two
    // digit months or days down to its year.
    if (auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        const QString widest = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58)), QLocale::ShortFormat);
        const int padding = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
        list->header()->resizeSection(LocalizedFileList::kDateColumn,
                                      list->fontMetrics().horizontalAdvance(widest) + padding);
    }
    if (!nameFilter.isEmpty()) {
        dialog->setNameFilter(nameFilter);
        dialog->setOption(QFileDialog::HideNameFilterDetails);
    }
    return dialog;
}

// A dialog for choosing existing files: `mode` is one file or several.
QFileDialog *makeOpenDialog(QWidget *parent, const QString &title, const QString &nameFilter,
                            QFileDialog::FileMode mode)
{
    QFileDialog *dialog = makeDialog(parent, title, nameFilter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    return dialog;
}

// "*.[mM][dD]": the dialog compares names case-sensitively on this platform.
QString anyCasePattern(const QString &suffix)
{
    QString pattern = QStringLiteral("*.");
    for (const QChar c : suffix) {
        if (c.toLower() != c.toUpper())
            pattern += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))
            pattern += c;
    }
    return pattern;
}

} // namespace

namespace file_picker {

QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title, QString suffix)
{
    if (!parent)
        co_return std::nullopt;
    auto running = run(makeOpenDialog(parent, title, suffixFilter(suffix), QFileDialog::ExistingFile));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<QString>> openFileOfTypes(QWidget *parent, QString title, QStringList suffixes)
{
    if (!parent)
        co_return std::nullopt;
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns << anyCasePattern(suffix);
    const QString filter = namedFilter(suffixesName(suffixes), patterns);
    auto running = run(makeOpenDialog(parent, title, filter, QFileDialog::ExistingFile));
    co_return co_await std::move(running);
}

QCoro::Task<QStringList> openFiles(QWidget *parent, QString title)
{
    if (!parent)
        co_return QStringList();
    auto running = runForPaths(makeOpenDialog(parent, title, QString(), QFileDialog::ExistingFiles));
    co_return co_await std::move(running);
}

QCoro::Task<QStringList> openImages(QWidget *parent, QString title)
{
    if (!parent)
        co_return QStringList();
    QStringList patterns;
    for (const char *suffix : {"png", "jpg", "jpeg", "gif", "bmp", "webp", "heic"})
        patterns << anyCasePattern(QString::fromLatin1(suffix));
    const QString filter = namedFilter(QStringLiteral("图片"), patterns);
    auto running = runForPaths(makeOpenDialog(parent, title, filter, QFileDialog::ExistingFiles));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title, QString proposedName, QString suffix)
{
    if (!parent)
        co_return std::nullopt;
    QFileDialog *dialog = makeDialog(parent, title, suffixFilter(suffix));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix);
    dialog->selectFile(proposedName);
    auto running = run(dialog);
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<QString>> directory(QWidget *parent, QString title, QString startDir)
{
    if (!parent)
        co_return std::nullopt;
    QFileDialog *dialog = makeDialog(parent, title, QString(), startDir);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    auto running = run(dialog);
    co_return co_await std::move(running);
}

} // namespace file_picker

#include "file_picker.moc"
