// Dialogs and menus awaited as tasks: answered, closed by the user, or
// dismissed because their parent went away, without nested event loops.
#include "core/util/completion.h"
#include "support/async_wait.h"
#include "support/test_main.h"
#include "ui/dialogs/delete_confirmation.h"
#include "ui/dialogs/dialog.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/appearance.h"
#include "ui/widgets/button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A dialog with an answer: the text of its field.
class NameDialog : public ui::DialogShell {
public:
    // Builds a body holding the one text field and a footer holding the save button. The button's
    // clicked signal goes to DialogShell::accept, so a click is the only answering path this class
    // adds. Both parts are handed to the shell through setBody and setFooter.
    NameDialog() : ui::DialogShell(options())
    {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        field = new QLineEdit(body);
        field->setObjectName(QStringLiteral("nameField"));
        column->addWidget(field);
        setBody(body);
        auto *footer = new QWidget;
        auto *row = new QHBoxLayout(footer);
        save = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("保存"), footer);
        row->addWidget(save);
        connect(save, &QAbstractButton::clicked, this, &DialogShell::accept);
        setFooter(footer);
    }
    // Trims the typed text, so the "  新名字 " the tests type comes back as "新名字", the value the
    // saved row expects.
    QString answer() const { return field->text().trimmed(); }
    // Static so that the constructor can build the options before the DialogShell base exists.
    static ui::DialogOptions options()
    {
        ui::DialogOptions o;
        o.title = QStringLiteral("重命名对话");
        return o;
    }

    // Public so that tests can type into the field and click the button directly.
    QLineEdit *field = nullptr;
    ui::Button *save = nullptr;
};

