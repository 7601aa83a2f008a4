// The list of what is laid over the window: the kit's dialogs and menus count
// as covering while they show, the snack bar as floating in its rounded shape,
// and an overlay leaves the list when it goes, however it goes.
#include "core/util/async.h"
#include "support/overlay_window.h"
#include "support/test_main.h"
#include "ui/dialogs/dialog.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/theme.h"
#include "ui/shell/app_navigator.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/shell/window_overlays.h"

#include <QLabel>
#include <QList>
#include <QScopeGuard>
#include <QSignalSpy>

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

} // namespace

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
