/*
 * Wraps QFileDialog in coroutines. Each public function builds a window-modal dialog over the
 * parent, opens it without blocking, and resumes when the user answers or the dialog disappears.
 * runForPaths holds the wait and the chosen paths, and run reduces them to the first path. With a
 * null parent every function answers empty at once.
 */
#include "shared/file_picker.h"

#include "core/util/next_signal.h"

#include <QFileDialog>
#include <QPointer>

namespace {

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
    // Kept in shared pointers so the slots can use them after being copied. The done flag makes
    // end act once, since a finished dialog is deleted and then also reports destroyed.
    auto chosen = std::make_shared<QStringList>();
    auto done = std::make_shared<bool>(false);
    FilePickerWatch watch;
    QPointer<FilePickerWatch> watcher(&watch);
    // The queued call resumes the coroutine only after the emitting slot has returned, and only
    // once the co_await below is in place.
    auto end = [done, watcher] {
        if (*done)
            return;
        *done = true;
        if (watcher)
            QMetaObject::invokeMethod(watcher.data(), &FilePickerWatch::ended, Qt::QueuedConnection);
    };
    // With watch as the context, these slots are dropped when the coroutine frame and its watch go
    // away.
    QObject::connect(dialog, &QFileDialog::finished, &watch, [dialog, chosen, end](int result) {
        // Only an accepted dialog contributes paths, and blank entries are skipped, so a rejection
        // yields an empty list.
        if (result == QDialog::Accepted) {
            for (const QString &file : dialog->selectedFiles())
                if (!file.trimmed().isEmpty())
                    *chosen << file;
        }
        dialog->deleteLater();
        end();
    });
    QObject::connect(dialog, &QObject::destroyed, &watch, end);
    // open() returns at once, unlike exec(), so the event loop keeps running while the coroutine
    // waits.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    co_await nextSignal(&watch, &FilePickerWatch::ended);
    co_return QStringList(*chosen);
}

QCoro::Task<std::optional<QString>> run(QFileDialog *dialog)
{
    const QStringList paths = co_await runForPaths(dialog);
    // An empty list, from a cancel or a vanished dialog, becomes no value.
    co_return paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first());
}

// An empty suffix gives no filter, so the dialog lists every file.
QString suffixFilter(const QString &suffix) { return suffix.isEmpty() ? QString() : QStringLiteral("*.") + suffix; }

QFileDialog *makeDialog(QWidget *parent, const QString &title, const QString &nameFilter)
{
    auto *dialog = new QFileDialog(parent, title);
    if (!nameFilter.isEmpty())
        dialog->setNameFilter(nameFilter);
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
        // Characters with a case become a bracket pair; other letters, digits, '_' and '-' stay;
        // the rest are dropped. "tar.gz" gives "*.[tT][aA][rR][gG][zZ]" and "mp4" gives
        // "*.[mM][pP]4".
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
    // All patterns go into one filter, separated by spaces. An empty list gives an empty filter,
    // and so no filtering.
    for (const QString &suffix : suffixes)
        patterns << anyCasePattern(suffix);
    auto running = run(makeOpenDialog(parent, title, patterns.join(QLatin1Char(' ')), QFileDialog::ExistingFile));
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
    // The seven image suffixes form one labelled filter entry.
    const QString filter = QStringLiteral("图片 (%1)").arg(patterns.join(QLatin1Char(' ')));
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
    // A name typed without a suffix gets this one appended by the dialog.
    dialog->setDefaultSuffix(suffix);
    dialog->selectFile(proposedName);
    auto running = run(dialog);
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<QString>> directory(QWidget *parent, QString title, QString startDir)
{
    if (!parent)
        co_return std::nullopt;
    auto *dialog = new QFileDialog(parent, title, startDir);
    dialog->setFileMode(QFileDialog::Directory);
    // Only directories are listed, and the answer is the chosen directory's path.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    auto running = run(dialog);
    co_return co_await std::move(running);
}

} // namespace file_picker

#include "file_picker.moc"
