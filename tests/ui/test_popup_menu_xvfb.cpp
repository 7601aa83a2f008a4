// Kit menus on a real X server with no compositing manager (one 1920x1080
// screen, no window manager): the rounded corners show the window under the
// menu, not black, and a menu asked for below the window's bottom edge opens
// inside the window.
#include "core/util/async.h"
#include "support/test_main.h"
#include "ui/popup_menu.h"
#include "ui/window_compositing.h"

#include <QScreen>

namespace {

const QColor kWindowColour(0x20, 0x80, 0x40);

// The menu open now, once it is on screen.
ui::PopupMenu *openedMenu()
{
    ui::PopupMenu *menu = nullptr;
    const bool open = QTest::qWaitFor([&] {
        menu = qobject_cast<ui::PopupMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed();
    }, 5000);
    return open ? menu : nullptr;
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24 && qAbs(a.blue() - b.blue()) <= 24;
}

} // namespace

class TestPopupMenuXvfb : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    void open(const QPoint &localPos)
    {
        auto *menu = new ui::PopupMenu(m_window.get());
        menu->addEntry(QStringLiteral("重命名"), 1);
        menu->addEntry(QStringLiteral("删除"), 2, std::nullopt, ui::MenuEntryStyle::danger);
        async::detach([](QMenu *m, QPoint at) -> QCoro::Task<> { co_await ui::openMenu(m, at); }(
                          menu, m_window->mapToGlobal(localPos)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!ui::translucentWindowsShowThrough());
        m_window = std::make_unique<QWidget>();
        m_window->setAutoFillBackground(true);
        QPalette pal = m_window->palette();
        pal.setColor(QPalette::Window, kWindowColour);
        m_window->setPalette(pal);
        m_window->setGeometry(200, 150, 800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cornersShowTheWindowBelow()
    {
        open(QPoint(100, 100));
        ui::PopupMenu *menu = openedMenu();
        QVERIFY(menu);
        QTest::qWait(200);  // the server has drawn it
        const QRect box = menu->geometry();
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QColor corner = screen.pixelColor(box.topLeft());
        QVERIFY2(near(corner, kWindowColour), qPrintable(corner.name()));
        QVERIFY(near(screen.pixelColor(box.bottomRight()), kWindowColour));
        // Inside, the menu's own white.
        QVERIFY(near(screen.pixelColor(box.center().x(), box.top() + 2), Qt::white));
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void keptInsideTheWindow()
    {
        // Asked for 16 px above the window's bottom edge, as the user menu is.
        open(QPoint(10, m_window->height() - 16));
        ui::PopupMenu *menu = openedMenu();
        QVERIFY(menu);
        const QRect window(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
        QVERIFY2(window.contains(menu->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(menu->x())
                                                                   .arg(menu->y())
                                                                   .arg(menu->width())
                                                                   .arg(menu->height())));
        QCOMPARE(menu->geometry().bottom(), window.bottom());
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
};

ORVANTA_TEST_MAIN(TestPopupMenuXvfb)
#include "test_popup_menu_xvfb.moc"
