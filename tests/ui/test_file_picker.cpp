#include "core/util/async.h"
#include "support/test_main.h"
#include "ui/dialogs/file_picker.h"
#include "ui/look/qt_translations.h"
#include "ui/look/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeView>

// The system file dialogs as tasks: the filters and modes each picker asks
// for, the chosen path, and the empty answers when cancelled or when the
// window goes away while the dialog is open.
class TestFilePicker : public QObject {
    Q_OBJECT

    static QFileDialog *openedDialog(QWidget &parent)
    {
        QFileDialog *dialog = nullptr;
        const bool open = QTest::qWaitFor(
            [&] {
                dialog = parent.findChild<QFileDialog *>();
                return dialog && dialog->isVisible();
            },
            5000);
        return open ? dialog : nullptr;
    }

    // Opens the several-files picker over `window` (its answer is dropped).
    static QFileDialog *openFilesPicker(QWidget &window)
    {
        async::detach([](QWidget *w) -> QCoro::Task<> {
            auto picking = file_picker::openFiles(w, QStringLiteral("t"));
            co_await std::move(picking);
        }(&window));
        return openedDialog(window);
    }

private Q_SLOTS:
    // The first picker opens in the user's home, not the working folder; the
    // next ones where the last one ended with a choice, while it exists.
    // (First: the other cases choose files elsewhere.)
    void startFolder()
    {
        QTemporaryDir work;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        QWidget window;
        window.show();
        const auto drop = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
        QFileDialog *dialog = openFilesPicker(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
        dialog->reject();
        QTRY_VERIFY(!window.findChild<QFileDialog *>());

        QTemporaryDir chosenDir;
        const QString path = chosenDir.filePath(QStringLiteral("证据.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        dialog = openFilesPicker(window);
        QVERIFY(dialog);
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(!window.findChild<QFileDialog *>());
        const QString chosenFolder = QFileInfo(path).absolutePath();

        // Every kind of picker opens there; a folder given by the caller wins.
        async::detach(drop(file_picker::directory(&window, QStringLiteral("t"))));
        dialog = openedDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), chosenFolder);
        dialog->reject();
        QTRY_VERIFY(!window.findChild<QFileDialog *>());
        async::detach(drop(file_picker::directory(&window, QStringLiteral("t"), work.path())));
        dialog = openedDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QFileInfo(work.path()).absoluteFilePath());
        dialog->reject();
        QTRY_VERIFY(!window.findChild<QFileDialog *>());

        // The folder is gone: home again.
        QVERIFY(chosenDir.remove());
        async::detach(drop(
            file_picker::saveFile(&window, QStringLiteral("t"), QStringLiteral("a.json"), QStringLiteral("json"))));
        dialog = openedDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
        dialog->reject();
        QTRY_VERIFY(!window.findChild<QFileDialog *>());
    }

    // Qt's own texts in the dialogs and the text fields' menus are Chinese
    // once the start-up's translations are in.
    void qtTextsInChinese()
    {
        QVERIFY(ui::installQtTranslations());
        QLineEdit field;
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        // The shortcut follows a tab where the platform shows shortcuts in menus.
        for (QAction *action : menu->actions())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(texts.contains(QStringLiteral("撤消(&U)")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("粘贴(&P)")));

        QWidget window;
        window.show();
        QFileDialog *dialog = openFilesPicker(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->labelText(QFileDialog::LookIn), QStringLiteral("查找范围："));
        dialog->reject();
        QTRY_VERIFY(!window.findChild<QFileDialog *>());
    }