// An 800×600 top-level window whose only content is `page`. Tests use `page` as the dialog's
// parent, so they can delete it while the window, and any overlay on it, still exist.
struct Window {
    QWidget window;
    QWidget *page = nullptr;
    Window()
    {
        window.resize(800, 600);
        auto *column = new QVBoxLayout(&window);
        page = new QWidget(&window);
        column->addWidget(page);
        // The window is shown and exposed before any dialog opens, so the geometry checks compare
        // real sizes.
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

// Runs `task` until it ends while `act` drives the open dialog.
template <typename T>
T runWhile(QCoro::Task<T> task, const std::function<void()> &act)
{
    // The action is queued with zero delay, so it runs only once the wait below starts processing
    // events. By then the tests expect the dialog to be on screen.
    QTimer::singleShot(0, act);
    return testsupport::await(std::move(task));
}

// A screen that asks and then, if it still exists, touches itself.
struct Screen : QWidget {
    using QWidget::QWidget;
    // Shared by every Screen and never reset, so it counts resumptions across the whole run.
    static inline int touchedAfterwards = 0;
    QCoro::Task<ui::DialogStatus> askThenTouch()
    {
        // Taken before the suspension, because the screen may be deleted while the dialog is open;
        // after resuming, only `self` tells whether `this` is still valid.
        QPointer<Screen> self(this);
        auto asking = ui::showDialog(this, new NameDialog);
        const auto result = co_await std::move(asking);
        if (self)
            ++touchedAfterwards;
        co_return result.status;
    }
};

// An outer awaiter that records, at the moment it resumes, whether the screen still exists. The
// flag is written only after the inner task has finished.
QCoro::Task<ui::DialogStatus> askThroughScreen(Screen *screen, QPointer<Screen> guarded, bool *resumedWhileAlive)
{
    auto asking = screen->askThenTouch();
    const ui::DialogStatus status = co_await std::move(asking);
    *resumedWhileAlive = bool(guarded);
    co_return status;
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each `how` picks one branch of the action below. Statuses are stored as ints, and only the
    // saved row expects a value, the trimmed text.
    void answeredClosedOrDismissed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        QTest::newRow("saved") << "save" << int(ui::DialogStatus::answered) << "新名字";
        QTest::newRow("close mark") << "close" << int(ui::DialogStatus::closed) << "";
        QTest::newRow("escape") << "escape" << int(ui::DialogStatus::closed) << "";
        QTest::newRow("tap outside") << "barrier" << int(ui::DialogStatus::closed) << "";
        QTest::newRow("parent deleted") << "delete parent" << int(ui::DialogStatus::dismissed) << "";
    }
    void answeredClosedOrDismissed()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QString, value);
        Window w;
        // Deleting the page through this pointer also removes it from the window's children, so
        // the Window destructor does not delete it a second time.
        QPointer<QWidget> page = w.page;
        auto *dialog = new NameDialog;
        QPointer<NameDialog> guarded(dialog);
        // The dialog is shown over the page, and `act` then drives it from inside the wait; the
        // task's result carries a status and, for a NameDialog, an optional value.
        auto result = runWhile(ui::showDialog(w.page, dialog), [&] {
            QVERIFY(guarded);
            QWidget *overlay = w.window.findChild<QWidget *>(QStringLiteral("dialogOverlay"));
            QVERIFY(overlay && overlay->isVisible());
            // The overlay covers the whole window, not just the page that was passed as the
            // parent.
            QCOMPARE(overlay->geometry(), w.window.rect());
            // The card is centred and keeps its width inside an 800 wide window.
            QCOMPARE(dialog->width(), 480);
            // With a 480 px card in an 800 px window, the left edge is (800 − 480) / 2 = 160.
            QCOMPARE(dialog->x(), (800 - 480) / 2);
            // Text is typed in every row, so the rows other than "saved" show that typed text is
            // dropped unless the dialog is answered.
            dialog->field->insert(QStringLiteral("  新名字 "));
            if (how == QLatin1String("save"))
                QTest::mouseClick(dialog->save, Qt::LeftButton);
            else if (how == QLatin1String("close"))
                QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("dialogClose")), Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(dialog->field, Qt::Key_Escape);
            else if (how == QLatin1String("barrier"))
                QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
            else
                delete page.data();
        });
        QCOMPARE(int(result.status), status);
        QCOMPARE(result.value.value_or(QString()), value);
        // The overlay and the dialog are gone once the task has finished.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deferred deletions were flushed just before this check, so it also holds when the dialog
        // is removed with deleteLater rather than at once.
        QVERIFY(!guarded);
        QVERIFY(!w.window.findChild<QWidget *>(QStringLiteral("dialogOverlay")));
    }

    // With a save, the dialog closes only once its answer is stored. While
    // the save runs the footer is disabled, so a second click sends nothing;
    // a refused save leaves the dialog open as typed, its footer usable and
    // the keyboard focus where it was. Escape still closes it meanwhile.
    void savesBeforeClosing()
    {
        Window w;
        // An active window is needed for the later check that keyboard focus stays on the save
        // button.
        QApplication::setActiveWindow(&w.window);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QStringList asked;
        // Replaced on every call of the save function, so `answer` always refers to the most
        // recent request. The resolve at 180 answers the first request, and the one at 189 answers
        // the second.
        std::shared_ptr<Completion<bool>> answer;
        // Receives the trimmed answer, as `asked` shows: "  新名字 " arrives as "新名字".
        AnswerSave<QString> save = [&asked, &answer](QString name) {
            asked << name;
            answer = Completion<bool>::create();
            return Completion<bool>::wait(answer);
        };
        auto *dialog = new NameDialog;
        auto result = runWhile(ui::showDialog(w.page, dialog, save), [&] {
            dialog->field->insert(QStringLiteral("  新名字 "));
            dialog->save->setFocus();
            QTest::keyClick(dialog->save, Qt::Key_Space);
            QCOMPARE(asked, QStringList{QStringLiteral("新名字")});
            QVERIFY(dialog->isSaving());
            QVERIFY(!dialog->save->isEnabled());
            // The button is disabled while the save runs, so this click must not call the save
            // function again: the count stays 1.
            QTest::mouseClick(dialog->save, Qt::LeftButton);
            QCOMPARE(asked.size(), 1);

            answer->resolve(false);
            // Polled, because the refusal reaches the dialog through the event loop, not at once.
            QTRY_VERIFY(!dialog->isSaving());
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->field->text(), QStringLiteral("  新名字 "));
            QVERIFY(dialog->save->isEnabled());
            QCOMPARE(QApplication::focusWidget(), dialog->save);

            // After the refusal the button works again: a new click makes a second request, and
            // accepting it ends the task as answered.
            QTest::mouseClick(dialog->save, Qt::LeftButton);
            QCOMPARE(asked.size(), 2);
            answer->resolve(true);
        });
        QCOMPARE(result.status, ui::DialogStatus::answered);
        QCOMPARE(result.value.value_or(QString()), QStringLiteral("新名字"));

        // Reuses the same save function. The click replaces `answer` with a new pending
        // completion, and Escape closes the dialog while that save is still running.
        auto *closing = new NameDialog;
        auto closed = runWhile(ui::showDialog(w.page, closing, save), [&] {
            closing->field->insert(QStringLiteral("另一个"));
            QTest::mouseClick(closing->save, Qt::LeftButton);
            QVERIFY(closing->isSaving());
            QTest::keyClick(closing->field, Qt::Key_Escape);
        });
        QCOMPARE(closed.status, ui::DialogStatus::closed);
        // Resolves the save that was left pending once the dialog had closed, then runs events so
        // anything reacting to that late answer runs while the test's objects still exist.
        answer->resolve(true);
        QCoreApplication::processEvents();
    }

    // The awaiting code resumes only after the parent is fully gone, and a
    // QPointer check is all it needs to stay away from it.
    void awaiterResumesAfterTheParentIsGone()
    {
        Window w;
        // The screen is a child of the page, so deleting the page destroys the screen and the
        // dialog's parent together.
        auto *screen = new Screen(w.page);
        QPointer<Screen> guarded(screen);
        bool resumedWhileAlive = true;
        auto task = askThroughScreen(screen, guarded, &resumedWhileAlive);
        // The deletion is queued, so it runs while the task below is being awaited.
        QTimer::singleShot(0, [&] { delete w.page; });
        QCOMPARE(testsupport::await(std::move(task)), ui::DialogStatus::dismissed);
        QVERIFY(!guarded);
        QVERIFY(!resumedWhileAlive);
        // Zero shows that askThenTouch resumed and its `self` check found the screen already
        // deleted.
        QCOMPARE(Screen::touchedAfterwards, 0);
    }

    void parentWithoutWindowIsDismissedAtOnce()
    {
        auto *dialog = new NameDialog;
        QPointer<NameDialog> guarded(dialog);
        // The cast gives the null parent a QWidget pointer type. With no parent window, the task
        // ends as dismissed without the dialog ever being shown.
        QCOMPARE(testsupport::await(ui::showDialog(static_cast<QWidget *>(nullptr), dialog)).status,
                 ui::DialogStatus::dismissed);
        // The dialog handed over is deleted even though it never appeared.
        QVERIFY(!guarded);
    }

    void narrowWindowKeepsTheMargins()
    {
        Window w;
        w.window.resize(400, 300);
        auto *dialog = new NameDialog;
        auto result = runWhile(ui::showDialog(w.page, dialog), [&] {
            // Resized after showing: the 400 px window keeps a 24 px margin on each side, giving
            // 352 px.
            QCOMPARE(dialog->width(), 400 - 2 * 24);
            // The height likewise stays within 300 − 48 = 252.
            QVERIFY(dialog->height() <= 300 - 2 * 24);
            w.window.resize(1000, 700);
            QCoreApplication::processEvents();
            // Growing the window back gives the card its full 480 px width again, centred at (1000
            // − 480) / 2 = 260.
            QCOMPARE(dialog->width(), 480);
            QCOMPARE(dialog->x(), (1000 - 480) / 2);
            dialog->reject();
        });
        QCOMPARE(result.status, ui::DialogStatus::closed);
    }

    // The card is as high as its content, follows it as it changes, and stops
    // at its share of the window.
    void heightFollowsTheContent()
    {
        Window w;
        ui::DialogOptions options;
        options.title = QStringLiteral("类案明细");
        // A card 560 px wide whose height is capped at 0.82 of the window's height.
        options.width = 560;
        options.maxHeightFactor = 0.82;
        auto *dialog = new ui::DialogShell(options);
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto *block = new QWidget(body);
        block->setFixedHeight(120);
        column->addWidget(block);
        dialog->setBody(body);
        auto result = runWhile(ui::showDialog(w.page, dialog), [&] {
            // The guard rejects the dialog even when a check returns early, so the awaited task
            // still ends.
            const auto closeAtEnd = qScopeGuard([dialog] { dialog->reject(); }); // also when a check fails
            // Everything that is not the body, measured while the body is exactly the 120 px
            // block.
            const int chrome = dialog->height() - 120;                           // header and divider
            QVERIFY(chrome > 40 && chrome < 120);
            block->setFixedHeight(300);
            // Polled, because the card follows a change of its content only after layout events
            // run.
            QTRY_COMPARE(dialog->height(), chrome + 300);
            // The card stays vertically centred in the 600 px window as its height changes.
            QCOMPARE(dialog->y(), (600 - dialog->height()) / 2);
            block->setFixedHeight(2000);
            // The 2000 px block is cut to the window height times the factor, truncated as int.
            QTRY_COMPARE(dialog->height(), int(600 * 0.82));

            // A state pinned to 320 px, though its wrapped text asks for less.
            auto *state = new QWidget;
            auto *stateColumn = new QVBoxLayout(state);
            auto *note = new QLabel(QStringLiteral("加载中..."), state);
            note->setWordWrap(true);
            stateColumn->addWidget(note);
            state->setFixedHeight(320);
            dialog->setBody(state);
            // The state's fixed height decides the card's height, not the label's smaller wrapped
            // height.
            QTRY_COMPARE(dialog->height(), chrome + 320);

            // Wrapped text: as high as the text needs at the card's full width
            // (the scroll bar floats over it), unscrolled.
            auto *text = new QLabel(QString(300, QChar(0x6CD5)));
            text->setWordWrap(true);
            dialog->setBody(text);
            // The body gets the card's full 560 px width, so the card's height is the chrome plus
            // the label's height at that width.
            QTRY_COMPARE(dialog->height(), chrome + text->heightForWidth(560));
            QCOMPARE(text->width(), 560);
            QVERIFY(text->height() > 100);
            // A maximum of 0 means the scroll area has nothing to scroll.
            QCOMPARE(dialog->findChild<QScrollArea *>(QStringLiteral("dialogScroll"))->verticalScrollBar()->maximum(),
                     0);
        });
        // A plain shell has no answer, so its result is compared with a status directly.
        QCOMPARE(result, ui::DialogStatus::closed);
    }

    void confirmation_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("confirmed");
        // Each row names the object name of the button to press and the answer that press should
        // give.
        QTest::newRow("删除") << "confirmAccept" << true;
        QTest::newRow("取消") << "confirmCancel" << false;
    }
    void confirmation()
    {
        QFETCH(QString, press);
        QFETCH(bool, confirmed);
        Window w;
        ui::ConfirmOptions options;
        options.title = QStringLiteral("删除案件");
        options.message = QStringLiteral("确定要删除案件「甲」吗？此操作不可撤销。");
        options.detail = QStringLiteral("该案件下的 2 个会话也将一并删除。");
        options.confirmText = QStringLiteral("删除");
        options.destructive = true;
        // The task ends with true only for the accept button, per the rows above.
        const bool answer = runWhile(ui::confirm(w.page, options), [&] {
            auto *dialog = w.window.findChild<QWidget *>(QStringLiteral("confirmDialog"));
            QVERIFY(dialog);
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), options.title);
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(), options.message);
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmDetail"))->text(), options.detail);
            QCOMPARE(dialog->findChild<ui::Button *>(QStringLiteral("confirmAccept"))->text(), QStringLiteral("删除"));
            QTest::mouseClick(dialog->findChild<QWidget *>(press), Qt::LeftButton);
        });
        QCOMPARE(answer, confirmed);
    }

    // The delete question: "删除" unless told otherwise, yes only from that
    // button, and no without asking once its parent is gone.
    void deleteConfirmation()
    {
        Window w;
        // The prompt is bound to the page once and is reused after the page is deleted at 364.
        const ui::DeletePrompt prompt = ui::deletePrompt(w.page);
        bool answer =
            runWhile(prompt(QStringLiteral("删除对话"), QStringLiteral("确定要删除“甲”吗？此操作不可撤销。")), [&] {
                auto *dialog = w.window.findChild<QWidget *>(QStringLiteral("confirmDialog"));
                QVERIFY(dialog);
                QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
                         QStringLiteral("删除对话"));
                QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(),
                         QStringLiteral("确定要删除“甲”吗？此操作不可撤销。"));
                QCOMPARE(dialog->findChild<ui::Button *>(QStringLiteral("confirmAccept"))->text(),
                         QStringLiteral("删除"));
                QCOMPARE(dialog->findChild<ui::Button *>(QStringLiteral("confirmCancel"))->text(),
                         QStringLiteral("取消"));
                QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("confirmAccept")), Qt::LeftButton);
            });
        QVERIFY(answer);

        // Only the fields named here are set; the accept button must show the given text instead
        // of its default.
        answer = runWhile(ui::confirmDelete(w.page, {.title = QStringLiteral("卸载应用"),
                                                     .message = QStringLiteral("确定卸载「甲」吗？"),
                                                     .confirmText = QStringLiteral("卸载")}),
                          [&] {
                              auto *dialog = w.window.findChild<QWidget *>(QStringLiteral("confirmDialog"));
                              QVERIFY(dialog);
                              QCOMPARE(dialog->findChild<ui::Button *>(QStringLiteral("confirmAccept"))->text(),
                                       QStringLiteral("卸载"));
                              QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("confirmCancel")),
                                                Qt::LeftButton);
                          });
        QVERIFY(!answer);

        delete w.page;
        QVERIFY(!testsupport::await(prompt(QStringLiteral("删除对话"), QStringLiteral("确定吗？"))));
        QVERIFY(!w.window.findChild<QWidget *>(QStringLiteral("confirmDialog")));
    }

    void menuAnsweredClosedOrDismissed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("value");
        // 2 is the id given to the "删除" entry at 387; -1 in these rows marks no value.
        QTest::newRow("chosen") << "choose" << int(ui::DialogStatus::answered) << 2;
        QTest::newRow("escape") << "escape" << int(ui::DialogStatus::closed) << -1;
        QTest::newRow("parent deleted") << "delete parent" << int(ui::DialogStatus::dismissed) << -1;
    }
    void menuAnsweredClosedOrDismissed()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(int, value);
        Window w;
        QPointer<QWidget> page = w.page;
        auto *menu = new ui::PopupMenu(w.page);
        menu->addEntry(QStringLiteral("重命名"), 1);
        QAction *remove = menu->addEntry(QStringLiteral("删除"), 2, std::nullopt, ui::MenuEntryStyle::danger);
        QPointer<QMenu> guarded(menu);
        // The menu opens at the page's point (10, 10), mapped to global coordinates.
        auto result = runWhile(ui::openMenu(menu, w.page->mapToGlobal(QPoint(10, 10))), [&] {
            QVERIFY(menu->isVisible());
            if (how == QLatin1String("choose"))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
            else if (how == QLatin1String("escape"))
                QTest::keyClick(menu, Qt::Key_Escape);
            else
                delete page.data();
        });
        QCOMPARE(int(result.status), status);
        // The value is read with toInt, so it must match the id passed to addEntry.
        QCOMPARE(result.value ? result.value->toInt() : -1, value);
        // The deferred deletions are flushed so the check below sees whether the menu was deleted
        // after it ended.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guarded);
    }

    // An entry that keeps the menu open runs at each click (and at Enter) and
    // is never the menu's answer: the entry chosen afterwards is, or none when
    // the entry closes the menu itself.
    void stayOpenEntry_data()
    {
        // The close row clicks the entry whose callback closes the menu, so no entry answers and
        // the status is closed.
        QTest::addColumn<bool>("closeFromEntry");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("value");
        QTest::newRow("then another entry") << false << int(ui::DialogStatus::answered) << 2;
        QTest::newRow("entry closes the menu") << true << int(ui::DialogStatus::closed) << -1;
    }
    void stayOpenEntry()
    {
        QFETCH(bool, closeFromEntry);
        QFETCH(int, status);
        QFETCH(int, value);
        Window w;
        auto *menu = new ui::PopupMenu(w.page);
        int runs = 0;
        // Clicking or pressing Enter on this entry only increments `runs`; the menu stays open.
        QAction *agreement = menu->addStayOpenEntry(QStringLiteral("用户协议"), std::nullopt, [&runs] { ++runs; });
        QAction *update = menu->addStayOpenEntry(QStringLiteral("检查更新"), std::nullopt, [menu] { menu->close(); });
        QAction *feedback = menu->addEntry(QStringLiteral("意见反馈"), 2);
        auto result = runWhile(ui::openMenu(menu, w.page->mapToGlobal(QPoint(10, 10))), [&] {
            // Closes the menu if a check returns early, so the awaited task still ends.
            auto closeOnFailure = qScopeGuard([menu] { menu->close(); });
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(agreement).center());
            QCOMPARE(runs, 1);
            QVERIFY(menu->isVisible());
            // Makes this entry the active one, so the Return key triggers it.
            menu->setActiveAction(agreement);
            QTest::keyClick(menu, Qt::Key_Return);
            QCOMPARE(runs, 2);
            QVERIFY(menu->isVisible());
            // Dismissed once all the checks have passed, so the final click alone decides how the
            // menu ends.
            closeOnFailure.dismiss();
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(closeFromEntry ? update : feedback).center());
        });
        QCOMPARE(int(result.status), status);
        QCOMPARE(result.value ? result.value->toInt() : -1, value);
        // Still 2: neither final click runs the first entry again.
        QCOMPARE(runs, 2);
    }
};

ORVANTA_TEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
