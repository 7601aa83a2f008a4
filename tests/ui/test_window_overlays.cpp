// The list of what is laid over the window: the kit's dialogs and menus count
// as covering while they show, the snack bar as floating in its rounded shape,
// and an overlay leaves the list when it goes, however it goes. When they
// close, the keys go back where the user was typing.
#include "core/util/async.h"
#include "support/overlay_window.h"
#include "support/test_main.h"
#include "ui/dialogs/dialog.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/theme.h"
#include "ui/shell/app_navigator.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/shell/window_overlays.h"
#include "ui/widgets/button.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

QCoro::Task<> openDialog(QWidget *parent)
{
    ui::DialogOptions options;
    options.title = QStringLiteral("标题");
    auto showing = ui::showDialog(parent, new ui::DialogShell(options));
    co_await std::move(showing);
}

QCoro::Task<> openMenu(ui::PopupMenu *menu, QPoint at)
{
    auto opening = ui::openMenu(menu, at);
    co_await std::move(opening);
}

QCoro::Task<> showNote(QWidget *parent, ui::DialogShell *dialog)
{
    auto showing = ui::showDialog(parent, dialog);
    co_await std::move(showing);
}

// A dialog with a text field and a button that opens a menu.
class NoteDialog : public ui::DialogShell {
public:
    NoteDialog()
        : ui::DialogShell([] {
              ui::DialogOptions o;
              o.title = QStringLiteral("备注");
              return o;
          }())
    {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        note = new QLineEdit(body);
        more = new ui::Button(ui::ButtonStyle::text, QStringLiteral("更多"), body);
        column->addWidget(note);
        column->addWidget(more);
        setBody(body);
    }
    QLineEdit *note = nullptr;
    ui::Button *more = nullptr;
};

// A click as the window system gives it: through the widget's window, which
// gives the focus for it first.
void click(QWidget *widget)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

// The offscreen platform takes the window's activation away when a menu
// (which had it there) closes; on a desktop the window keeps it. What the
// window gives the keys to is the kit's part, checked before this.
void regainWindow(QWidget &window)
{
    window.activateWindow();
    QTRY_VERIFY(window.isActiveWindow());
}

// What the user does between typing in the field and typing on.
enum class Detour {
    dialog,            // a dialog opens and is closed
    menuFromButton,    // a click on a button (which takes the focus) opens a menu; Escape
    dialogFromMenu,    // a menu's entry opens a dialog, which is closed
    menuInDialog,      // in a dialog, a menu opens from its button and closes, then the dialog
    cardButton,        // a button on a floating card is clicked, and the card goes
    cardGoneElsewhere, // the user clicks into another field, then a card they had clicked goes
};

// A shown window with two fields and a button; a card floats over its corner.
struct Form {
    testsupport::OverlayWindow shown{QSize(600, 400)};
    QLineEdit *field = new QLineEdit(&shown.window);
    QLineEdit *other = new QLineEdit(&shown.window);
    ui::Button *opener = new ui::Button(ui::ButtonStyle::text, QStringLiteral("打开"), &shown.window);
    QWidget *card = new QWidget(&shown.window);
    ui::Button *cardButton = new ui::Button(ui::ButtonStyle::text, QStringLiteral("稍后提醒"), card);

    Form()
    {
        field->setGeometry(20, 20, 200, 30);
        other->setGeometry(20, 70, 200, 30);
        opener->setGeometry(20, 120, 100, 30);
        card->setGeometry(300, 250, 280, 120);
        cardButton->setGeometry(20, 40, 120, 30);
        ui::WindowOverlays::instance().add(card, ui::OverlayKind::floating);
        for (QWidget *w :
             {static_cast<QWidget *>(field), static_cast<QWidget *>(other), static_cast<QWidget *>(opener), card})
            w->show();
    }
};

} // namespace

Q_DECLARE_METATYPE(Detour)