    // The list reads Chinese whatever the system's language: a folder's
    // kind, a file's size and its date.
    void theListReadsChinese()
    {
        QVERIFY(ui::installQtTranslations());
        // The application's font, as the list shows it.
        const QFont before = QApplication::font();
        QApplication::setFont(theme::font::ui(theme::font::kBody));
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("证据")));
        QFile file(dir.filePath(QStringLiteral("起诉状.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
        QVERIFY(file.flush()); // a later write would move the date again
        QVERIFY(file.setFileTime(QDateTime(QDate(2024, 12, 25), QTime(14, 7)), QFileDevice::FileModificationTime));
        file.close();

        QWidget window;
        window.show();
        QFileDialog *dialog = openFilesPicker(window);
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(list);
        const auto row = [&](const QString &name) {
            QStringList cells;
            const QModelIndex root = list->rootIndex();
            for (int r = 0; r < list->model()->rowCount(root); ++r) {
                if (list->model()->index(r, 0, root).data().toString() != name)
                    continue;
                for (int c = 1; c < list->model()->columnCount(root); ++c)
                    cells << list->model()->index(r, c, root).data().toString();
            }
            return cells;
        };
        // The model reads the folder on a thread of its own.
        QTRY_COMPARE(row(QStringLiteral("证据")).value(1), QStringLiteral("文件夹"));
        QCOMPARE(row(QStringLiteral("起诉状.txt")).value(0), QStringLiteral("100 字节"));
        QCOMPARE(row(QStringLiteral("起诉状.txt")).value(2), QStringLiteral("2024/12/25 14:07"));
        // A date of two-digit months and days shows whole (the view's own
        // measure of its cells, through the base that offers it).
        const int needed = static_cast<QAbstractItemView *>(list)->sizeHintForColumn(3);
        QVERIFY2(list->header()->sectionSize(3) >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(list->header()->sectionSize(3)).arg(needed)));
        dialog->reject();
        QTRY_VERIFY(!window.findChild<QFileDialog *>());
    }

    void filtersAndModes()
    {
        QWidget window;
        window.show();
        struct Case {
            std::function<void()> open;
            QStringList filters;
            QFileDialog::FileMode mode;
            QFileDialog::AcceptMode accept;
        };
        // Each picker's answer is dropped: only the dialog it opens matters here.
        const auto drop = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
        QWidget *const w = &window;
        const QString t = QStringLiteral("t");
        std::vector<Case> cases{
            {[&] { async::detach(drop(file_picker::openFile(w, t, QStringLiteral("json")))); },
             {QStringLiteral(".json 文件 (*.json)")},
             QFileDialog::ExistingFile,
             QFileDialog::AcceptOpen},
            {[&] {
                 async::detach(drop(file_picker::openFileOfTypes(w, t, {QStringLiteral("md"), QStringLiteral("zip")})));
             },
             {QStringLiteral(".md、.zip 文件 (*.[mM][dD] *.[zZ][iI][pP])")},
             QFileDialog::ExistingFile,
             QFileDialog::AcceptOpen},
            {[&] { async::detach(drop(file_picker::openFiles(w, t))); },
             {},
             QFileDialog::ExistingFiles,
             QFileDialog::AcceptOpen},
            {[&] { async::detach(drop(file_picker::saveFile(w, t, QStringLiteral("a.zip"), QStringLiteral("zip")))); },
             {QStringLiteral(".zip 文件 (*.zip)")},
             QFileDialog::AnyFile,
             QFileDialog::AcceptSave},
            {[&] { async::detach(drop(file_picker::openImages(w, t))); },
             {QStringLiteral("图片 (*.[pP][nN][gG] *.[jJ][pP][gG] *.[jJ][pP][eE][gG] *.[gG][iI][fF] *.[bB][mM][pP] "
                             "*.[wW][eE][bB][pP] *.[hH][eE][iI][cC])")},
             QFileDialog::ExistingFiles,
             QFileDialog::AcceptOpen},
        };
        for (const Case &c : cases) {
            c.open();
            QFileDialog *dialog = openedDialog(window);
            QVERIFY(dialog);
            if (!c.filters.isEmpty()) {
                QCOMPARE(dialog->nameFilters(), c.filters);
                // The filter box shows the name alone.
                QVERIFY(dialog->testOption(QFileDialog::HideNameFilterDetails));
            }
            QCOMPARE(dialog->fileMode(), c.mode);
            QCOMPARE(dialog->acceptMode(), c.accept);
            dialog->reject();
            QTRY_VERIFY(!window.findChild<QFileDialog *>());
        }
    }

    void chosenCancelledAndGone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("技能.MD"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        QWidget window;
        window.show();
        std::optional<std::optional<QString>> answer;
        const auto pick = [&]() -> QCoro::Task<> {
            auto picking = file_picker::openFileOfTypes(&window, QStringLiteral("t"), {QStringLiteral("md")});
            answer = co_await std::move(picking);
        };
        async::detach(pick());
        QFileDialog *dialog = openedDialog(window);
        QVERIFY(dialog);
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own accept() is protected
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QString()), QFileInfo(path).absoluteFilePath());

        answer.reset();
        async::detach(pick());
        dialog = openedDialog(window);
        QVERIFY(dialog);
        dialog->reject();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());

        // The window closes under the open dialog: the task ends empty.
        auto *gone = new QWidget;
        gone->show();
        std::optional<QStringList> files;
        const auto pickFiles = [&]() -> QCoro::Task<> {
            auto picking = file_picker::openFiles(gone, QStringLiteral("t"));
            files = co_await std::move(picking);
        };
        async::detach(pickFiles());
        QVERIFY(openedDialog(*gone));
        delete gone;
        QTRY_VERIFY(files.has_value());
        QVERIFY(files->isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestFilePicker)
#include "test_file_picker.moc"
