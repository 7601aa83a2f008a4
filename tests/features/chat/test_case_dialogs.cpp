// The case dialog and the case delete confirmation, driven as the user
// would, and their pictures; a create the case store refuses.
#include "features/chat/ui/cases/case_create_edit_dialog.h"
#include "features/chat/ui/cases/case_delete_confirm_dialog.h"
#include "features/chat/ui/cases/case_prompts.h"
#include "support/case_test_support.h"
#include "support/overlay_window.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/shell/shell_providers.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/button.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// Drives the case create/edit dialog and the case delete confirmation with mouse clicks and key
// input over an overlay window of 640 by 640. It checks their labels, enabled state and answers,
// and compares screenshots at that size. Each test opens a dialog with CaseCreateEditDialog::show
// or showCaseDeleteConfirmDialog and hands the pending task to runWhile, together with a lambda
// that works the open dialog; the value runWhile returns is then checked. The folder picker is
// replaced through setFolderPickerForTesting, and cleanup clears it after every test function. One
// test turns the case store's file into a directory to see how a refused create is handled.
const QSize kWindow(640, 640);

// A window the dialogs open over.
struct Window : testsupport::OverlayWindow {
    // The window size is the same kWindow that the screenshot checks use, so each picture covers
    // the whole overlay.
    Window() : OverlayWindow(kWindow) {}
    // findChild gives null once the dialog has been removed, and the tests use that null to mean
    // "closed".
    CaseCreateEditDialog *caseDialog() const { return window.findChild<CaseCreateEditDialog *>(); }
    // The confirmation dialog is found by its object name, not by its type.
    QWidget *confirmDialog() const { return window.findChild<QWidget *>(QStringLiteral("confirmDialog")); }
    // A tap on the dimmed barrier beside the dialog.
    void tapOutside() const
    {
        // The click lands at (5, 5) of the widget named "dialogOverlay", a point near its top-left
        // corner that is meant to lie outside the dialog panel.
        QTest::mouseClick(window.findChild<QWidget *>(QStringLiteral("dialogOverlay")), Qt::LeftButton, {},
                          QPoint(5, 5));
    }
};

using testsupport::runWhile;

// A save that stores every draft.
AnswerSave<CaseDraft> stored()
{
    // Every save answers true, so in these tests the dialog never sees a refused save. The refused
    // path is driven through the real case store in aRefusedCreateKeepsTheDialogAsTyped.
    return [](CaseDraft) -> QCoro::Task<bool> { co_return true; };
}

// Answers an empty string both when no QLabel has that name and when it is hidden, so callers can
// test for "not shown" with isEmpty.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    // isVisibleTo(root) judges visibility relative to the dialog rather than the whole screen.
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

} // namespace

class TestCaseDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // This runs after each test function. An empty function restores the real system picker, which
    // folderPickerOpensInTheHomeFirst depends on.
    void cleanup() { CaseCreateEditDialog::setFolderPickerForTesting({}); }

    void createDialog()
    {
        Window w;
        // The first entry is empty and stands for a cancelled pick. value() returns an empty
        // QString past the end, so any third pick would also count as cancelled.
        QStringList picked{QString(), QStringLiteral("/home/用户/案件/甲公司")};
        int picks = 0;
        CaseCreateEditDialog::setFolderPickerForTesting(
            [&](QWidget *, std::function<void(QString)> done) { done(picked.value(picks++)); });
        const std::optional<CaseDraft> draft =
            runWhile(CaseCreateEditDialog::show(&w.window, std::nullopt, stored()), [&] {
                CaseCreateEditDialog *d = w.caseDialog();
                QVERIFY(d);
                QCOMPARE(labelText(d, "dialogTitle"), QStringLiteral("新建案件"));
                QCOMPARE(d->submitButton()->text(), QStringLiteral("创建"));
                // The button starts disabled because there is neither a folder nor a name yet.
                QVERIFY(!d->submitButton()->isEnabled());
                QCOMPARE(d->folderField()->placeholderText(), QStringLiteral("点击右侧「选择」按钮选取文件夹"));
                QCOMPARE(d->nameField()->placeholderText(), QStringLiteral("如：甲公司 vs 乙公司·合同纠纷"));
                QCOMPARE(d->tagsField()->placeholderText(), QStringLiteral("合同纠纷, 采购, 2026"));
                ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "case_dialog", "create_empty");

                // A tap outside does not close it.
                w.tapOutside();
                QVERIFY(w.caseDialog());

                // The first pick is cancelled: still no folder. The second is taken.
                QTest::mouseClick(d->folderField(), Qt::LeftButton);
                // A click on the field itself also opens the picker. This first pick answered an
                // empty string, so the field stays empty.
                QVERIFY(d->folderField()->text().isEmpty());
                // The second pick goes through the "caseFolderChoose" button and receives the
                // path.
                QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("caseFolderChoose")), Qt::LeftButton);
                QCOMPARE(d->folderField()->text(), QStringLiteral("/home/用户/案件/甲公司"));
                QVERIFY2(!d->submitButton()->isEnabled(), "a name is still missing");

                d->nameField()->setFocus();
                // A name made only of blanks does not count as a name.
                QTest::keyClicks(d->nameField(), QStringLiteral("   "));
                QVERIFY(!d->submitButton()->isEnabled());
                d->nameField()->clear();
                QTest::keyClicks(d->nameField(), QString(60, QLatin1Char('x')));
                // Sixty typed characters leave fifty, so the field caps the name at 50.
                QCOMPARE(d->nameField()->text().size(), 50);
                d->nameField()->setText(QStringLiteral("甲公司 vs 乙公司·合同纠纷"));
                QVERIFY(d->submitButton()->isEnabled());
                // Return in the name field must not submit, so the dialog is still found
                // afterwards.
                QTest::keyClick(d->nameField(), Qt::Key_Return);
                QVERIFY2(w.caseDialog(), "Enter does not submit");
                d->tagsField()->setText(QString(210, QLatin1Char('t')));
                // Setting 210 characters leaves 200, so the tags field caps its text at 200.
                QCOMPARE(d->tagsField()->text().size(), 200);
                // A full-width comma, a blank and an empty part between two commas still yield
                // three tags, as the draft check below shows.
                d->tagsField()->setText(QStringLiteral("合同纠纷， 采购,,2026"));
                ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "case_dialog", "create_filled");
                // Submitting with the always-true save closes the dialog and ends runWhile with
                // the draft.
                QTest::mouseClick(d->submitButton(), Qt::LeftButton);
            });
        QVERIFY(draft);
        QCOMPARE(draft->name, QStringLiteral("甲公司 vs 乙公司·合同纠纷"));
        QCOMPARE(draft->workspaceDir, QStringLiteral("/home/用户/案件/甲公司"));
        QCOMPARE(draft->tags, (QStringList{"合同纠纷", "采购", "2026"}));
    }

    // "选择" opens the system folder picker in the user's home the first
    // time in a run (not in the folder the program was started from), and
    // the folder chosen there becomes the case's.
    void folderPickerOpensInTheHomeFirst()
    {
        // This is a working directory that differs from home, so the test can tell which of the
        // two the picker opens in.
        QTemporaryDir startedIn;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(startedIn.path()));
        // Locals are destroyed in reverse order, so this guard restores the old working directory
        // before startedIn deletes its folder. It also runs when a QVERIFY returns early.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        const QString chosen = QDir::home().filePath(QStringLiteral("案件/甲公司"));
        // The chosen folder is created under the real home; mkpath also succeeds when it already
        // exists.
        QVERIFY(QDir().mkpath(chosen));
        Window w;
        runWhile(CaseCreateEditDialog::show(&w.window, std::nullopt, stored()), [&] {
            CaseCreateEditDialog *d = w.caseDialog();
            QVERIFY(d);
            QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("caseFolderChoose")), Qt::LeftButton);
            QFileDialog *picker = nullptr;
            // QTRY_VERIFY polls because the picker can appear after the event loop has run. The
            // assignment inside the condition keeps the found dialog for the checks below.
            QTRY_VERIFY((picker = w.window.findChild<QFileDialog *>()) && picker->isVisible());
            QCOMPARE(picker->fileMode(), QFileDialog::Directory);
            QCOMPARE(picker->directory().absolutePath(), QDir::homePath());
            picker->setDirectory(chosen);
            // The call goes through QDialog's accept; since it is virtual, the file dialog's own
            // accept still runs, as if the user had confirmed the shown folder.
            static_cast<QDialog *>(picker)->accept();
            // The field fills in through the picker's callback, so the test waits for it.
            QTRY_COMPARE(d->folderField()->text(), chosen);
            // Cancel closes the dialog and lets runWhile return.
            QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("caseDialogCancel")), Qt::LeftButton);
        });
    }

    void cancelAndClose_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("取消") << "caseDialogCancel";
        // Both rows name a button by its object name. Both lead to a nullopt answer.
        QTest::newRow("close mark") << "dialogClose";
    }
    void cancelAndClose()
    {
        QFETCH(QString, button);
        Window w;
        const std::optional<CaseDraft> draft =
            runWhile(CaseCreateEditDialog::show(&w.window, casestest::makeCase(QStringLiteral("c1")), stored()),
                     [&] { QTest::mouseClick(w.caseDialog()->findChild<QWidget *>(button), Qt::LeftButton); });
        QVERIFY(!draft);
    }

    void editDialog()
    {
        Window w;
        CaseInfo info = casestest::makeCase(QStringLiteral("c1"));
        info.name = QStringLiteral("甲公司 vs 乙公司·买卖合同纠纷");
        info.workspaceDir = QStringLiteral("/home/用户/案件/甲公司-买卖合同");
        info.tags = {QStringLiteral("甲"), QStringLiteral("乙")};
        const std::optional<CaseDraft> draft = runWhile(CaseCreateEditDialog::show(&w.window, info, stored()), [&] {
            CaseCreateEditDialog *d = w.caseDialog();
            QCOMPARE(labelText(d, "dialogTitle"), QStringLiteral("编辑案件"));
            QCOMPARE(d->submitButton()->text(), QStringLiteral("保存"));
            // Stored tags are joined with a comma and a blank.
            QCOMPARE(d->tagsField()->text(), QStringLiteral("甲, 乙"));
            QCOMPARE(d->folderField()->text(), info.workspaceDir);
            // The folder and name come from the case, so saving is possible without any edit.
            QVERIFY(d->submitButton()->isEnabled());
            ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "case_dialog", "edit");
            QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        });
        // An untouched edit still answers with a draft equal to the stored case.
        QVERIFY(draft);
        QCOMPARE(draft->name, info.name);
        QCOMPARE(draft->tags, info.tags);
        QCOMPARE(draft->workspaceDir, info.workspaceDir);
    }

    // The case store cannot be written: "创建" leaves the dialog open with
    // what was typed, and the snack bar above it says what failed and what to do.
    void aRefusedCreateKeepsTheDialogAsTyped()
    {
        casestest::ScopedCaseStore cases;
        // Waits for the fresh store's first load, which must hold no cases.
        QVERIFY(testsupport::await(casesProvider().future()).isEmpty());
        testsupport::await(cases.store().close());
        QFile::remove(cases.path());
        // The store is closed and its file is replaced by a directory at the same path, so the
        // next write to the store fails.
        QVERIFY(QDir().mkpath(cases.path()));
        Window w;
        SnackBarHost &snackBar = snackBarHostProvider().get();
        snackBar.attach(&w.window);
        // Hides the message and detaches the shared snack bar on every exit, so later tests do not
        // see this window or its message.
        const auto detach = qScopeGuard([&snackBar] {
            snackBar.hideCurrent();
            snackBar.attach(nullptr);
        });
        const QString folder = QStringLiteral("/home/用户/案件/甲公司");
        CaseCreateEditDialog::setFolderPickerForTesting(
            [folder](QWidget *, std::function<void(QString)> done) { done(folder); });

        // The dialog is opened through startCreatingCase rather than show, so the real store's
        // refusal is what reaches it.
        startCreatingCase(&w.window);
        QTRY_VERIFY(w.caseDialog());
        CaseCreateEditDialog *d = w.caseDialog();
        QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("caseFolderChoose")), Qt::LeftButton);
        d->nameField()->setText(QStringLiteral("甲公司 vs 乙公司·合同纠纷"));
        d->tagsField()->setText(QStringLiteral("合同纠纷, 采购"));
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        // The snack bar text both names the failure and tells the user what to check.
        QTRY_COMPARE(snackBar.currentMessage(),
                     QStringLiteral("创建案件失败：无法打开案件数据，请检查磁盘空间和用户目录的读写权限后重试"));
        // This waits for the button to be enabled again after the refused save.
        QTRY_VERIFY(d->submitButton()->isEnabled());
        // It is the same dialog instance, so the typed values below were kept and not rebuilt.
        QCOMPARE(w.caseDialog(), d);
        QCOMPARE(d->folderField()->text(), folder);
        QCOMPARE(d->nameField()->text(), QStringLiteral("甲公司 vs 乙公司·合同纠纷"));
        QCOMPARE(d->tagsField()->text(), QStringLiteral("合同纠纷, 采购"));
        QVERIFY(casesProvider().currentCases().isEmpty());
        // No case was created, and none is selected either.
        QVERIFY(!selectedCaseIdProvider().value());
        ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "case_dialog", "create_refused");

        QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("caseDialogCancel")), Qt::LeftButton);
        QTRY_VERIFY(!w.caseDialog());
    }

    void deleteConfirmation()
    {
        Window w;
        CaseInfo info = casestest::makeCase(QStringLiteral("c1"));
        info.name = QStringLiteral("劳动争议");
        info.sessionIds = {QStringLiteral("s1"), QStringLiteral("s2")};
        CaseDeleteResult result = runWhile(showCaseDeleteConfirmDialog(&w.window, info), [&] {
            QWidget *d = w.confirmDialog();
            QVERIFY(d);
            QCOMPARE(labelText(d, "dialogTitle"), QStringLiteral("删除案件"));
            QCOMPARE(labelText(d, "confirmMessage"), QStringLiteral("确定要删除案件「劳动争议」吗？此操作不可撤销。"));
            // The count of 2 comes from the two ids in sessionIds.
            QCOMPARE(labelText(d, "confirmDetail"), QStringLiteral("该案件下的 2 个会话也将一并删除。"));
            ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "case_delete_confirm", "with_sessions");
            QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("confirmAccept")), Qt::LeftButton);
        });
        QVERIFY(result.confirmed);

        // Without stored sessions only the first line; "取消" and a tap outside answer no.
        info.sessionIds.clear();
        result = runWhile(showCaseDeleteConfirmDialog(&w.window, info), [&] {
            QWidget *d = w.confirmDialog();
            // With no sessions the detail label is hidden, and labelText reads that as empty.
            QVERIFY(labelText(d, "confirmDetail").isEmpty());
            QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
        });
        QVERIFY(!result.confirmed);
        // Unlike the case dialog, a tap on the barrier closes this confirmation, and it answers
        // no.
        result = runWhile(showCaseDeleteConfirmDialog(&w.window, info), [&] { w.tapOutside(); });
        QVERIFY(!result.confirmed);
    }
};

ORVANTA_TEST_MAIN(TestCaseDialogs)
#include "test_case_dialogs.moc"