class TestWindowOverlays : public QObject {
    Q_OBJECT
    ui::WindowOverlays &overlays = ui::WindowOverlays::instance();

private Q_SLOTS:
    void dialogsAndMenusCoverWhileTheyShow()
    {
        testsupport::OverlayWindow shown(QSize(800, 600));
        QVERIFY(!overlays.covering());
        QSignalSpy changes(&overlays, &ui::WindowOverlays::changed);

        async::detach(openDialog(&shown.window));
        QVERIFY(overlays.covering());
        QVERIFY(!changes.isEmpty());
        AppNavigator::instance().popUntilFirst();
        QTRY_VERIFY(!overlays.covering());

        auto *menu = new ui::PopupMenu(&shown.window);
        menu->addEntry(QStringLiteral("复制"), 1);
        async::detach(openMenu(menu, shown.window.mapToGlobal(QPoint(100, 100))));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(overlays.covering());
        menu->hide();
        QVERIFY(!overlays.covering());
        QCOMPARE(overlays.floatingArea(), QRegion());
    }

    // A widget's "destroyed" comes before its guards are cleared: the list
    // heard then already leaves it out.
    void anOverlayDeletedWhileShownLeavesTheList()
    {
        testsupport::OverlayWindow shown(QSize(400, 300));
        auto *layer = new QWidget(&shown.window);
        overlays.add(layer, ui::OverlayKind::covering);
        layer->show();
        QVERIFY(overlays.covering());
        QList<bool> heard;
        const auto listening =
            connect(&overlays, &ui::WindowOverlays::changed, this, [&] { heard << overlays.covering(); });
        delete layer;
        disconnect(listening);
        QVERIFY(!heard.isEmpty());
        QCOMPARE(heard.last(), false);
        QVERIFY(!overlays.covering());
    }

    void keysGoBackWhereTheUserTyped_data()
    {
        QTest::addColumn<Detour>("detour");
        QTest::addColumn<bool>("backInField");
        QTest::newRow("dialog") << Detour::dialog << true;
        QTest::newRow("menu from a button") << Detour::menuFromButton << true;
        QTest::newRow("dialog from a menu") << Detour::dialogFromMenu << true;
        QTest::newRow("menu in a dialog") << Detour::menuInDialog << true;
        QTest::newRow("card's button") << Detour::cardButton << true;
        QTest::newRow("card gone after the user moved on") << Detour::cardGoneElsewhere << false;
    }
    void keysGoBackWhereTheUserTyped()
    {
        QFETCH(Detour, detour);
        QFETCH(bool, backInField);
        Form form;
        click(form.field);
        QTRY_VERIFY(form.field->hasFocus());
        QTest::keyClicks(form.field, QStringLiteral("lease"));

        // A click on the button, which takes the focus, opens a menu.
        auto openMenuFromOpener = [&] {
            auto *menu = new ui::PopupMenu(&form.shown.window);
            menu->addEntry(QStringLiteral("备注"), 1);
            click(form.opener);
            async::detach(openMenu(menu, form.opener->mapToGlobal(QPoint(0, 30))));
            return menu;
        };
        // A dialog opens; the user clicks into its text.
        auto openNote = [&] {
            auto *dialog = new NoteDialog;
            async::detach(showNote(&form.shown.window, dialog));
            if (QTest::qWaitFor([&] { return dialog->isVisible(); }))
                click(dialog->note);
            (void)QTest::qWaitFor([&] { return dialog->note->hasFocus(); });
            return dialog;
        };
        auto closeDialog = [](NoteDialog *dialog) {
            QPointer<NoteDialog> open(dialog);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            return QTest::qWaitFor([&] { return !open; });
        };
        switch (detour) {
        case Detour::dialog: {
            NoteDialog *dialog = openNote();
            QVERIFY(dialog->note->hasFocus());
            QVERIFY(closeDialog(dialog));
            break;
        }
        case Detour::menuFromButton: {
            ui::PopupMenu *menu = openMenuFromOpener();
            QTRY_VERIFY(menu->isVisible());
            QTest::keyClick(menu, Qt::Key_Escape);
            QTRY_VERIFY(!menu->isVisible());
            break;
        }
        case Detour::dialogFromMenu: {
            ui::PopupMenu *menu = openMenuFromOpener();
            QTRY_VERIFY(menu->isVisible());
            // As an entry's handler does: the menu closes, the dialog opens.
            menu->hide();
            regainWindow(form.shown.window);
            NoteDialog *dialog = openNote();
            QVERIFY(dialog->note->hasFocus());
            QVERIFY(closeDialog(dialog));
            break;
        }
        case Detour::menuInDialog: {
            NoteDialog *dialog = openNote();
            QVERIFY(dialog->note->hasFocus());
            auto *menu = new ui::PopupMenu(dialog);
            menu->addEntry(QStringLiteral("复制"), 1);
            click(dialog->more);
            async::detach(openMenu(menu, dialog->more->mapToGlobal(QPoint(0, 30))));
            QTRY_VERIFY(menu->isVisible());
            QTest::keyClick(menu, Qt::Key_Escape);
            QTRY_VERIFY(form.shown.window.focusWidget() == dialog->note);
            regainWindow(form.shown.window);
            QVERIFY(closeDialog(dialog));
            break;
        }
        case Detour::cardButton:
            click(form.cardButton);
            QVERIFY(form.cardButton->hasFocus());
            form.card->hide();
            break;
        case Detour::cardGoneElsewhere:
            click(form.cardButton);
            click(form.other);
            QVERIFY(form.other->hasFocus());
            form.card->hide();
            break;
        }
        QWidget *expected = backInField ? form.field : form.other;
        QTRY_VERIFY(form.shown.window.focusWidget() == expected);
        regainWindow(form.shown.window);
        QVERIFY(expected->hasFocus());
        QTest::keyClicks(expected, QStringLiteral(" term"));
        QCOMPARE(form.field->text(), backInField ? QStringLiteral("lease term") : QStringLiteral("lease"));
    }

