/*
 * Starts each file_picker coroutine detached under a parent widget, waits for the QFileDialog it
 * opens as a child of that widget, then checks, accepts or rejects that dialog. The test body
 * keeps running while the coroutine waits on the dialog, so answers come back through optionals
 * captured by reference, which QTRY_VERIFY polls while the event loop runs.
 */
#include "core/util/async.h"
#include "shared/file_picker.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>

// The system file dialogs as tasks: the filters and modes each picker asks
// for, the chosen path, and the empty answers when cancelled or when the
// window goes away while the dialog is open.
class TestFilePicker : public QObject {
    Q_OBJECT

    static QFileDialog *openedDialog(QWidget &parent)
    {
        // Polls for up to 5 s for a visible QFileDialog child; on timeout it returns null, so the
        // caller's QVERIFY fails instead of dereferencing.
        QFileDialog *dialog = nullptr;
        const bool open = QTest::qWaitFor([&] {
            dialog = parent.findChild<QFileDialog *>();
            return dialog && dialog->isVisible();
        }, 5000);
        return open ? dialog : nullptr;
    }

private Q_SLOTS:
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
             {QStringLiteral("*.json")}, QFileDialog::ExistingFile, QFileDialog::AcceptOpen},
            {[&] { async::detach(drop(file_picker::openFileOfTypes(w, t, {QStringLiteral("md"), QStringLiteral("zip")}))); },
             {QStringLiteral("*.[mM][dD] *.[zZ][iI][pP]")}, QFileDialog::ExistingFile, QFileDialog::AcceptOpen},
            {[&] { async::detach(drop(file_picker::openFiles(w, t))); },
             {}, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen},
            {[&] { async::detach(drop(file_picker::saveFile(w, t, QStringLiteral("a.zip"), QStringLiteral("zip")))); },
             {QStringLiteral("*.zip")}, QFileDialog::AnyFile, QFileDialog::AcceptSave},
        };
        for (const Case &c : cases) {
            c.open();
            QFileDialog *dialog = openedDialog(window);
            QVERIFY(dialog);
            if (!c.filters.isEmpty())
                QCOMPARE(dialog->nameFilters(), c.filters);
            QCOMPARE(dialog->fileMode(), c.mode);
            QCOMPARE(dialog->acceptMode(), c.accept);
            dialog->reject();
            // Waiting until the rejected dialog is gone keeps openedDialog in the next case from
            // finding it instead of the new one.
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
        // The outer optional says the task has finished; the inner one holds the picked path, or
        // nothing after a cancel.
        std::optional<std::optional<QString>> answer;
        const auto pick = [&]() -> QCoro::Task<> {
            auto picking = file_picker::openFileOfTypes(&window, QStringLiteral("t"), {QStringLiteral("md")});
            answer = co_await std::move(picking);
        };
        async::detach(pick());
        QFileDialog *dialog = openedDialog(window);
        QVERIFY(dialog);
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();  // QFileDialog's own accept() is protected
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QString()), QFileInfo(path).absoluteFilePath());

        // Cleared so the wait below sees only the second pick's answer.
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