    // The snack bar floats: its rounded shape, where it lies, while it shows.
    void theSnackBarFloatsInItsShape()
    {
        testsupport::OverlayWindow shown(QSize(800, 600));
        auto &host = SnackBarHost::instance();
        host.attach(&shown.window);
        host.showMessage(QStringLiteral("无法打开用户协议"), 60000);
        auto *bar = shown.window.findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(bar && bar->isVisible());
        QVERIFY(!overlays.covering());
        const QRect where(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        const QRegion area = overlays.floatingArea();
        QVERIFY(area.contains(where.center()));
        QVERIFY(area.contains(where.topLeft() + QPoint(theme::shell::kSnackBarRadius, 0)));
        QVERIFY(!area.contains(where.topLeft()));
        QVERIFY(where.contains(area.boundingRect()));
        host.hideCurrent();
        QCOMPARE(overlays.floatingArea(), QRegion());
        host.attach(nullptr);
    }

    // The message lies above whatever is laid over the window, whether it
    // opened before the message or after it: a dialog on its barrier, a
    // second dialog over the first, a pop-up layer. It keeps its place at
    // the foot of its view, which lies inside the window.
    void theSnackBarLiesAboveWhatIsLaidOverTheWindow()
    {
        testsupport::OverlayWindow shown(QSize(800, 600));
        auto *view = new QWidget(&shown.window);
        view->setGeometry(0, 40, 800, 560);
        view->show();
        auto &host = SnackBarHost::instance();
        host.attach(view);
        const auto cleanUp = qScopeGuard([&] {
            host.hideCurrent();
            host.attach(nullptr);
            AppNavigator::instance().popUntilFirst();
        });
        const auto onTop = [&] {
            auto *bar = shown.window.findChild<QLabel *>(QStringLiteral("snackBar"));
            if (!bar || !bar->isVisible())
                return false;
            const QRect r = bar->geometry();
            for (const QPoint at : {r.center(), QPoint(r.center().x(), r.top() + 1)})
                if (shown.window.childAt(at) != bar)
                    return false;
            return true;
        };

        async::detach(openDialog(&shown.window));
        QVERIFY(overlays.covering());
        host.showMessage(QStringLiteral("请填写反馈内容"), 60000);
        QVERIFY(onTop());
        async::detach(openDialog(&shown.window));
        QCOMPARE(shown.window.findChildren<ui::DialogShell *>().size(), 2);
        QVERIFY(onTop());

        auto *layer = new QWidget(&shown.window);
        layer->setGeometry(shown.window.rect());
        overlays.add(layer, ui::OverlayKind::covering);
        layer->raise();
        layer->show();
        QVERIFY(onTop());
        delete layer;

        auto *bar = shown.window.findChild<QLabel *>(QStringLiteral("snackBar"));
        view->setGeometry(100, 40, 600, 400);
        QCOMPARE(bar->geometry().center().x(), view->geometry().center().x());
        QCOMPARE(bar->geometry().bottom(), view->geometry().bottom() - 24);
    }
};

ORVANTA_TEST_MAIN(TestWindowOverlays)
#include "test_window_overlays.moc"
